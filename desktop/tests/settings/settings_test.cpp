/*
 * Tests how settings are read, cleaned, changed and written, using real files in throwaway
 * folders. Addresses and JSON text are checked as plain values first. Then files are planted,
 * loaded with load_settings, changed through change_settings and compared byte for byte with what
 * reached the disk. A LiveSettings holds the value in memory, and a change to it is either
 * durable, so the call reports the outcome of the write, or coalesced until a flush or a durable
 * change. The last tests break the save on purpose, with blocked paths, foreign edits and killed
 * processes, and check what survives.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vesk::settings {
namespace {

namespace fs = std::filesystem;

// Owns a new folder under the system's temporary directory and deletes it with everything inside
// when it goes out of scope.
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    // create_directory returns false when the name already exists, so the loop draws another
    // number and the test never shares a folder left by another run.
    do {
      path_ = fs::temp_directory_path() / ("vesk-settings-" + std::to_string(random()));
    } while (!fs::create_directory(path_));
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // Replaces the whole file if it exists. Binary mode keeps newlines as given on Windows too,
  // which the byte comparisons need.
  void write(std::string_view name, std::string_view text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  // Returns the bytes unchanged. A file that cannot be opened gives an empty string rather than an
  // error, so a comparison with non-empty text also proves the file is there.
  std::string read(std::string_view name) const {
    std::ifstream file(path_ / name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  fs::path path_;
};

// Sets an environment variable; null removes it.
void set_variable(const char* name, const char* value) {
#ifdef _WIN32
  // On Windows an empty value removes the variable, which gives null the same meaning as unsetenv
  // below.
  _putenv_s(name, value ? value : "");
#else
  value ? setenv(name, value, 1) : unsetenv(name);
#endif
}

// Keeps OMBE_APP_URL out of the tests unless a test sets it.
class SettingsTest : public ::testing::Test {
 protected:
  // Without this, a value in the environment of whoever runs the tests would be imported by
  // load_settings whenever no server is stored.
  void SetUp() override { set_variable("OMBE_APP_URL", nullptr); }
  // Runs after a failed ASSERT as well, so a value set by one test does not reach the next.
  void TearDown() override { set_variable("OMBE_APP_URL", nullptr); }
  // GoogleTest builds a new fixture object for each test, so each one starts with an empty folder.
  TempDir dir;
};

// Saves a whole Settings as the program does: live settings loaded from the folder, one change,
// the writer thread. Loading first lets the writer know the file, so it keeps no copy beside.
Result<Settings> save_through_writer(const fs::path& config_dir, const Settings& settings) {
  LiveSettings live;
  live.config_dir = config_dir;
  live.value = load_settings(config_dir, nullptr, &live.file);
  // Without a Save argument the change is durable: the result already tells whether the file was
  // written, which lets callers read the disk straight away.
  Result<Settings> saved = change_settings(live, [&](Settings& s) -> std::optional<std::string> {
    // Replaces the whole value, so nothing loaded two lines above survives except the writer's
    // knowledge of the file.
    s = settings;
    // No message means the edit is accepted; a returned string would refuse it and become the
    // error.
    return std::nullopt;
  });
  EXPECT_EQ(take_changed_copy(live), "");
  return saved;
}

std::string outcome(std::string_view typed) {
  Result<url::Url> result = normalize_server_address(typed);
  return result ? result->href() : "error: " + result.error();
}

// Each row gives the typed text and either the stored address or the exact message. A missing
// scheme becomes https, the path is dropped and port 443 disappears, while 8443 stays. A query,
// fragment or user name is refused rather than dropped, even when it is empty as in
// "ombe.example.org/?".
TEST(ServerAddress, NormalizesOrRefusesWithTheRightMessage) {
  const std::string empty = "error: " + std::string(message::EMPTY_ADDRESS);
  const std::string invalid = "error: " + std::string(message::INVALID_ADDRESS);
  const std::string https = "error: " + std::string(message::HTTPS_ONLY);
  const struct {
    std::string_view typed, expected;
  } cases[] = {
      // One server typed four ways is stored once.
      {"ombe.example.org", "https://ombe.example.org/"},
      {"  HTTPS://OMBE.Example.org:443/vesk/?  ", https},
      {"HTTPS://OMBE.Example.org:443/vesk/", "https://ombe.example.org/"},
      {"ombe.example.org/some/path", "https://ombe.example.org/"},
      {"\u00a0\u2003ombe.example.org\u3000\n", "https://ombe.example.org/"},
      {"ombe.example.org:8443", "https://ombe.example.org:8443/"},
      {"localhost", "https://localhost/"},
      {"127.0.0.1", "https://127.0.0.1/"},
      {"bücher.example", "https://xn--bcher-kva.example/"},
      {"[::1]:8443", "https://[::1]:8443/"},
      {"http://ombe.example.org", https},
      {"ftp://ombe.example.org", https},
      {"ombe.example.org/?x=1", https},
      {"ombe.example.org/?", https},
      {"ombe.example.org/#top", https},
      {"ombe.example.org/#", https},
      {"user@ombe.example.org", https},
      {"user:secret@ombe.example.org", https},
      {":secret@ombe.example.org", https},
      {"", empty},
      {" \t\n ", empty},
      {"https://", invalid},
      {"https://exa mple.org", invalid},
      {"ombe.example.org/?next=https://other", invalid},  // "://" later: no prefix, no scheme
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the others; the typed text names the
  // row.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.typed), c.expected) << "typed: " << c.typed;
}

// Canonical means exactly the text that normalizing produces: lower-case host, closing slash, no
// path and no surrounding space. Text that would merely normalize to it is not enough.
TEST(ServerAddress, CanonicalTestAndLabels) {
  EXPECT_TRUE(is_canonical_server_url("https://ombe.example.org/"));
  EXPECT_TRUE(is_canonical_server_url("https://ombe.example.org:8443/"));
  EXPECT_FALSE(is_canonical_server_url("https://OMBE.example.org/"));
  EXPECT_FALSE(is_canonical_server_url("https://ombe.example.org/vesk/"));
  EXPECT_FALSE(is_canonical_server_url("https://ombe.example.org"));
  EXPECT_FALSE(is_canonical_server_url(" https://ombe.example.org/"));

  // The label is the host alone, and the port is added only when the address still carries one
  // after normalizing.
  EXPECT_EQ(default_server_label(*normalize_server_address("ombe.example.org")), "ombe.example.org");
  EXPECT_EQ(default_server_label(*normalize_server_address("ombe.example.org:8443")),
            "ombe.example.org:8443");
  // This address has no host to show, so the label falls back to its full text.
  EXPECT_EQ(default_server_label(*url::parse("mailto:someone@example.org")), "mailto:someone@example.org");

  // Default settings have an empty active address, which reports that no server is chosen rather
  // than that an address is invalid.
  Settings settings;
  EXPECT_EQ(active_server_url(settings).error(), message::NO_SERVER);
  settings.active = "http://ombe.example.org/";
  EXPECT_EQ(active_server_url(settings).error(), message::HTTPS_ONLY);
  settings.active = "https://ombe.example.org/";
  EXPECT_EQ(active_server_url(settings)->href(), "https://ombe.example.org/");
}

// The defaults as they appear on disk: fixed key order, two spaces of indentation, an empty list
// on one line, whole floats with ".0" and no newline at the end.
const std::string fresh_file =
    "{\n"
    "  \"version\": 1,\n"
    "  \"active\": \"\",\n"
    "  \"auto_open\": true,\n"
    "  \"servers\": [],\n"
    "  \"window\": {\n"
    "    \"width\": 1440.0,\n"
    "    \"height\": 920.0,\n"
    "    \"maximized\": false,\n"
    "    \"zoom\": 1.0\n"
    "  }\n"
    "}";

// The edit leaves the loaded defaults as they are, yet the file must appear because none existed
// before.
TEST_F(SettingsTest, WritesTheExactBytesAfterAFreshStart) {
  ASSERT_TRUE(save_through_writer(dir.path(), load_settings(dir.path())));
  EXPECT_EQ(dir.read(SETTINGS_FILE), fresh_file);
  // The temporary file used for the save must not remain after a success.
  EXPECT_FALSE(fs::exists(dir.path() / SETTINGS_TEMP_FILE));
}

TEST_F(SettingsTest, WritesTheExactBytesAfterATypicalChange) {
  Settings settings = load_settings(dir.path());
  settings.servers.push_back({"https://ombe.example.org/", "Siège — \"prod\"\\\x01\t", 1765000000, 42, 0});
  settings.servers.push_back({"https://ombe.example.org:8443/", "", 0, 0, 1765000100});
  settings.active = "https://ombe.example.org:8443/";
  settings.auto_open = false;
  // These values lie inside the limits applied on loading, so the comparison at the end can expect
  // the same numbers back.
  settings.window = {1200.0, 800.5, true, 1.1};
  ASSERT_TRUE(save_through_writer(dir.path(), settings));
  EXPECT_EQ(dir.read(SETTINGS_FILE),
            "{\n"
            "  \"version\": 1,\n"
            "  \"active\": \"https://ombe.example.org:8443/\",\n"
            "  \"auto_open\": false,\n"
            "  \"servers\": [\n"
            "    {\n"
            "      \"url\": \"https://ombe.example.org/\",\n"
            "      \"label\": \"Siège — \\\"prod\\\"\\\\\\u0001\\t\",\n"
            "      \"last_ok\": 1765000000,\n"
            "      \"last_latency_ms\": 42,\n"
            "      \"last_opened\": 0\n"
            "    },\n"
            "    {\n"
            "      \"url\": \"https://ombe.example.org:8443/\",\n"
            "      \"label\": \"\",\n"
            "      \"last_ok\": 0,\n"
            "      \"last_latency_ms\": 0,\n"
            "      \"last_opened\": 1765000100\n"
            "    }\n"
            "  ],\n"
            "  \"window\": {\n"
            "    \"width\": 1200.0,\n"
            "    \"height\": 800.5,\n"
            "    \"maximized\": true,\n"
            "    \"zoom\": 1.1\n"
            "  }\n"
            "}");
  // Reading back must give an equal value, which shows that the escapes and the float text lose
  // nothing.
  EXPECT_EQ(load_settings(dir.path()), settings);
}

// The rows pin both edges of the plain notation: 1e15 is written out in full but 1e16 takes an
// exponent, and 0.0001 stays plain but 0.00001 becomes 1e-05. 0.1 + 0.2 needs all 17 digits to
// read back as the same double.
TEST(SettingsText, FloatsAreShortestWithAFractionalPartAndNonFiniteIsNull) {
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {1440.0, "1440.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.3, "1.3"},
      {1e21, "1e+21"},
      {1e5, "100000.0"},
      {1e-7, "1e-07"},
      {1.5e-7, "1.5e-07"},
      {-0.0, "-0.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {123456.75, "123456.75"},
      {-2.5e-300, "-2.5e-300"},
      {INFINITY, "null"},
      {NAN, "null"},
  };
  for (const auto& c : cases) {
    Settings settings;
    settings.window.zoom = c.value;
    const std::string text = serialize_settings(settings).value();
    // The zoom is the last member of the window, so a newline follows it directly. Including that
    // newline rejects extra digits, for example 1.30 where 1.3 is expected.
    EXPECT_NE(text.find("\"zoom\": " + std::string(c.text) + "\n"), std::string::npos) << text;
    // Whatever was written reads back.
    Result<Settings> back = parse_settings(text);
    ASSERT_TRUE(back) << text;
    // Infinity and NaN are written as null and cannot come back as themselves, so for them it is
    // enough that the text parses.
    if (std::isfinite(c.value)) {
      // Values such as 1e21 return unchanged because parse_settings applies no limits;
      // load_settings does that. Since -0.0 equals 0.0 here, only the text check above covers the
      // sign.
      EXPECT_EQ(back->window.zoom, c.value);
    }
  }
}

// One bad part makes the whole text unusable. The rows cover repeated keys, even inside unknown
// objects, wrong types, missing required members, bytes that are not UTF-8 and numbers out of
// range. The version must fit 32 bits, so 4294967296 is one too many, and 18446744073709551616 is
// one too many for the 64-bit times.
TEST(SettingsText, StrictReadingRefusesTheWholeFile) {
  const std::string_view unusable[] = {
      "",
      "[]",
      "{\"version\": 1} trailing",
      "{\"version\": 1, \"version\": 1}",
      "{\"extra\": {\"a\": 1, \"a\": 2}}",
      "{\"servers\": [{\"url\": \"https://a.example/\", \"url\": \"https://b.example/\"}]}",
      "{\"version\": -1}",
      "{\"version\": 1.0}",
      "{\"version\": 4294967296}",
      "{\"active\": null}",
      "{\"auto_open\": \"yes\"}",
      "{\"servers\": {}}",
      "{\"servers\": [{\"label\": \"x\"}]}",
      "{\"servers\": [{\"url\": \"https://a.example/\", \"last_ok\": -5}]}",
      "{\"servers\": [{\"url\": \"https://a.example/\", \"last_ok\": 1.5}]}",
      "{\"servers\": [{\"url\": \"https://a.example/\", \"last_opened\": 18446744073709551616}]}",
      "{\"window\": {\"width\": 1000}}",
      "{\"window\": {\"width\": 1e999, \"height\": 700}}",
      "{\"window\": {\"width\": \"1000\", \"height\": 700}}",
      "{\"window\": {\"width\": 1000, \"height\": 700, \"maximized\": 1}}",
      "{\"active\": \"\xff\"}",
      "{\"active\": \"caf\xc3\"}",
      "{/* comment */}",
      "\xEF\xBB\xBF{}",  // UTF-8 without a byte-order mark
  };
  for (std::string_view text : unusable) EXPECT_FALSE(parse_settings(text)) << text;

  // What strict reading still lets through: unknown keys, any version that fits, a null window
  // size, space around the object and 18446744073709551615, the largest 64-bit value. The two
  // bytes c3 a9 are a complete character, whereas the lone c3 in the list above is not.
  const std::string_view usable[] = {
      "{}",
      "{\"version\": 7, \"extra\": {\"deep\": [1, {\"x\": null}]}}",
      "{\"window\": {\"width\": 1000, \"height\": 700.5, \"extra\": null}}",
      "{\"window\": {\"width\": null, \"height\": 700}}",
      "{\"servers\": [{\"url\": \"https://a.example/\", \"last_ok\": 18446744073709551615}]}",
      " \n{\"active\": \"caf\xc3\xa9\"}\n ",
  };
  for (std::string_view text : usable) EXPECT_TRUE(parse_settings(text)) << text;
}

// Servers whose address is not canonical are dropped, not repaired, while duplicates stay. An
// active address that is not among the remaining servers is replaced by the first of them, or by
// nothing if none is left. Sizes and zoom are moved to the nearest limit: width 100 becomes 860,
// height 99999 becomes 4320 and zoom 3 becomes 2.
TEST_F(SettingsTest, LoadCleansClampsAndChoosesTheActiveServer) {
  const struct {
    std::string_view file;
    std::vector<std::string> urls;
    std::string active;
    WindowState window;
  } cases[] = {
      {"{}", {}, "", {}},
      {"not json", {}, "", {}},
      {R"({"servers": [{"url": "https://OMBE.example.org/"}, {"url": "https://b.example/x/"},
                       {"url": "https://c.example/"}, {"url": "https://c.example/"}],
           "active": "https://zzz.example/"})",
       {"https://c.example/", "https://c.example/"},
       "https://c.example/",
       {}},
      {R"({"servers": [{"url": "https://a.example/"}, {"url": "https://b.example:8443/"}],
           "active": "https://b.example:8443/", "window": {"width": 100, "height": 99999, "zoom": 3}})",
       {"https://a.example/", "https://b.example:8443/"},
       "https://b.example:8443/",
       {860.0, 4320.0, false, 2.0}},
      {R"({"active": "https://a.example/", "window": {"width": 9000, "height": 10, "zoom": 0.1,
           "maximized": true}})",
       {},
       "",
       {7680.0, 640.0, true, 0.5}},
  };
  for (const auto& c : cases) {
    // Each row overwrites the file of the one before, so all rows can use the fixture's folder.
    dir.write(SETTINGS_FILE, c.file);
    const Settings loaded = load_settings(dir.path());
    std::vector<std::string> urls;
    for (const auto& profile : loaded.servers) urls.push_back(profile.url);
    EXPECT_EQ(urls, c.urls) << c.file;
    EXPECT_EQ(loaded.active, c.active) << c.file;
    EXPECT_EQ(loaded.window, c.window) << c.file;
    // No row states a version, and the unusable text has none either; the loaded value still
    // carries 1.
    EXPECT_EQ(loaded.version, 1u);
  }
}

TEST_F(SettingsTest, VersionSevenLoadsAndIsSavedAsOne) {
  dir.write(SETTINGS_FILE, R"({"version": 7, "auto_open": false})");
  Settings loaded = load_settings(dir.path());
  // The default is true, so false proves the file was really read and not replaced by defaults
  // because of its version.
  EXPECT_FALSE(loaded.auto_open);
  ASSERT_TRUE(save_through_writer(dir.path(), loaded));
  EXPECT_NE(dir.read(SETTINGS_FILE).find("\"version\": 1,"), std::string::npos);
}

TEST_F(SettingsTest, ImportsALegacyAddressOnlyWhenNoServerSurvives) {
  // Legacy file with a bare host and a newline: imported, file left alone, nothing written.
  dir.write(LEGACY_FILE, "  ombe.example.org\n");
  Settings loaded = load_settings(dir.path());
  ASSERT_EQ(loaded.servers.size(), 1u);
  // The legacy text is trimmed and normalized like a typed address, and the label is derived from
  // the host.
  EXPECT_EQ(loaded.servers[0], (ServerProfile{"https://ombe.example.org/", "ombe.example.org", 0, 0, 0}));
  EXPECT_EQ(loaded.active, "https://ombe.example.org/");
  EXPECT_EQ(dir.read(LEGACY_FILE), "  ombe.example.org\n");
  EXPECT_FALSE(fs::exists(dir.path() / SETTINGS_FILE));

  // A surviving server wins over the legacy file.
  dir.write(SETTINGS_FILE, R"({"servers": [{"url": "https://kept.example/"}]})");
  // The legacy file is still in place here, so this shows the order of precedence and not just its
  // absence.
  EXPECT_EQ(load_settings(dir.path()).active, "https://kept.example/");

  // An invalid legacy file does not fall through to the variable.
  fs::remove(dir.path() / SETTINGS_FILE);
  dir.write(LEGACY_FILE, "http://old.example/");
  // Stays set for the rest of the test, so the later steps differ only in what is found at the
  // legacy file's place.
  set_variable("OMBE_APP_URL", "env.example:8443");
  // A readable legacy file ends the search even when its address is refused, here for using http.
  // Only an absent or unreadable one lets the variable count.
  EXPECT_TRUE(load_settings(dir.path()).servers.empty());

  // No legacy file: the variable is imported with a port label.
  fs::remove(dir.path() / LEGACY_FILE);
  loaded = load_settings(dir.path());
  ASSERT_EQ(loaded.servers.size(), 1u);
  EXPECT_EQ(loaded.servers[0].url, "https://env.example:8443/");
  EXPECT_EQ(loaded.servers[0].label, "env.example:8443");

  // A legacy file that is not text counts as unreadable: the variable is used.
  dir.write(LEGACY_FILE, "\xff\xfe");
  EXPECT_EQ(load_settings(dir.path()).active, "https://env.example:8443/");

  // So does a folder of that name.
  fs::remove(dir.path() / LEGACY_FILE);
  fs::create_directory(dir.path() / LEGACY_FILE);
  EXPECT_EQ(load_settings(dir.path()).active, "https://env.example:8443/");
}

// Blocks the save at three points in turn: the temporary file, the folder and the conversion to
// text. Each has its own message, and the earlier file is compared with its first bytes where it
// could have been harmed.
TEST_F(SettingsTest, SaveFailuresLeaveTheEarlierFileIntact) {
  ASSERT_TRUE(save_through_writer(dir.path(), Settings{}));
  const std::string before = dir.read(SETTINGS_FILE);
  Settings changed;
  changed.auto_open = false;

  fs::create_directory(dir.path() / SETTINGS_TEMP_FILE);  // the temporary file cannot be written
  EXPECT_EQ(save_through_writer(dir.path(), changed).error(), message::NOT_SAVED);
  EXPECT_EQ(dir.read(SETTINGS_FILE), before);
  fs::remove(dir.path() / SETTINGS_TEMP_FILE);

  dir.write("blocker", "a file where a folder should be");
  // The parent is a plain file, so no folder can be created below it.
  EXPECT_EQ(save_through_writer(dir.path() / "blocker" / "cfg", changed).error(),
            message::DIRECTORY_UNAVAILABLE);

  // A byte that is not UTF-8 cannot be put into the JSON text, so the save must fail before it
  // touches the file.
  changed.servers.push_back({"https://a.example/", "bad \xff label", 0, 0, 0});
  EXPECT_EQ(save_through_writer(dir.path(), changed).error(), message::NOT_SERIALIZABLE);
  EXPECT_EQ(dir.read(SETTINGS_FILE), before);

  // A temporary file left behind is simply overwritten.
  dir.write(SETTINGS_TEMP_FILE, "leftover");
  // The bad label is still in this value and would make the next save fail for the wrong reason.
  changed.servers.clear();
  EXPECT_TRUE(save_through_writer(dir.path(), changed));
  EXPECT_FALSE(load_settings(dir.path()).auto_open);
}

// Whatever waits at the temporary file's place, the save never writes through it and the
// settings file is readable by its owner only.
TEST_F(SettingsTest, TemporaryFileIsCreatedAfreshWithoutFollowingLinks) {
  struct Case {
    const char* name;
    // Puts an obstacle at the temporary file's path; the victim is a file outside the settings
    // folder that must keep its content.
    void (*plant)(const fs::path& temporary, const fs::path& victim);
    // Whether the save is expected to succeed despite the obstacle.
    bool saved;
  };
  const Case cases[] = {
  // Windows gives no symbolic links to a plain user (nor does wine).
#ifndef _WIN32
      {"symbolic link to a victim file",
       [](const fs::path& temporary, const fs::path& victim) { fs::create_symlink(victim, temporary); },
       true},
      {"dangling symbolic link",
       [](const fs::path& temporary, const fs::path& victim) {
         // The target does not exist, so a save that followed the link would create it; the check
         // for "absent" further down looks for exactly that.
         fs::create_symlink(victim.parent_path() / "absent", temporary);
       },
       true},
#endif
      {"existing file with mode 0666",
       [](const fs::path& temporary, const fs::path&) {
         std::ofstream(temporary) << "leftover";
         // If the leftover were reused, its wide permissions would pass to the settings file. The
         // mode check at the end fails in that case.
         fs::permissions(temporary, fs::perms(0666));
       },
       true},
      {"folder in its place",
       [](const fs::path& temporary, const fs::path&) { fs::create_directories(temporary / "inside"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New folders for each row, so an obstacle from one row cannot influence the next.
    TempDir config, elsewhere;
    const fs::path victim = elsewhere.path() / "victim.txt";
    elsewhere.write("victim.txt", "precious");
    c.plant(config.path() / SETTINGS_TEMP_FILE, victim);
    Settings changed;
    changed.auto_open = false;

    const Result<Settings> saved = save_through_writer(config.path(), changed);
    EXPECT_EQ(static_cast<bool>(saved), c.saved);
    EXPECT_EQ(elsewhere.read("victim.txt"), "precious");
    EXPECT_FALSE(fs::exists(elsewhere.path() / "absent"));
    if (c.saved) {
      EXPECT_FALSE(load_settings(config.path()).auto_open);
      // symlink_status looks at the entry itself. With status, a link that had been moved to the
      // settings file's place would pass as a regular file.
      const fs::file_status status = fs::symlink_status(config.path() / SETTINGS_FILE);
      EXPECT_EQ(status.type(), fs::file_type::regular);
#ifndef _WIN32
      // The mask leaves the nine access bits, which must be exactly read and write for the owner,
      // or 0600.
      EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
    }
  }
}

// An unusable file gives the defaults but is kept beside, so the next save loses nothing.
TEST_F(SettingsTest, UnusableFileIsKeptBesideAndLimitsApplyWhenLoading) {
  const std::string good_server =
      R"({"url":"https://a.example/","label":"A","last_ok":0,"last_latency_ms":0,"last_opened":0})";
  const struct {
    const char* name;
    std::string text;
    // Whether loading should move or copy the text to a separate file and fall back to the
    // defaults.
    bool kept_aside;
  } cases[] = {
      {"a label that is not UTF-8",
       std::string(R"({"version":1,"active":"","auto_open":true,"servers":[)") +
           R"({"url":"https://a.example/","label":"bad )" + "\xff" + R"(","last_ok":0,)" +
           R"("last_latency_ms":0,"last_opened":0}]})",
       true},
      {"larger than the limit", std::string(MAX_SETTINGS_BYTES + 1, ' '), true},
      {"not JSON", "{", true},
      {"usable", R"({"version":1,"active":"","auto_open":false,"servers":[)" + good_server + "]}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir config;
    config.write(SETTINGS_FILE, c.text);
    fs::path aside;
    const Settings loaded = load_settings(config.path(), &aside);
    // The path stays empty when the file was usable, so it doubles as the sign that something was
    // put aside.
    EXPECT_EQ(aside.empty(), !c.kept_aside);
    if (c.kept_aside) {
      // A folder that does not exist yields the plain defaults, which is what an unusable file
      // must yield too.
      EXPECT_EQ(loaded, load_settings(fs::path("/nonexistent")));
      EXPECT_EQ(aside.parent_path(), config.path());
      EXPECT_TRUE(aside.filename().string().starts_with("desktop-settings.json.bad-"));
      EXPECT_EQ(config.read(aside.filename().string()), c.text);
      ASSERT_TRUE(save_through_writer(config.path(), loaded));
      // Checked again after a save, since the kept text is worth something only if the next write
      // leaves it alone.
      EXPECT_EQ(config.read(aside.filename().string()), c.text);
    } else {
      EXPECT_FALSE(loaded.auto_open);
      // Loading a usable file must not rewrite it, not even to tidy its formatting.
      EXPECT_EQ(config.read(SETTINGS_FILE), c.text);
    }
  }

  // More servers than the limit and overlong labels are cut, not refused.
  std::string servers;
  for (int i = 0; i < 40; ++i) {
    // The comma goes before every entry but the first, which keeps the list valid JSON.
    servers += std::string(i ? "," : "") + R"({"url":"https://s)" + std::to_string(i) +
               R"(.example/","label":")" + std::string(500, 'l') +
               R"(","last_ok":0,"last_latency_ms":0,"last_opened":0})";
  }
  dir.write(SETTINGS_FILE,
            R"({"version":1,"active":"https://s20.example/","auto_open":true,"servers":[)" + servers + "]}");
  const Settings loaded = load_settings(dir.path());
  ASSERT_EQ(loaded.servers.size(), MAX_SERVERS);
  // The first servers in file order are the ones kept: s0 to s11 out of 40.
  EXPECT_EQ(loaded.servers.back().url, "https://s11.example/");
  for (const ServerProfile& p : loaded.servers) EXPECT_EQ(p.label, std::string(MAX_LABEL_CHARS, 'l'));
  EXPECT_EQ(loaded.active, "https://s0.example/");  // the active server was beyond the limit
}

TEST_F(SettingsTest, ChangePatternSavesRefusesAndPoisons) {
  LiveSettings live;
  // Neither of the two folders exists yet, so the first save also has to create the path.
  live.config_dir = dir.path() / "nested" / "cfg";

  Result<Settings> saved = change_settings(live, [](Settings& s) -> std::optional<std::string> {
    s.auto_open = false;
    return std::nullopt;
  });
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->auto_open);
  EXPECT_FALSE(load_settings(live.config_dir).auto_open);

  // The returned text comes back as the error, word for word, and the edit is discarded.
  Result<Settings> refused = change_settings(live, [](Settings& s) -> std::optional<std::string> {
    s.active = "ignored";  // a refusing edit must not be saved
    return "Serveur inconnu sur ce poste.";
  });
  EXPECT_EQ(refused.error(), "Serveur inconnu sur ce poste.");
  EXPECT_EQ(load_settings(live.config_dir).active, "");

  // A failed save undoes the change in memory and reports the message.
  fs::remove_all(live.config_dir);
  // Puts a plain file where the settings folder was, so it cannot be created again.
  std::ofstream(live.config_dir.parent_path() / "cfg") << "file in the way";
  Result<Settings> unsaved = change_settings(live, [](Settings& s) -> std::optional<std::string> {
    s.window.zoom = 1.5;
    return std::nullopt;
  });
  EXPECT_EQ(unsaved.error(), message::DIRECTORY_UNAVAILABLE);
  // Memory returns to the state before this change and not to the defaults: the zoom is 1.0 again,
  // but auto_open keeps the false saved earlier.
  EXPECT_EQ(settings_snapshot(live).window.zoom, 1.0);
  EXPECT_FALSE(settings_snapshot(live).auto_open);

  // A change that throws poisons the lock for good.
  Result<Settings> thrown = change_settings(
      live, [](Settings&) -> std::optional<std::string> { throw std::runtime_error("boom"); });
  // The exception does not leave change_settings; it arrives as an ordinary error.
  EXPECT_EQ(thrown.error(), message::UNAVAILABLE);
  // After the throw the value may be half edited, so a snapshot gives the defaults instead, even
  // though auto_open was false a moment ago.
  EXPECT_EQ(settings_snapshot(live), Settings{});
  Result<Settings> after = change_settings(live, [](Settings&) -> std::optional<std::string> {
    ADD_FAILURE() << "a poisoned lock must not run the change";
    return std::nullopt;
  });
  EXPECT_EQ(after.error(), message::UNAVAILABLE);
}

// Each part a failed change made goes back, unless another change touched that part since.
TEST(SettingsUndo, OnlyWhatTheFailedChangeMadeGoesBack) {
  Settings before;
  before.servers = {{"https://a.example/", "A", 0, 0, 0}, {"https://b.example/", "B", 0, 0, 0}};
  before.active = "https://a.example/";
  Settings selected = before;
  // The failed change under test touches the active address only; the servers and the window are
  // the same before and after it.
  selected.active = "https://b.example/";
  const struct {
    const char* name;
    // Takes its argument by value, so each row edits its own copy of the settings.
    Settings (*since)(Settings);  // what happened to the live settings after the change
    Settings expected;
  } cases[] = {
      {"nothing since", [](Settings s) { return s; }, before},
      {"zoom changed since: the zoom stays",
       [](Settings s) {
         s.window.zoom = 1.5;
         return s;
       },
       [&] {
         Settings e = before;
         e.window.zoom = 1.5;
         return e;
       }()},
      {"the same part changed again since: it stays",
       [](Settings s) {
         s.active = "https://a.example/";
         s.servers.pop_back();
         return s;
       },
       [&] {
         Settings e = before;
         e.servers.pop_back();
         return e;
       }()},
  };
  for (const auto& c : cases) {
    // The arguments are the live settings now, those before the failed change and those right
    // after it. In the zoom row the active address still equals the failed value, so it goes back
    // to a.example, while the zoom of 1.5 was not part of that change and stays.
    EXPECT_EQ(undo_change(c.since(selected), before, selected), c.expected) << c.name;
  }
}

// Coalesced changes give one write for many; equal bytes give none; what was asked for ends on disk.
TEST_F(SettingsTest, CoalescedChangesWriteOnceAndEqualBytesWriteNothing) {
  LiveSettings live;
  live.config_dir = dir.path();
  live.coalesce = std::chrono::hours(1);  // nothing is written before the flush
  for (int i = 0; i < 20; ++i) {
    change_settings(
        live, Save::Soon,
        [&](Settings& s) -> std::optional<std::string> {
          // Runs twice through 1.0 to 1.9. The last round has i = 19, which gives 1.0 + 9 / 10.0 =
          // 1.9, the value expected on disk.
          s.window.zoom = 1.0 + (i % 10) / 10.0;
          return std::nullopt;
        },
        nullptr);
  }
  EXPECT_FALSE(fs::exists(dir.path() / SETTINGS_FILE));
  // Writes what is pending at once, without waiting for the hour to pass.
  flush_settings(live);
  EXPECT_EQ(files_written(live), 1u);
  EXPECT_EQ(load_settings(dir.path()).window.zoom, 1.9);

  // A change back and forth, and a flush with nothing pending, write nothing more.
  for (const double zoom : {1.2, 1.9}) {
    change_settings(
        live, Save::Soon,
        [&](Settings& s) -> std::optional<std::string> {
          // Ends on 1.9, which is already on disk, so the text to write equals the file and the
          // count stays at 1.
          s.window.zoom = zoom;
          return std::nullopt;
        },
        nullptr);
  }
  flush_settings(live);
  flush_settings(live);
  EXPECT_EQ(files_written(live), 1u);

  // A durable change does not wait for the coalescing delay and takes the pending zoom along.
  change_settings(
      live, Save::Soon,
      [](Settings& s) -> std::optional<std::string> {
        // Left pending on purpose, so that the durable change below has something to take along.
        s.window.zoom = 0.7;
        return std::nullopt;
      },
      nullptr);
  ASSERT_TRUE(change_settings(live, [](Settings& s) -> std::optional<std::string> {
    s.auto_open = false;
    return std::nullopt;
  }));
  const Settings on_disk = load_settings(dir.path());
  EXPECT_FALSE(on_disk.auto_open);
  EXPECT_EQ(on_disk.window.zoom, 0.7);
  // One write more than before: the pending zoom and auto_open went out together.
  EXPECT_EQ(files_written(live), 2u);
}

// A failed write undoes the durable change that asked for it, keeps the coalesced ones in memory
// and writes them once the disk takes them again.
TEST_F(SettingsTest, FailedWriteUndoesTheDurableChangeAndKeepsTheCoalescedOnes) {
  LiveSettings live;
  live.config_dir = dir.path() / "cfg";
  live.coalesce = std::chrono::hours(1);
  // A plain file at the folder's path makes each write fail until it is removed.
  std::ofstream(dir.path() / "cfg") << "a file where the folder should be";
  change_settings(
      live, Save::Soon,
      [](Settings& s) -> std::optional<std::string> {
        s.window.zoom = 1.5;
        return std::nullopt;
      },
      nullptr);
  // The write this asks for would carry the pending zoom as well, so both changes are affected
  // when it fails.
  Result<Settings> saved = change_settings(live, [](Settings& s) -> std::optional<std::string> {
    s.auto_open = false;
    return std::nullopt;
  });
  EXPECT_EQ(saved.error(), message::DIRECTORY_UNAVAILABLE);
  // The caller was told that the change failed, so memory must not keep it. The coalesced zoom
  // reported no failure to anyone and therefore stays.
  EXPECT_TRUE(settings_snapshot(live).auto_open);
  EXPECT_EQ(settings_snapshot(live).window.zoom, 1.5);

  fs::remove(dir.path() / "cfg");
  // The zoom must still count as pending after the failed attempt, or this flush would have
  // nothing to write.
  flush_settings(live);
  EXPECT_EQ(load_settings(live.config_dir).window.zoom, 1.5);
}

// Another program's version of the file is never overwritten blindly: it is kept beside, and said once.
TEST_F(SettingsTest, FileChangedByAnotherProgramIsKeptBesideBeforeTheSave) {
  dir.write(SETTINGS_FILE, R"({"servers": [{"url": "https://a.example/"}]})");
  LiveSettings live;
  live.config_dir = dir.path();
  // The third argument records the file as it was read. The writer relies on it to tell its own
  // version from one written by someone else.
  live.value = load_settings(dir.path(), nullptr, &live.file);
  const auto save_auto_open = [&](bool value) {
    return change_settings(live, [&](Settings& s) -> std::optional<std::string> {
      s.auto_open = value;
      return std::nullopt;
    });
  };

  ASSERT_TRUE(save_auto_open(false));  // the file is as this program read it: replaced, nothing kept
  EXPECT_EQ(take_changed_copy(live), "");

  const std::string theirs = R"({"servers": [{"url": "https://theirs.example/"}]})";
  dir.write(SETTINGS_FILE, theirs);
  // The foreign edit does not block the save; it only causes a copy to be made first.
  ASSERT_TRUE(save_auto_open(true));
  const std::string copy = take_changed_copy(live);
  EXPECT_TRUE(copy.starts_with("desktop-settings.json.changed-")) << copy;
  // The returned name is relative to the settings folder, and the copy holds the other program's
  // bytes unchanged.
  EXPECT_EQ(dir.read(copy), theirs);
  EXPECT_EQ(take_changed_copy(live), "");  // said once
  // The two versions are not merged: the servers held in memory replace the foreign ones.
  EXPECT_EQ(load_settings(dir.path()).servers.front().url, "https://a.example/");

  ASSERT_TRUE(save_auto_open(false));  // the program's own file again: nothing more kept
  EXPECT_EQ(take_changed_copy(live), "");
  // Counts the copies on disk, because a second one could exist without having been reported.
  std::size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    kept += entry.path().filename().string().find(".changed-") != std::string::npos;
  EXPECT_EQ(kept, 1u);
}

#ifdef _WIN32
TEST_F(SettingsTest, ConfigDirIsInTheRoamingApplicationData) {
  const std::optional<fs::path> config = resolve_config_dir();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->filename(), "org.ombe.vesk.desktop");
  EXPECT_EQ(config->parent_path().filename(), "Roaming");
  EXPECT_EQ(config->parent_path().parent_path().filename(), "AppData");
}
#else
TEST_F(SettingsTest, ConfigDirFollowsXdgConfigHome) {
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(resolve_config_dir(), dir.path() / "org.ombe.vesk.desktop");
  // A relative path in this variable is ignored, as the XDG rules require, and the folder falls
  // back to .config under HOME.
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(resolve_config_dir(), fs::path("/home/someone/.config/org.ombe.vesk.desktop"));
}
#endif

// The killed writer is a forked child: POSIX systems only.
#ifndef _WIN32
// A process killed at any point while saving never leaves a file that fails to load as
// one complete state, earlier or later.
TEST_F(SettingsTest, SaveSurvivesAKillAtAnyPoint) {
  // Builds a whole state from one number, so any mixture of two states can be recognized. For n =
  // 7 there are 3 servers with labels of 0, 200 and 400 characters, last_ok is 7 and the width is
  // 867.
  const auto state = [](std::uint64_t n) {
    Settings s;
    for (std::uint64_t i = 0; i < 1 + n % 5; ++i) {
      s.servers.push_back(
          {"https://s" + std::to_string(i) + ".example/", std::string(200 * i, 'x'), n, i, 0});
    }
    s.active = s.servers.front().url;
    s.window.width = 860.0 + static_cast<double>(n);
    return s;
  };
  // Gives the first round a complete file to find, even if the child is killed before it saves
  // anything.
  ASSERT_TRUE(save_through_writer(dir.path(), state(0)));
  // A fixed seed repeats the same delays on each run, although where the child stands when killed
  // still depends on scheduling.
  std::mt19937 random(12345);
  for (int round = 0; round < 60; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child never leaves the loop below, so it cannot return into the test and delete the
    // folder it shares with the parent.
    if (child == 0) {
      // One run of the program, its writer saving state after state.
      LiveSettings live;
      // Created after the fork because a child process inherits only the calling thread; a writer
      // thread started earlier would be missing here.
      live.config_dir = dir.path();
      live.value = load_settings(dir.path(), nullptr, &live.file);
      for (std::uint64_t n = 1;; ++n) {
        (void)change_settings(live, [&](Settings& s) -> std::optional<std::string> {
          s = state(n);
          return std::nullopt;
        });
      }
    }
    // Waits between 0 and 19999 microseconds, so that the kills land at different stages of
    // starting, loading and saving.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    kill(child, SIGKILL);
    // Besides clearing the dead process, this makes sure that it has stopped writing before the
    // file is read.
    waitpid(child, nullptr, 0);

    // Uses parse_settings because load_settings would turn a damaged file into defaults and hide
    // the damage.
    Result<Settings> on_disk = parse_settings(dir.read(SETTINGS_FILE));
    ASSERT_TRUE(on_disk) << "round " << round << ": " << on_disk.error();
    // Recovers the number from the width, for example 867 gives 7. The full state is then rebuilt
    // and compared, so each field must belong to the same save.
    const auto n = static_cast<std::uint64_t>(on_disk->window.width - 860.0);
    EXPECT_EQ(on_disk.value(), state(n)) << "round " << round;
  }
}

#endif

}  // namespace
}  // namespace vesk::settings
