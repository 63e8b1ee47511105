/*
 * Drives the update code from check to restart against a local HTTPS test server and a platform
 * that records calls instead of showing windows. A test first tells the server what to answer,
 * then run_update_check stores the offer in pending_ and shows a banner, and
 * install_pending_update consumes that offer, unpacks the release under versions/ and moves the
 * current link. Banners are read back from the platform's log, so tests clear the log between
 * steps to count only what the next step shows. Later tests cover the trial period of a new
 * version, its rollback, and the hand-over from old process to new.
 */
#include "update/update.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "fakes/recording_platform.h"
#include "fakes/temp_dir.h"
#include "fakes/test_server.h"
#include "update/helpers.h"
#include "update/install.h"

namespace vesk::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Title of the offer and of the progress banner that follows its acceptance. Failures and plain
// answers use the title "Vesk" instead, so the title alone tells the two kinds apart in the
// assertions.
const std::string OFFER_TITLE = "Mise à jour de Vesk";

// One script evaluation from the platform's log, split into the window that received it and the
// banner data parsed back out of the script.
struct Banner {
  std::string window;
  json data;
};

// Server and signing keys are created once per suite because they are shared through static
// members; folders, platform, settings and options are new for each test. What a test tells the
// server therefore outlives that test, which is why SetUp sets the answer again and why request
// records are compared by count or by their last entry.
class UpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<testing::TestServer>(1);
    keys_ = std::make_unique<testing::TempDir>();
    key_ = testing::make_key(keys_->path(), "release");
    other_key_ = testing::make_key(keys_->path(), "other");
  }
  static void TearDownTestSuite() {
    server_.reset();
    keys_.reset();
  }

  void SetUp() override {
    // An empty key means key creation failed. A fatal failure in SetUp keeps the test body from
    // running, so the cause appears here rather than as a puzzling signature error later.
    ASSERT_FALSE(key_.public_key.empty()) << "minisign must be installed";
    settings::Settings initial;
    initial.active = server_->site();
    settings_.config_dir = config_.path();
    settings_.value = initial;
    // A per-user installation of 0.3.0: the only kind of copy that is offered updates.
    root_ = work_.path() / "vesk";
    fs::create_directories(root_ / "versions/0.3.0/bin");
    write_program(root_ / "versions/0.3.0/bin/vesk", "0.3.0");
    // The link target is relative to root_, and later assertions compare the text of the link
    // itself, not the folder it resolves to.
    fs::create_directory_symlink("versions/0.3.0", root_ / "current");
    options_.executable = root_ / "current/bin/vesk";
    // By default settings is merely visible while main has the focus, so banners in most tests are
    // expected in main. Tests about window choice override these flags.
    platform_.windows["settings"].visible = true;
    platform_.windows["main"].focused = true;
    options_.timeout = 5s;
    options_.public_key = key_.public_key;
    // Records the program to restart and reports success, so no process is started and a test can
    // check both the path and the number of restarts.
    options_.restart = [this](const fs::path& program) -> Result<void> {
      restarted_.push_back(program);
      return {};
    };
    // Resets the shared server to "no update", whatever the previous test left there.
    ASSERT_TRUE(answer(204));
  }

  // The fake program is a shell script that prints its version, which is what the installer
  // compares with the announced one. The stream is a temporary, closed at the end of its
  // statement, so the content is on file before the mode is set; a newly created file would not be
  // executable without that second step.
  static void write_program(const fs::path& path, const std::string& version) {
    std::ofstream(path) << "#!/bin/sh\necho " << version << "\n";
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }

  // trickle_ms: release files are sent one byte at a time, this far apart.
  static bool answer(int status, const json& release = nullptr, int delay_ms = 0, int trickle_ms = 0) {
    // The posted settings stay in force for every later check until the next call. A delay longer
    // than options_.timeout is how a test produces a time-out.
    return testing::post(
        server_->site() + "__test__/update",
        json{{"status", status}, {"release", release}, {"delay_ms", delay_ms}, {"trickle_ms", trickle_ms}}
            .dump());
  }

  // Every banner shown, in order, with the window it went to.
  std::vector<Banner> banners() const {
    std::vector<Banner> found;
    for (const std::string& line : platform_.log) {
      if (!line.starts_with("eval ")) continue;
      // An entry reads "eval WINDOW SCRIPT". For "eval main X" the search from position 5 finds
      // the space at 9, giving "main" and a script that starts at 10. The script may contain
      // spaces, the window name may not.
      const std::size_t space = line.find(' ', 5);
      found.push_back({line.substr(5, space - 5), testing::banner_data(line.substr(space + 1))});
    }
    return found;
  }
  // The complete data of a banner without an accept button, marked by a null accept; route and
  // closing time are the same as in an offer. Tests compare the whole object, so an added or
  // changed field fails them too.
  static json info(const std::string& title, const std::string& text) {
    return {{"title", title},
            {"text", text},
            {"accept", nullptr},
            {"route", install_route()},
            {"close_ms", 20000}};
  }

  // Fetches the server's records afresh at each call. They may include requests from earlier
  // checks, so callers look at the last one or at the difference between two counts.
  static std::vector<json> records_of(const std::string& type) {
    std::vector<json> found;
    for (const json& record : json::parse(server_->records())) {
      if (record.value("type", "") == type) found.push_back(record);
    }
    return found;
  }

  static std::unique_ptr<testing::TestServer> server_;
  static std::unique_ptr<testing::TempDir> keys_;
  static testing::SigningKey key_, other_key_;

  testing::TempDir config_, work_;
  fs::path root_;
  testing::RecordingPlatform platform_;
  settings::LiveSettings settings_;
  Pending pending_;
  Options options_;
  std::vector<fs::path> restarted_;
};
std::unique_ptr<testing::TestServer> UpdateTest::server_;
std::unique_ptr<testing::TempDir> UpdateTest::keys_;
testing::SigningKey UpdateTest::key_, UpdateTest::other_key_;

// --- The check ----------------------------------------------------------------------------

TEST_F(UpdateTest, WithoutAnHttpsServerOnlyAManualCheckSpeaks) {
  for (const std::string active : {"", "http://127.0.0.1:1/"}) {
    settings_.value.active = active;
    // Both rounds share one platform, so without this the second round would still see the banner
    // of the first.
    platform_.log.clear();
    run_update_check(platform_, settings_, pending_, false, options_);
    EXPECT_TRUE(banners().empty()) << active;
    run_update_check(platform_, settings_, pending_, true, options_);
    ASSERT_EQ(banners().size(), 1u) << active;
    EXPECT_EQ(banners()[0].window, "main");
    EXPECT_EQ(banners()[0].data, info("Vesk", std::string(message::NO_SERVER)));
  }
  // The loop compares with the constant, which would follow any rewording. This literal pins the
  // wording itself, read from the banner of the last round.
  EXPECT_TRUE(banners()[0].data["text"].get<std::string>().starts_with(
      "Aucun serveur de mises à jour n'est connu de cette application."));
}

TEST_F(UpdateTest, NoUpdateIsSilentUnlessAskedAndKeepsTheStoredRecord) {
  // An older offer is planted so that a "no update" answer that wiped the stored record would be
  // noticed.
  pending_.record = UpdateRecord{"0.3.5", "", "", "https://x.example/a", "sig"};
  run_update_check(platform_, settings_, pending_, false, options_);
  EXPECT_TRUE(banners().empty());
  run_update_check(platform_, settings_, pending_, true, options_);
  ASSERT_EQ(banners().size(), 1u);
  EXPECT_EQ(banners()[0].data, info("Vesk", "Vesk est à jour."));
  ASSERT_TRUE(pending_.record);
  EXPECT_EQ(pending_.record->version, "0.3.5");

  // The placeholders were filled, and JSON was asked for.
  const std::vector<json> checks = records_of("update-check");
  ASSERT_FALSE(checks.empty());
  EXPECT_EQ(checks.back()["path"],
            "/api/v1/apps/updates/team/linux/" + std::string(target_arch()) + "/0.3.0/");
  EXPECT_EQ(checks.back()["accept"], "application/json");
}

TEST_F(UpdateTest, ANewerReleaseIsStoredAndOfferedInTheFocusedWindowEvenWhenSilent) {
  // The notes carry spaces on both sides and the expected text below has none: they are trimmed
  // before being placed between the version line and the closing sentence.
  const json release = {{"version", "0.4.0"},
                        {"notes", "  Appels plus fiables.  "},
                        {"url", server_->site() + "releases/vesk.tar.gz"},
                        {"signature", "U0lH"}};
  ASSERT_TRUE(answer(200, release));
  run_update_check(platform_, settings_, pending_, false, options_);

  ASSERT_EQ(banners().size(), 1u);
  EXPECT_EQ(banners()[0].window, "main");
  EXPECT_EQ(banners()[0].data,
            (json{{"title", OFFER_TITLE},
                  {"text",
                   "Version 0.4.0 disponible (vous utilisez la 0.3.0).\nAppels plus fiables.\n"
                   "Vos documents et vos réglages sont conservés."},
                  {"accept", "Mettre à jour"},
                  {"route", install_route()},
                  {"close_ms", 20000}}));
  ASSERT_TRUE(pending_.record);
  EXPECT_EQ(pending_.record->version, "0.4.0");
  // Address and signature are stored as received. The check does not judge the signature; the same
  // value is refused only at installation, in the "no signature file" case further down.
  EXPECT_EQ(pending_.record->url, server_->site() + "releases/vesk.tar.gz");
  EXPECT_EQ(pending_.record->signature, "U0lH");

  // A poisoned lock loses the record, not the banner.
  pending_.record.reset();
  pending_.poisoned = true;
  run_update_check(platform_, settings_, pending_, false, options_);
  // The log was not cleared, so two means one banner from each check.
  EXPECT_EQ(banners().size(), 2u);
  EXPECT_FALSE(pending_.record);
}

TEST_F(UpdateTest, FailuresAreShownOnlyToAManualCheck) {
  // Each case runs a silent check, which must show nothing, and then a manual one, which must show
  // exactly one banner. The last case has a server that answers normally and still fails, so the
  // public key is examined even when there is no update to verify.
  const struct {
    int status;
    json release;
    int delay_ms;
    std::string key;
    std::string text_start;  // of the manual banner
    std::string detail;      // part of the service's text
  } cases[] = {
      {204, nullptr, 3000, key_.public_key, std::string(message::NOT_ANSWERING), "Timeout was reached"},
      {500, nullptr, 0, key_.public_key, std::string(message::NOT_ANSWERING), "answered with status 500"},
      {404, nullptr, 0, key_.public_key, std::string(message::NOT_ANSWERING), "answered with status 404"},
      {200, json{{"notes", "x"}}, 0, key_.public_key, std::string(message::NOT_ANSWERING), "no version"},
      {204, nullptr, 0, "bm90IGEga2V5", std::string(message::CANNOT_START), "public key is unusable"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(answer(c.status, c.release, c.delay_ms));
    // Only the slow answer may hit the time-out; the others must reach their own failure even on a
    // loaded machine.
    options_.timeout = c.delay_ms > 0 ? 300ms : 30s;
    options_.public_key = c.key;
    platform_.log.clear();
    run_update_check(platform_, settings_, pending_, false, options_);
    EXPECT_TRUE(banners().empty()) << c.detail;
    run_update_check(platform_, settings_, pending_, true, options_);
    ASSERT_EQ(banners().size(), 1u) << c.detail;
    const std::string text = banners()[0].data["text"];
    EXPECT_EQ(banners()[0].data["title"], "Vesk");
    EXPECT_EQ(banners()[0].data["accept"], nullptr);
    EXPECT_TRUE(text.starts_with(c.text_start)) << text;
    EXPECT_NE(text.find(c.detail), std::string::npos) << text;
  }
  // pending_ is never reset between the cases, so this one assertion covers all of them: no
  // failure stored an offer.
  EXPECT_FALSE(pending_.record);
}

// What each kind of copy shows: only the per-user installation asks the server and is offered the
// release; the others ask nothing and a manual check says why.
TEST_F(UpdateTest, OnlyACopyThatCanTakeTheUpdateIsOfferedOne) {
  ASSERT_TRUE(answer(
      200, {{"version", "0.4.0"}, {"url", server_->site() + "releases/v.tar.gz"}, {"signature", "U0lH"}}));
  // The program exists and runs, but its path lacks the versions/VERSION/bin part that marks a
  // per-user installation.
  const fs::path build_tree = work_.path() / "build/vesk";
  fs::create_directories(build_tree.parent_path());
  write_program(build_tree, "0.3.0");
  const struct {
    std::string name;
    fs::path executable;
    std::string silent_title;  // empty: the start-up check shows nothing
    std::string manual_text;
    bool asks_the_server;
  } cases[] = {
      {"per-user installation", root_ / "current/bin/vesk", OFFER_TITLE,
       "Version 0.4.0 disponible (vous utilisez la 0.3.0).\nVos documents et vos réglages sont conservés.",
       true},
      {"package manager's copy", "/usr/bin/env", "",
       "Vesk a été installé par le gestionnaire de paquets du système : ses mises à jour arrivent par lui, "
       "avec "
       "celles des autres programmes.",
       false},
      {"build tree", build_tree, "",
       "Cette copie de Vesk ne se met pas à jour elle-même : " + fs::canonical(build_tree).string() +
           " n'est pas dans une installation personnelle (RACINE/versions/VERSION/bin/vesk).",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options_.executable = c.executable;
    pending_.record.reset();
    platform_.log.clear();
    // Earlier checks may already be on record, so the count is taken per case. A copy that asks
    // the server adds two, one for the silent and one for the manual check; the others must add
    // none.
    const std::size_t checks = records_of("update-check").size();
    run_update_check(platform_, settings_, pending_, false, options_);
    EXPECT_EQ(banners().size(), c.silent_title.empty() ? 0u : 1u);
    if (!c.silent_title.empty()) {
      EXPECT_EQ(banners()[0].data["title"], c.silent_title);
    }
    platform_.log.clear();
    run_update_check(platform_, settings_, pending_, true, options_);
    ASSERT_EQ(banners().size(), 1u);
    EXPECT_EQ(banners()[0].data["text"], c.manual_text);
    // The record was cleared at the start of the case, so having one now means this case's checks
    // stored it.
    EXPECT_EQ(pending_.record.has_value(), c.asks_the_server);
    EXPECT_EQ(records_of("update-check").size(), checks + (c.asks_the_server ? 2 : 0));
  }
}

// A path counts as packaged when it lies below /usr but not below /usr/local. The folder /usr
// itself, a relative path, and a path that leaves /usr again through ".." do not count.
TEST(UpdateSource, PackagesOwnUsrButNotUsrLocal) {
  const struct {
    std::string path;
    bool packaged;
  } cases[] = {
      {"/usr/bin/vesk", true},
      {"/usr/lib/vesk/vesk", true},
      {"/usr/local/bin/vesk", false},
      {"/usr/vesk", true},
      {"/usr", false},
      {"/opt/vesk/bin/vesk", false},
      {"/home/u/vesk/current/bin/vesk", false},
      {"/usr/../home/u/vesk", false},
      {"usr/bin/vesk", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_packaged_program(c.path), c.packaged) << c.path;
}

TEST_F(UpdateTest, TheBannerGoesToTheFocusedWindowElseAVisibleOne) {
  // Focus decides first, then visibility, with main preferred when both windows are merely
  // visible. A focus or visibility query that fails counts as "no": with both windows focused and
  // "is_focused main" failing, the banner goes to settings. A failing script evaluation in the
  // chosen window shows nothing at all in that last case, where settings is hidden.
  const struct {
    bool settings_focused, settings_visible, main_focused, main_visible;
    std::string failing;
    std::string target;  // empty: nowhere
  } cases[] = {
      {false, true, true, true, "", "main"},
      {true, true, false, true, "", "settings"},
      {false, false, false, true, "", "main"},
      {false, true, false, false, "", "settings"},
      {false, false, false, false, "", ""},
      {true, true, true, true, "is_focused main", "settings"},
      {false, true, true, true, "is_focused main", "main"},
      {false, true, false, true, "is_visible settings", "main"},
      {false, false, true, true, "evaluate_script main", ""},
  };
  for (const auto& c : cases) {
    platform_.windows["settings"].focused = c.settings_focused;
    platform_.windows["settings"].visible = c.settings_visible;
    platform_.windows["main"].focused = c.main_focused;
    platform_.windows["main"].visible = c.main_visible;
    platform_.failing = {c.failing};
    platform_.log.clear();
    // The case with both windows hidden leaves a retry timer behind, which must not be carried
    // into the next case.
    platform_.timers.clear();
    show_update_banner(platform_, "T", "x", "");
    const std::vector<Banner> shown = banners();
    EXPECT_EQ(shown.empty() ? "" : shown[0].window, c.target) << c.target << " " << c.failing;
    // One call must never reach both windows.
    EXPECT_LE(shown.size(), 1u);
  }
  platform_.failing.clear();
  platform_.log.clear();
  platform_.timers.clear();
  // The flags are still those of the last case, with main focused, and the failure has been
  // lifted. The whole log is compared, so exactly one script may be evaluated, with the markup and
  // the line break going through update_banner_script unchanged by the caller.
  show_update_banner(platform_, "Titre <b>", "Ligne 1\nLigne 2", "Mettre à jour");
  EXPECT_EQ(platform_.log,
            std::vector<std::string>{"eval main " +
                                     update_banner_script("Titre <b>", "Ligne 1\nLigne 2", "Mettre à jour")});
}

// On a slow start the check may end before a window is shown or its page has loaded: the banner
// waits for them rather than going with the document being replaced; a later banner wins.
TEST_F(UpdateTest, TheBannerWaitsForAShownWindowWhosePageHasLoaded) {
  platform_.windows["settings"].visible = false;
  platform_.windows["main"] = {};
  platform_.windows["main"].visible = false;
  show_update_banner(platform_, "Premier", "x", "");
  platform_.windows["settings"].visible = true;
  platform_.windows["settings"].loading = true;
  // The list is moved out before its callbacks run because a callback that still cannot show the
  // banner adds a new timer to platform_.timers. Iterating over that same list while it grows
  // would invalidate the loop.
  const auto run_timers = [this] {
    auto due = std::move(platform_.timers);
    platform_.timers.clear();
    for (auto& timer : due) timer.second();
  };
  // settings is now shown but its page is still loading, so the retry shows nothing and schedules
  // itself once more.
  run_timers();
  EXPECT_TRUE(banners().empty());
  ASSERT_EQ(platform_.timers.size(), 1u);

  // Asked for while "Premier" is still waiting. Once the page has loaded only "Second" appears,
  // and the further timer run below proves that the first one does not follow later.
  show_update_banner(platform_, "Second", "x", "");
  platform_.windows["settings"].loading = false;
  run_timers();
  ASSERT_EQ(banners().size(), 1u);
  EXPECT_EQ(banners()[0].window, "settings");
  EXPECT_EQ(banners()[0].data["title"], "Second");
  run_timers();
  EXPECT_EQ(banners().size(), 1u);
  EXPECT_TRUE(platform_.timers.empty());
}

// --- The installation -----------------------------------------------------------------------

// A per-user installation of 0.3.0 and a release tree to pack.
class InstallTest : public UpdateTest {
 protected:
  void SetUp() override {
    // Has to come first: it creates the 0.3.0 installation that the release is to replace. The
    // stage lies beside root_, not in it, so it does not show up when the installation's entries
    // are listed.
    UpdateTest::SetUp();
    stage_ = work_.path() / "stage";
    fs::create_directories(stage_ / "bin");
    fs::create_directories(stage_ / "share/applications");
    write_program(stage_ / "bin/vesk", "0.4.0");
    std::ofstream(stage_ / "share/applications/org.ombe.vesk.desktop.desktop")
        << "[Desktop Entry]\nName=Vesk\n";
  }

  // Packs the stage (or the given members) and returns the archive's bytes.
  std::string pack(const std::vector<std::string>& members = {"bin", "share"}) {
    const fs::path archive = work_.path() / "release.tar.gz";
    // -P keeps member names exactly as given. Without it tar strips a leading "/" or "../", and
    // the archives meant to hold absolute and parent paths would turn into harmless ones. -C makes
    // the other names relative to the stage.
    std::vector<std::string> command = {"tar", "-czf", archive, "-P", "-C", stage_};
    command.insert(command.end(), members.begin(), members.end());
    EXPECT_EQ(testing::run(command), 0);
    // Each call overwrites the same archive file, so callers keep the bytes. That lets a test
    // change the stage and pack again while holding on to earlier archives.
    return testing::read_file(archive);
  }
  // Signs the bytes it is given, not what the server will send, so a case can serve one archive
  // under the signature of another.
  std::string sign(const std::string& bytes, const testing::SigningKey& key) {
    work_.write("signed.tar.gz", bytes);
    return testing::sign(key, work_.path() / "signed.tar.gz");
  }

  // Offers `served` as version 0.4.0 with the given signature, then accepts it (after
  // `meanwhile`, when given: the installation changed in between).
  void offer_and_accept(const std::string& served, const std::string& signature,
                        const std::function<void(Options&)>& meanwhile = {}) {
    // The server is shared by the whole suite, so each upload gets a name of its own and no case
    // can download an archive left by an earlier one.
    static int serial = 0;
    const std::string name = "vesk-" + std::to_string(++serial) + ".tar.gz";
    ASSERT_TRUE(testing::post(server_->site() + "__test__/files/" + name, served));
    ASSERT_TRUE(
        answer(200, {{"version", "0.4.0"},
                     {"platforms",
                      {{std::string(target_os()) + "-" + std::string(target_arch()),
                        {{"url", server_->site() + "releases/" + name}, {"signature", signature}}}}}}));
    run_update_check(platform_, settings_, pending_, false, options_);
    ASSERT_TRUE(pending_.record);
    // Removes the offer, so that the first banner a test sees is the progress banner.
    platform_.log.clear();
    // Changes made by meanwhile go to a copy. The check above still runs as the proper
    // installation and gets its offer, and the next case starts from unchanged options.
    Options accept = options_;
    if (meanwhile) meanwhile(accept);
    install_pending_update(platform_, pending_, accept);
  }

  std::vector<std::string> entries(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory iteration has no defined order. Hidden names are listed as well, so a temporary
    // folder left behind by the installer would fail the comparison.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The installation is exactly as before: 0.3.0 current, nothing else left behind.
  void expect_untouched() {
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/0.3.0");
    EXPECT_EQ(entries(root_), (std::vector<std::string>{"current", "versions"}));
    EXPECT_EQ(entries(root_ / "versions"), std::vector<std::string>{"0.3.0"});
    EXPECT_TRUE(restarted_.empty());
    // A failed installation uses up the offer too: accepting again needs another check first.
    EXPECT_FALSE(pending_.record);
  }

  // Expects the progress banner followed by one failure banner, which is framed by a fixed opening
  // and the assurance that the present application stays. Only the reason in between differs, so
  // the caller passes a part of it.
  void expect_failure_banner(const std::string& reason_part) {
    const std::vector<Banner> shown = banners();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].data, info(OFFER_TITLE, std::string(message::INSTALLING)));
    const std::string text = shown[1].data["text"];
    EXPECT_EQ(shown[1].data["title"], "Vesk");
    EXPECT_TRUE(text.starts_with("La mise à jour n'a pas pu être installée : ")) << text;
    EXPECT_TRUE(text.ends_with("\nL'application actuelle reste en place.")) << text;
    EXPECT_NE(text.find(reason_part), std::string::npos) << text;
  }

  fs::path stage_;
};

TEST_F(InstallTest, ASignedReleaseBecomesCurrentAndTheApplicationRestartsOnce) {
  const std::string archive = pack();
  offer_and_accept(archive, sign(archive, key_));

  // Success shows only the progress banner; the restart takes the place of a closing message.
  ASSERT_EQ(banners().size(), 1u) << (banners().size() > 1 ? banners()[1].data.dump() : "");
  EXPECT_EQ(
      banners()[0].data,
      info(OFFER_TITLE, "Téléchargement et vérification en cours… L'application redémarrera toute seule."));
  EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/0.4.0");
  EXPECT_EQ(testing::read_file(root_ / "current/bin/vesk"), "#!/bin/sh\necho 0.4.0\n");
  EXPECT_TRUE(fs::exists(root_ / "current/share/applications/org.ombe.vesk.desktop.desktop"));
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"current", "update-trial", "versions"}));
  // On trial until the new program confirms its start.
  EXPECT_EQ(testing::read_file(root_ / "update-trial"), "0.3.0\n0.4.0\n");
  EXPECT_EQ(entries(root_ / "versions"), (std::vector<std::string>{"0.3.0", "0.4.0"}));
  // The restart receives the program's path inside its version folder, not the one through the
  // current link.
  EXPECT_EQ(restarted_, std::vector<fs::path>{root_ / "versions/0.4.0/bin/vesk"});
  EXPECT_FALSE(pending_.record);
  EXPECT_EQ(records_of("release-download").back()["accept"], "application/octet-stream");

  // A second accept finds nothing to do.
  platform_.log.clear();
  // The first accept took the record out of pending_, so this one returns without a banner or a
  // second restart.
  install_pending_update(platform_, pending_, options_);
  EXPECT_TRUE(platform_.log.empty());
  EXPECT_EQ(restarted_.size(), 1u);
}

// Past the switch the new version is current: a failed restart must not say it was not installed.
TEST_F(InstallTest, ARestartThatFailsAfterTheSwitchSaysTheUpdateIsInstalled) {
  // Replaces the recorder from SetUp with a restart that fails, so the error comes after the
  // current link has already moved. The link must then stay on 0.4.0.
  options_.restart = [](const fs::path&) -> Result<void> { return fail("no process"); };
  const std::string archive = pack();
  offer_and_accept(archive, sign(archive, key_));

  EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/0.4.0");
  const std::vector<Banner> shown = banners();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].data["title"], "Vesk");
  EXPECT_EQ(shown[1].data["text"],
            "La mise à jour est installée, mais l'application n'a pas pu redémarrer : no process\n"
            "Redémarrez Vesk pour utiliser la nouvelle version.");
}

TEST_F(InstallTest, AnythingButAGoodArchiveSignedWithTheKeyLeavesTheInstallationAlone) {
  // The archives are prepared one after the other from the same stage, so each link or program is
  // taken away again before the next pack; otherwise one case would fail for the reason of
  // another.
  fs::create_symlink("/etc/passwd", stage_ / "bin/escape");
  std::ofstream(work_.path() / "outside.txt") << "x";
  const std::string escaping_link = pack();
  fs::remove(stage_ / "bin/escape");
  // Each link alone stays inside; read through the first, the second climbs out of the tree.
  fs::create_directory_symlink("..", stage_ / "share/deep");
  // By its text this path goes from bin to share/deep and back to share, inside the tree. Followed
  // on disk, share/deep is the top of the tree and the last ".." leads to the folder above it.
  fs::create_symlink("../share/deep/..", stage_ / "bin/escape");
  const std::string escaping_chain = pack();
  fs::remove(stage_ / "bin/escape");
  fs::remove(stage_ / "share/deep");
  write_program(stage_ / "bin/vesk", "0.2.0");
  const std::string old_program = pack();
  // Writing over the existing script keeps its mode, so it remains executable without another
  // permissions call.
  std::ofstream(stage_ / "bin/vesk") << "#!/bin/sh\nsleep 30\n";
  const std::string silent_program = pack();
  std::ofstream(stage_ / "bin/vesk") << "#!/bin/sh\necho 'lib missing' >&2\nexit 3\n";
  const std::string failing_program = pack();
  write_program(stage_ / "bin/vesk", "0.4.0");
  const std::string good = pack();
  std::string tampered = good;
  // Flips a single bit in the middle; the size stays the same and the signature belongs to the
  // unchanged bytes.
  tampered[tampered.size() / 2] ^= 0x01;
  work_.write("signed.tar.gz", good);
  // The signature fits the archive's bytes, but the version it names is 0.3.5 while the server
  // announces 0.4.0. This is how a genuine archive offered under another version number is told
  // apart.
  const std::string signed_as_other =
      testing::sign(key_, work_.path() / "signed.tar.gz", false, "version:0.3.5");

  // The cases about content are signed with the right key, so they get past the signature and fail
  // for their own reason. Where pack() is called twice in one case, both runs must produce
  // identical bytes, since one result is served and the other is signed.
  const struct {
    std::string name;
    std::string served, signature;
    std::string reason;
    std::uint64_t max_unpacked = MAX_UNPACKED_BYTES;
  } cases[] = {
      {"tampered archive", tampered, sign(good, key_), "the signature does not match the downloaded file"},
      {"another key", good, sign(good, other_key_), "another key"},
      {"no signature file", good, "U0lH", "not a minisign signature"},
      {"no program", pack({"share"}), sign(pack({"share"}), key_), "no program bin/vesk"},
      {"parent path", pack({"bin", "../outside.txt"}), sign(pack({"bin", "../outside.txt"}), key_), "\"..\""},
      {"absolute path", pack({"bin", (work_.path() / "outside.txt").string()}),
       sign(pack({"bin", (work_.path() / "outside.txt").string()}), key_), "absolute path"},
      {"link leaving the tree", escaping_link, sign(escaping_link, key_), "link that leaves it"},
      {"not an archive", "plain text", sign("plain text", key_),
       "cannot be read: gzip: stdin: not in gzip format"},
      {"link chain leaving the tree", escaping_chain, sign(escaping_chain, key_),
       "link that leaves it: bin/escape"},
      {"an older program offered as newer", old_program, sign(old_program, key_),
       "le programme reçu est la version « 0.2.0 » et non la version « 0.4.0 » annoncée."},
      {"a program that never answers", silent_program, sign(silent_program, key_), "did not finish within"},
      {"a program that cannot start", failing_program, sign(failing_program, key_),
       "does not tell its version: lib missing"},
      {"signed for another version", good, signed_as_other,
       "la signature porte sur la version « 0.3.5 » et non sur la version « 0.4.0 » annoncée."},
      {"larger than allowed unpacked", good, sign(good, key_), "more than the 10 allowed", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew in every round because options_ carries over; only the last case lowers the limit,
    // to 10 bytes.
    options_.max_unpacked_bytes = c.max_unpacked;
    // Short only where the limit is what the case shows: a loaded machine may take longer than
    // that to start a shell script.
    options_.version_limit = c.reason == "did not finish within" ? 500ms : 30s;
    offer_and_accept(c.served, c.signature);
    expect_failure_banner(c.reason);
    // Besides checking this case, it confirms the starting state that the next one relies on.
    expect_untouched();
  }
}

// The reason is what remains after blank lines and tar's closing lines are dropped, joined with ";
// ". Those closing lines only say that something failed before, while the cause, such as a full
// device, stands in the lines above them.
TEST(InstallChecks, ToolErrorsKeepTheirCauseAndDropTheClosingLines) {
  const struct {
    const char *errors, *reason;
  } cases[] = {
      {"gzip: stdin: not in gzip format\ntar: Child returned status 1\ntar: Error is not recoverable: "
       "exiting now\n",
       "gzip: stdin: not in gzip format"},
      {"tar: Ignoring unknown extended header keyword 'x'\ntar: bin/vesk: Cannot write: No space left on "
       "device\n"
       "tar: Exiting with failure status due to previous errors\n",
       "tar: Ignoring unknown extended header keyword 'x'; tar: bin/vesk: Cannot write: No space left on "
       "device"},
      {"", ""},
      {"\n  \ntar: Exiting with failure status due to previous errors\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_failure_reason(c.errors), c.reason) << c.errors;
}

// The listing's sizes are added up, here 2147483648 + 123456 = 2147607104, which exceeds a signed
// 32-bit number. A sum beyond 64 bits, a device entry with "1,3" in place of a size, and a line
// that is no listing all give an error rather than a size that is too small.
TEST(InstallChecks, TheUnpackedSizeIsTheSumOfTheListedSizes) {
  const struct {
    const char* listing;
    std::optional<std::uint64_t> size;
  } cases[] = {
      {"drwxr-xr-x u/g          0 2026-12-16 09:00 bin/\n-rwxr-xr-x u/g     123456 2026-12-16 09:00 "
       "bin/vesk\n"
       "lrwxrwxrwx u/g          0 2026-12-16 09:00 bin/v -> vesk\n-rw-r--r-- u/g 2147483648 2026-12-16 09:00 "
       "a b\n",
       std::uint64_t{2147483648} + 123456},
      {"", 0},
      {"-rw-r--r-- u/g 18446744073709551615 2026-12-16 09:00 a\n-rw-r--r-- u/g 1 2026-12-16 09:00 b\n",
       std::nullopt},
      {"crw-r--r-- u/g 1,3 2026-12-16 09:00 dev/null\n", std::nullopt},
      {"garbage\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const Result<std::uint64_t> size = listed_size(c.listing);
    // Turns a failure into an empty optional, so that success and error can be compared with the
    // table in one step.
    EXPECT_EQ(size ? std::optional(*size) : std::nullopt, c.size) << c.listing;
  }
}

TEST_F(InstallTest, ANewVersionThatDoesNotConfirmItsStartIsUndone) {
  fs::create_directories(root_ / "versions/0.4.0/bin");
  // The first script touches .started one level above its own bin folder, the second ends without
  // doing so, and the third stays alive. Its exec makes sleep the started process itself instead
  // of a child of the shell.
  const struct {
    std::string name;
    std::string program;  // the new version's bin/vesk
    bool kept;
  } cases[] = {
      {"confirms", "#!/bin/sh\ntouch \"$(dirname \"$0\")/../.started\"\n", true},
      {"exits at once", "#!/bin/sh\nexit 1\n", false},
      {"never shows a window", "#!/bin/sh\nexec sleep 30\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path program = root_ / "versions/0.4.0/bin/vesk";
    std::ofstream(program) << c.program;
    fs::permissions(program, fs::perms::owner_all);
    // The mark from the "confirms" round would make the following programs look confirmed, and a
    // rollback has moved current back to 0.3.0. Both are put back to the state right after a
    // switch.
    fs::remove(root_ / "versions/0.4.0" / STARTED_MARKER);
    fs::remove(root_ / "current");
    fs::create_directory_symlink("versions/0.4.0", root_ / "current");
    std::ofstream(root_ / TRIAL_FILE) << "0.3.0\n0.4.0\n";

    // Only the program that never shows a window waits for the limit.
    EXPECT_EQ(watch_new_version(root_ / "current/bin/vesk", {}, c.kept ? 30s : 1500ms), 0);
    EXPECT_FALSE(fs::exists(root_ / TRIAL_FILE));
    if (c.kept) {
      EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/0.4.0");
      EXPECT_FALSE(take_rollback_notice(root_ / "versions/0.3.0/bin/vesk"));
    } else {
      EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/0.3.0");
      // Told once, by the previous program only.
      EXPECT_FALSE(take_rollback_notice(root_ / "versions/0.4.0/bin/vesk"));
      // Written again so that the next call starts from a known notice, whatever the call above
      // did with the file. The order is the reverse of the trial file's: first the version that
      // failed, then the one restored.
      std::ofstream(root_ / ROLLED_BACK_FILE) << "0.4.0\n0.3.0\n";
      EXPECT_EQ(take_rollback_notice(root_ / "current/bin/vesk"),
                "La version 0.4.0 n'a pas démarré correctement : Vesk est revenu à la version 0.3.0.");
      // Reading the notice consumed it, so the same program gets nothing the second time.
      EXPECT_FALSE(take_rollback_notice(root_ / "current/bin/vesk"));
    }
  }
}

TEST_F(InstallTest, ANewVersionWhoseWatchdogIsGoneGetsOneStartThenGivesWay) {
  // As after the switch: 0.4.0 current and on trial.
  fs::create_directories(root_ / "versions/0.4.0/bin");
  write_program(root_ / "versions/0.4.0/bin/vesk", "0.4.0");
  fs::remove(root_ / "current");
  fs::create_directory_symlink("versions/0.4.0", root_ / "current");
  std::ofstream(root_ / TRIAL_FILE) << "0.3.0\n0.4.0\n";
  const fs::path program = root_ / "current/bin/vesk";

  // While a watchdog holds the trial, it decides.
  const std::optional<int> watchdog = platform::hold_lock(root_ / TRIAL_FILE);
  ASSERT_TRUE(watchdog);
  EXPECT_FALSE(undo_unwatched_trial(program, {}));
  EXPECT_FALSE(fs::exists(root_ / "versions/0.4.0" / ATTEMPTED_MARKER));
  platform::release_lock(*watchdog);

  // Killed: the first unwatched start goes on; a second one means the first never showed a window.
  EXPECT_FALSE(undo_unwatched_trial(program, {}));
  EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/0.4.0");
  EXPECT_TRUE(undo_unwatched_trial(program, {"ombe-vesk://open?path=%2Fvesk%2F"}));
  EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/0.3.0");
  EXPECT_FALSE(fs::exists(root_ / TRIAL_FILE));
  EXPECT_EQ(take_rollback_notice(root_ / "current/bin/vesk"),
            "La version 0.4.0 n'a pas démarré correctement : Vesk est revenu à la version 0.3.0.");
  // The previous version, back, is on no trial.
  EXPECT_FALSE(undo_unwatched_trial(root_ / "current/bin/vesk", {}));
  EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/0.3.0");
}

TEST_F(InstallTest, OnlyTheVersionOnTrialConfirmsItsStart) {
  fs::create_directories(root_ / "versions/0.4.0/bin");
  write_program(root_ / "versions/0.4.0/bin/vesk", "0.4.0");
  // current still points to 0.3.0 here: whether a start confirms the trial depends on the version
  // in the program's path matching the second line of this file.
  std::ofstream(root_ / TRIAL_FILE) << "0.3.0\n0.4.0\n";
  // A start of the previous version must not end the trial, or a new version that never came up
  // would count as confirmed.
  confirm_started(root_ / "versions/0.3.0/bin/vesk");
  EXPECT_TRUE(fs::exists(root_ / TRIAL_FILE));
  EXPECT_FALSE(fs::exists(root_ / "versions/0.3.0" / STARTED_MARKER));
  confirm_started(root_ / "versions/0.4.0/bin/vesk");
  EXPECT_FALSE(fs::exists(root_ / TRIAL_FILE));
  EXPECT_TRUE(fs::exists(root_ / "versions/0.4.0" / STARTED_MARKER));
}

TEST_F(InstallTest, ATrickledDownloadEndsAtItsOverallDeadline) {
  // A byte every 50 ms is never a stall (the stall limit is 1 byte in 2 s): only the deadline ends it.
  const std::string archive = pack();
  ASSERT_TRUE(testing::post(server_->site() + "__test__/files/trickled.tar.gz", archive));
  ASSERT_TRUE(answer(200,
                     {{"version", "0.4.0"},
                      {"url", server_->site() + "releases/trickled.tar.gz"},
                      {"signature", sign(archive, key_)}},
                     0, 50));
  options_.timeout = 2s;
  // At one byte per 50 ms about 20 bytes arrive within this second, far less than the archive,
  // while the stall limit of 2 s is never reached.
  options_.download_limit = 1s;
  run_update_check(platform_, settings_, pending_, false, options_);
  platform_.log.clear();
  install_pending_update(platform_, pending_, options_);
  expect_failure_banner("Timeout was reached");
  expect_untouched();
  // The slow sending is part of the server's stored answer, so it is switched off again right
  // away.
  EXPECT_TRUE(answer(204));
}

TEST_F(InstallTest, AMissingDownloadFailsWithItsStatus) {
  // Nothing was uploaded under this name, and the signature is a proper one, so the download is
  // the only step that can fail.
  ASSERT_TRUE(answer(200, {{"version", "0.4.0"},
                           {"url", server_->site() + "releases/missing.tar.gz"},
                           {"signature", sign(pack(), key_)}}));
  run_update_check(platform_, settings_, pending_, false, options_);
  platform_.log.clear();
  install_pending_update(platform_, pending_, options_);
  expect_failure_banner("Download request failed with status: 404");
  expect_untouched();
}

TEST_F(InstallTest, AnInstallationThatCannotReplaceItselfFailsBeforeDownloading) {
  const std::string archive = pack();
  const std::string signature = sign(archive, key_);
  const fs::path foreign = work_.path() / "build/vesk";
  fs::create_directories(foreign.parent_path());
  write_program(foreign, "0.3.0");
  // An older version left beside the current one. With it versions/ has two entries, which is why
  // this test checks the link and the restarts directly instead of calling expect_untouched().
  fs::create_directories(root_ / "versions/0.2.0/bin");
  write_program(root_ / "versions/0.2.0/bin/vesk", "0.2.0");

  const struct {
    std::string name;
    fs::path executable;
    std::string reason;
  } cases[] = {
      {"a build tree", foreign, "n'est pas dans une installation personnelle"},
      {"a version that is not current", root_ / "versions/0.2.0/bin/vesk",
       "ne désigne pas la version en cours 0.2.0"},
      {"a missing program", root_ / "versions/9.9.9/bin/vesk", "le programme en cours est introuvable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t downloads = records_of("release-download").size();
    // The offer is made to the proper installation, and only the accept runs as the other program;
    // otherwise the check would already have refused and there would be nothing to accept.
    offer_and_accept(archive, signature, [&](Options& accept) { accept.executable = c.executable; });
    expect_failure_banner(c.reason);
    // An unchanged count shows that the refusal came before any request for the archive.
    EXPECT_EQ(records_of("release-download").size(), downloads);
    EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/0.3.0");
    EXPECT_TRUE(restarted_.empty());
  }
}

TEST_F(InstallTest, AReadOnlyInstallationFailsBeforeDownloading) {
  // The tests run as (namespace) root, whom permissions do not stop: a read-only mount does.
  if (mount(root_.c_str(), root_.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount here";
  // Undoes the mount however the test ends. As a local object it is destroyed before the fixture,
  // whose temporary folder could not be deleted while mounted read-only. MNT_DETACH lets this work
  // even if something below is still in use.
  struct Unmount {
    fs::path path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{root_};

  const std::size_t downloads = records_of("release-download").size();
  const std::string archive = pack();
  offer_and_accept(archive, sign(archive, key_), [&](Options&) {
    // root_ was mounted onto itself above so that this remount can make just that folder read-only
    // and leave the rest of the work folder writable. It happens after the offer, so the accept is
    // the first step to meet it.
    ASSERT_EQ(mount(nullptr, root_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
  });
  expect_failure_banner("le dossier " + (root_ / "versions").string() + " n'est pas modifiable");
  EXPECT_EQ(records_of("release-download").size(), downloads);
  EXPECT_EQ(fs::read_symlink(root_ / "current"), "versions/0.3.0");
}

TEST(Restart, TheNewProgramStartsWithTheGivenArgumentsOnceTheOldProcessHasEnded) {
  const std::vector<std::string> own = platform::own_arguments();
  ASSERT_FALSE(own.empty());
  std::error_code error;
  // Compares the files, not the path text, so a relative or linked path is accepted. With the
  // error argument a path that cannot be resolved gives false instead of an exception.
  EXPECT_TRUE(fs::equivalent(own[0], "/proc/self/exe", error)) << own[0];

  testing::TempDir dir;
  const fs::path marker = dir.path() / "started";
  const fs::path old_done = dir.path() / "old-ended";
  // The child plays the old program, so that it can really end while the test lives on to see what
  // the new one does.
  const pid_t old_process = fork();
  if (old_process == 0) {
    // The first "sh" is the program's own name and the one after the script becomes $0, so $1 is
    // the file the old process writes and $2 the marker. The call returns while the child is still
    // running; the program must wait for the child's end.
    const Result<void> started = platform::start_after_exit(
        "/bin/sh", {"sh", "-c", "cat \"$1\" > \"$2\"", "sh", old_done.string(), marker.string()});
    // The new program reads what the old one wrote last: it must not start earlier.
    std::ofstream(old_done) << "old ended";
    // _exit leaves without running the test framework's clean-up or static destructors in the copy
    // of the process. It flushes no streams either, but the one above is a temporary and already
    // closed.
    _exit(started ? 0 : 1);
  }
  int status = 0;
  waitpid(old_process, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The new program runs detached: wait for its mark (generously; no timing is asserted).
  for (int i = 0; i < 400 && testing::read_file(marker).empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(testing::read_file(marker), "old ended");
}

}  // namespace
}  // namespace vesk::update
