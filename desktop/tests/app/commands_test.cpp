#include "app/commands.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>
#include <random>

#include "fakes/app_fixture.h"
#include "fakes/command_calls.h"
#include "shell/windows.h"

namespace vesk::commands {
namespace {

using json = nlohmann::ordered_json;

class CommandsTest : public testing::AppFixture {
 protected:
  // Calls a command from a window and returns "ok <json>" or "error <text>".
  std::string call(std::string name, json args = json::object(), std::string label = "settings") {
    return testing::call_command(state, platform, name, args, label);
  }
  json ok(std::string name, json args = json::object()) { return testing::command_result(call(name, args)); }
  void save_servers(std::vector<std::string> urls) {
    state.settings.value.servers.clear();
    for (auto& url : urls) state.settings.value.servers.push_back({url, "", 0, 0, 0});
    state.settings.value.active = urls.empty() ? "" : urls.front();
  }
};

TEST_F(CommandsTest, GuardRefusesEveryOtherWindowAndOrigin) {
  platform::WindowOptions main;
  main.label = "main";
  main.address = "https://ombe.example.org/vesk/";
  ASSERT_TRUE(platform.create_window(main, {}));
  for (const char* name : {"desktop_state", "module_info", "app_version", "set_auto_open", "select_server"}) {
    json args = {{"enabled", true}, {"url", "x"}};
    EXPECT_EQ(call(name, args, "main"), "error Commande réservée aux réglages locaux.") << name;
  }
  // A remote page shown in the settings window is refused too.
  platform.window("settings").address = "https://ombe.example.org/vesk/";
  EXPECT_EQ(call("desktop_state"), "error Commande réservée aux réglages locaux.");
  platform.failing.insert("current_address settings");
  EXPECT_EQ(call("desktop_state"), "error Fenêtre locale indisponible.");
  EXPECT_EQ(call("desktop_state", {}, "nowhere"), "error Fenêtre locale indisponible.");
}

TEST_F(CommandsTest, PageDelaysAreTheProductValuesWithoutAutomation) {
  EXPECT_EQ(call("page_delays"), R"(ok {"retry_first_ms":15000,"retry_max_ms":60000,"remove_disarm_ms":3000})");
  EXPECT_EQ(call("page_delays", {}, "main"), "error Fenêtre locale indisponible.");
}

TEST_F(CommandsTest, ArgumentErrorsComeBeforeTheGuard) {
  EXPECT_EQ(call("set_auto_open", {{"enabled", "yes"}}, "main"),
            "error Argument « enabled » manquant ou invalide.");
  EXPECT_EQ(call("select_server", json::object()), "error Argument « url » manquant ou invalide.");
  EXPECT_EQ(call("open_platform", {{"target", 3}}), "error Argument « target » manquant ou invalide.");
  EXPECT_EQ(call("nonexistent"), "error Commande inconnue : nonexistent");
}

TEST_F(CommandsTest, DesktopStateAndModuleInfoHaveTheirKeysInOrder) {
#ifdef _WIN32
  const std::string os = "Windows";
#else
  const std::string os = "Linux";
#endif
  EXPECT_EQ(call("desktop_state"),
            R"(ok {"active":"","auto_open":true,"servers":[],"version":"0.1.0","os":")" + os +
                R"(","platform_open":false})");
  save_servers({"https://a.example/"});
  state.settings.value.servers[0].label = "Siège";
  EXPECT_EQ(ok("desktop_state")["servers"].dump(),
            R"([{"url":"https://a.example/","label":"Siège","last_ok":0,"last_latency_ms":0,"last_opened":0}])");

  // An unusable settings file kept beside is named in the next state only.
  state.settings_kept_aside = "desktop-settings.json.bad-1700000000";
  EXPECT_EQ(ok("desktop_state")["settings_kept_aside"], "desktop-settings.json.bad-1700000000");
  EXPECT_FALSE(ok("desktop_state").contains("settings_kept_aside"));

  const json info = ok("module_info");
  EXPECT_EQ(info.dump().substr(0, 54), R"({"name":"Vesk","start":"/vesk/","pages":[["home","Accu)");
  EXPECT_EQ(info["pages"].size(), 13u);
  EXPECT_EQ(info["pages"][12], json({"trash", "Corbeille"}));
  EXPECT_TRUE(info.contains("open_server"));
  EXPECT_EQ(ok("app_version"), "0.3.0");
}

TEST_F(CommandsTest, SelectServerNormalizesAndRefusesUnknownServers) {
  save_servers({"https://a.example/", "https://b.example:8443/"});
  EXPECT_EQ(ok("select_server", {{"url", "B.example:8443"}})["active"], "https://b.example:8443/");
  EXPECT_EQ(settings::load_settings(dir.path()).active, "https://b.example:8443/");
  EXPECT_EQ(call("select_server", {{"url", "c.example"}}), "error Serveur inconnu sur ce poste.");
  EXPECT_EQ(call("select_server", {{"url", "http://a.example"}}),
            "error Utilisez une adresse HTTPS sans identifiant, paramètre ni fragment.");
  EXPECT_EQ(state.settings.value.active, "https://b.example:8443/");
}

TEST_F(CommandsTest, RemovingTheActiveServerActivatesTheNextOne) {
  save_servers({"https://a.example/", "https://b.example/", "https://c.example/"});
  json reply = ok("remove_server", {{"url", "a.example"}});
  EXPECT_EQ(reply["active"], "https://b.example/");
  EXPECT_EQ(reply["servers"].size(), 2u);
  // Not saved: nothing removed, still saved and answered.
  reply = ok("remove_server", {{"url", "not a url at all"}});
  EXPECT_EQ(reply["servers"].size(), 2u);
  ok("remove_server", {{"url", "https://b.example/"}});
  reply = ok("remove_server", {{"url", "https://c.example/"}});
  EXPECT_EQ(reply["active"], "");
  EXPECT_TRUE(settings::load_settings(dir.path()).servers.empty());
}

TEST_F(CommandsTest, SettingChangesFailWithTheLockOrSaveMessage) {
  namespace fs = std::filesystem;
  EXPECT_EQ(ok("set_auto_open", {{"enabled", false}})["auto_open"], false);
  EXPECT_FALSE(settings::load_settings(dir.path()).auto_open);

  // A save that fails is reported, and the state shown next is the one on disk.
  save_servers({"https://a.example/", "https://b.example/"});
  ASSERT_TRUE(ok("set_auto_open", {{"enabled", false}}).is_object());
  const std::string on_disk = call("desktop_state");
  fs::create_directory(dir.path() / settings::SETTINGS_TEMP_FILE);  // the temporary file cannot be made
  const struct {
    const char* name;
    json args;
  } failing[] = {{"set_auto_open", {{"enabled", true}}},
                 {"select_server", {{"url", "https://b.example/"}}},
                 {"remove_server", {{"url", "https://a.example/"}}}};
  for (const auto& command : failing) {
    EXPECT_EQ(call(command.name, command.args), "error Configuration non enregistrable.") << command.name;
    EXPECT_EQ(call("desktop_state"), on_disk) << command.name;
  }
  fs::remove(dir.path() / settings::SETTINGS_TEMP_FILE);
  EXPECT_EQ(settings::load_settings(dir.path()), settings::settings_snapshot(state.settings));

  state.settings.poisoned = true;
  EXPECT_EQ(call("set_auto_open", {{"enabled", true}}), "error Réglages indisponibles.");
  // Copies from a poisoned lock show the defaults instead of failing.
  EXPECT_EQ(ok("desktop_state")["servers"].size(), 0u);
}

// The killed writer is a forked child: POSIX systems only.
#ifndef _WIN32
// A process killed right after a command's reply still has that command's change on disk. The
// child answers a run of commands, each telling the parent its reply, and waits; the parent kills
// it after a random number of replies.
TEST_F(CommandsTest, AChangeRepliedIsOnDiskWhenTheProcessIsKilledRightAfter) {
  const std::vector<std::string> urls = {"https://a.example/", "https://b.example/", "https://c.example/"};
  std::mt19937 random(2024);
  for (int round = 0; round < 25; ++round) {
    settings::Settings initial;
    for (const std::string& url : urls) initial.servers.push_back({url, "", 0, 0, 0});
    initial.active = urls[0];
    dir.write(settings::SETTINGS_FILE, settings::serialize_settings(initial).value());
    int replies[2], resume[2];
    ASSERT_EQ(pipe(replies), 0);
    ASSERT_EQ(pipe(resume), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A program of its own, as a real start would make it.
      testing::RecordingPlatform own_platform;
      settings::FileSeen seen;
      settings::Settings loaded = settings::load_settings(dir.path(), nullptr, &seen);
      shell::AppState own{own_platform, dir.path(), std::move(loaded), std::move(seen)};
      if (!shell::build_settings_window(own)) _exit(1);
      for (unsigned n = 1;; ++n) {
        // Each reply changes the state: the active server turns, the switch flips.
        const auto run = [&](const char* name, json args) {
          return testing::call_command(own, own_platform, name, args);
        };
        const std::string answer = n % 2 ? run("select_server", {{"url", urls[n % 3]}})
                                         : run("set_auto_open", {{"enabled", n % 4 == 0}});
        if (!answer.starts_with("ok") || write(replies[1], &n, sizeof n) != sizeof n) _exit(1);
        char go = 0;
        if (read(resume[0], &go, 1) != 1) _exit(1);
      }
    }
    close(replies[1]);  // a child that dies makes the reads below end instead of waiting
    close(resume[0]);
    const unsigned last = 1 + random() % 5;
    unsigned n = 0;
    for (unsigned seen = 0; seen < last; ++seen) {
      ASSERT_EQ(read(replies[0], &n, sizeof n), static_cast<ssize_t>(sizeof n));
      if (seen + 1 < last) {
        ASSERT_EQ(write(resume[1], "g", 1), 1);
      }
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(replies[0]);
    close(resume[1]);

    const settings::Settings on_disk = settings::load_settings(dir.path());
    const unsigned select = n % 2 ? n : n - 1, flip = n % 2 ? n - 1 : n;  // the last of each kind
    EXPECT_EQ(on_disk.active, urls[select % 3]) << "round " << round << ", reply " << n;
    EXPECT_EQ(on_disk.auto_open, flip == 0 ? true : flip % 4 == 0) << "round " << round << ", reply " << n;
  }
}

#endif

}  // namespace
}  // namespace vesk::commands
