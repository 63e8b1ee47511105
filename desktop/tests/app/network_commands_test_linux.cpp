/*
 * Runs the commands that contact a server against a local HTTPS test server, checking their
 * replies, the state in memory and what reaches the settings file. Each test has its own temporary
 * directory, recording platform and state, while the server comes from the shared fixture, so
 * SetUp puts it back to a working answer first. Tests edit state.settings directly, which writes
 * nothing; a settings file therefore shows that a command saved.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "fakes/command_calls.h"
#include "fakes/recording_platform.h"
#include "fakes/shared_server_test.h"
#include "fakes/temp_dir.h"
#include "settings/settings.h"
#include "shell/windows.h"
#include "util/unix_time.h"

namespace vesk::commands {
namespace {

using json = nlohmann::ordered_json;

// The commands that probe a server, against the HTTPS test server.
class NetworkCommandsTest : public testing::SharedServerTest {
 protected:
  testing::TempDir dir;
  testing::RecordingPlatform platform;
  // Built from platform and dir, so it must be declared after them; it is also destroyed before
  // them.
  shell::AppState state{platform, dir.path(), settings::Settings{}};
  std::string site = server().site();
  std::string site_label = site.substr(8, site.size() - 9);  // "127.0.0.1:PORT"

  void SetUp() override {
    ASSERT_TRUE(shell::build_settings_window(state));
    ASSERT_TRUE(server().configure(0, R"({"discovery": "good", "delay_ms": 0})"));
  }

  std::string call(std::string name, json args = json::object()) {
    return testing::call_command(state, platform, name, args);
  }
  json ok(std::string name, json args = json::object()) { return testing::command_result(call(name, args)); }
  // The fixed label and the numbers 11 and 22 are easy to recognise, so a test can tell whether a
  // command replaced them.
  static settings::ServerProfile profile(std::string url, std::uint64_t last_opened = 0) {
    return {std::move(url), "old label", 11, 22, last_opened};
  }
};

TEST_F(NetworkCommandsTest, SaveServerStoresAVerifiedServerFirstAndActive) {
  // The tested server starts second and inactive, so the checks below see it move to the front
  // without leaving a duplicate behind.
  state.settings.value.servers = {profile("https://a.example/"), profile(site, 1700000000)};
  state.settings.value.active = "https://a.example/";
  // The spaces and the "vesk/" path must both go: the stored URL is the bare site.
  const json reply = ok("save_server", {{"address", "  " + site + "vesk/"}, {"label", "  Siège  "}});
  EXPECT_EQ(reply.begin().key(), "diagnostic");
  EXPECT_TRUE(reply["diagnostic"]["backend_ok"]);
  EXPECT_EQ(reply["state"]["active"], site);

  const settings::Settings saved = settings::load_settings(dir.path());
  ASSERT_EQ(saved.servers.size(), 2u);
  const settings::ServerProfile& first = saved.servers[0];
  EXPECT_EQ(first.url, site);
  EXPECT_EQ(first.label, "Siège");
  // Allows five seconds between the save and this check, yet still fails if the old small value
  // was kept.
  EXPECT_GE(first.last_ok + 5, unix_now());
  EXPECT_EQ(first.last_latency_ms, reply["diagnostic"]["latency_ms"].get<std::uint64_t>());
  EXPECT_EQ(first.last_opened, 1700000000u);  // kept from the earlier profile
  EXPECT_EQ(saved.servers[1].url, "https://a.example/");
  EXPECT_EQ(saved.active, site);
}

TEST_F(NetworkCommandsTest, LabelsAreTrimmedCutAndDefaulted) {
  // 70 characters but 71 bytes, as é takes two. The expected label has 60 characters, é and 59 x;
  // a cut at 60 bytes would keep only 58 x.
  const std::string seventy = "é" + std::string(69, 'x');
  const struct {
    json label;
    std::string stored;
  } cases[] = {
      {"   ", site_label},
      {nullptr, site_label},
      {seventy, "é" + std::string(59, 'x')},
  };
  for (const auto& c : cases) {
    json args = {{"address", site}};
    // A null label in the table means the argument is left out, not sent as null.
    if (!c.label.is_null()) args["label"] = c.label;
    ok("save_server", args);
    EXPECT_EQ(state.settings.value.servers.at(0).label, c.stored) << c.label;
  }
  // Three saves of the same address replace one profile instead of adding more.
  EXPECT_EQ(state.settings.value.servers.size(), 1u);
}

TEST_F(NetworkCommandsTest, TwelveServersAtMost) {
  for (int i = 0; i < 12; ++i) state.settings.value.servers.push_back(profile("https://s" + std::to_string(i) + ".example/"));
  state.settings.value.active = "https://s0.example/";
  ok("save_server", {{"address", site}});
  const auto& servers = state.settings.value.servers;
  ASSERT_EQ(servers.size(), 12u);
  EXPECT_EQ(servers[0].url, site);
  EXPECT_EQ(servers[1].url, "https://s0.example/");
  // The new server makes thirteen, so the last profile, s11, is dropped and s10 ends the list.
  EXPECT_EQ(servers[11].url, "https://s10.example/");
}

TEST_F(NetworkCommandsTest, AFailedDiagnosticChangesNothing) {
  ASSERT_TRUE(server().configure(0, R"({"discovery": "backend-down"})"));
  const json reply = ok("save_server", {{"address", site}});
  // The web page answers but the backend does not, and that is not enough to save. The command
  // still replies "ok", with the diagnostic and an unchanged state.
  EXPECT_TRUE(reply["diagnostic"]["web_ok"]);
  EXPECT_FALSE(reply["diagnostic"]["backend_ok"]);
  EXPECT_EQ(reply["state"]["servers"].size(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / settings::SETTINGS_FILE));
}

TEST_F(NetworkCommandsTest, HttpAddressIsAnErrorToSaveButADiagnosticToProbe) {
  const std::string typed = "http://127.0.0.1/";
  EXPECT_EQ(call("save_server", {{"address", typed}}), "error " + std::string(settings::message::HTTPS_ONLY));
  // Compared as one whole string, so the order of the keys is checked too.
  EXPECT_EQ(call("probe_server", {{"address", typed}}),
            R"(ok {"url":"http://127.0.0.1/","address_ok":false,"web_ok":false,"backend_ok":false,"latency_ms":0,)"
            R"("message":"Utilisez une adresse HTTPS sans identifiant, paramètre ni fragment."})");
  const json probed = ok("probe_server", {{"address", site}});
  EXPECT_TRUE(probed["backend_ok"]);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / settings::SETTINGS_FILE));  // nothing stored
}

TEST_F(NetworkCommandsTest, CheckActiveRecordsOnlyFullSuccesses) {
  EXPECT_EQ(call("check_active"), "error " + std::string(settings::message::NO_SERVER));

  state.settings.value.servers = {profile(site)};
  state.settings.value.active = site;
  ASSERT_TRUE(server().configure(0, R"({"discovery": "status-503"})"));
  EXPECT_FALSE(ok("check_active")["backend_ok"]);
  // The profile was set in memory only, so a file here would mean the failed check had been
  // recorded.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / settings::SETTINGS_FILE));

  ASSERT_TRUE(server().configure(0, R"({"discovery": "good"})"));
  const json result = ok("check_active");
  EXPECT_TRUE(result["backend_ok"]);
  const settings::Settings saved = settings::load_settings(dir.path());
  EXPECT_GE(saved.servers.at(0).last_ok + 5, unix_now());
  EXPECT_EQ(saved.servers.at(0).last_latency_ms, result["latency_ms"].get<std::uint64_t>());
  // A successful check updates the time and the latency but leaves the label alone.
  EXPECT_EQ(saved.servers.at(0).label, "old label");
}

TEST_F(NetworkCommandsTest, OpenPlatformAndSignUpOpenModulePages) {
  EXPECT_EQ(call("open_platform"), "error " + std::string(settings::message::NO_SERVER));
  state.settings.value.servers = {profile(site)};
  state.settings.value.active = site;
  // Targets are case-sensitive: "home" is accepted further down, "Home" is not.
  EXPECT_EQ(call("open_platform", {{"target", "Home"}}), "error Destination inconnue.");
  EXPECT_EQ(call("open_platform", {{"target", "nowhere"}}), "error Destination inconnue.");
  // A null target is accepted, unlike an unknown name, and opens the address checked next.
  EXPECT_EQ(call("open_platform", {{"target", nullptr}}), "ok null");
  // The first opening creates the window, so the address is in its creation options; the later
  // ones navigate that window, and its current address is read instead.
  EXPECT_EQ(platform.window("main").options.address, site + "vesk/?ombe_app=team");
  EXPECT_TRUE(ok("desktop_state")["platform_open"]);
  EXPECT_EQ(call("open_platform", {{"target", "trash"}}), "ok null");
  EXPECT_EQ(platform.window("main").address, site + "cloud/?view=trash");
  EXPECT_EQ(call("open_signup"), "ok null");
  EXPECT_EQ(platform.window("main").address, site + "inscription/?outil=meet");
  // "home" from the local page's buttons raises the open window without reloading its page.
  platform.window("main").visible = false;
  // The window was hidden just above, so being visible again proves it was raised, and the
  // unchanged sign-up address proves that it did not navigate.
  EXPECT_EQ(call("open_platform", {{"target", "home"}}), "ok null");
  EXPECT_EQ(platform.window("main").address, site + "inscription/?outil=meet");
  EXPECT_TRUE(platform.window("main").visible);
}

}  // namespace
}  // namespace vesk::commands
