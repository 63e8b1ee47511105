/*
 * Checks the life of the settings window and the storing of the platform window's size. A
 * recording platform keeps windows, calls and timers in memory, so the tests trigger closes and
 * delays themselves and then look at the log or at the settings file. The two windows depend on
 * each other: closing the settings window hides it while the platform window is open, and closing
 * the platform window shows it again. A hidden settings page may be released after a delay, and
 * then has to be loaded before it is of use.
 */
#include "shell/windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "fakes/recording_platform.h"
#include "fakes/temp_dir.h"

namespace vesk::shell {
namespace {

using testing::RecordingPlatform;

// Member order matters: state is built from platform and the folder's path, so both have to exist
// before it and outlive it.
class WindowsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  RecordingPlatform platform;
  AppState state{platform, dir.path(), settings::Settings{}};

  void open_platform_window(bool maximized = false) {
    platform::WindowOptions options;
    options.label = "main";
    options.address = "https://ombe.example.org/vesk/";
    options.maximized = maximized;
    platform::WindowHooks hooks;
    // The returned value answers the close request, which is why request_close("main") reports
    // whether the window may go.
    hooks.close_requested = [this] { return save_window_state(state); };
    ASSERT_TRUE(platform.create_window(options, std::move(hooks)));
  }

  void run_timers() {
    // The list is swapped for an empty one before any callback runs. A callback that sets a new
    // timer then adds to the new list, which leaves this loop undisturbed and waits for the next
    // call.
    for (auto& timer : std::exchange(platform.timers, {})) timer.second();
  }
};

TEST_F(WindowsTest, SettingsWindowShowsTheLocalPageWithItsFixedGeometry) {
  ASSERT_TRUE(build_settings_window(state));
  const platform::WindowOptions& options = platform.window("settings").options;
  EXPECT_EQ(options.title, "Vesk");
  EXPECT_EQ(options.address, "/index.html");
  EXPECT_TRUE(options.local_content);
  EXPECT_EQ(options.width, 980);
  EXPECT_EQ(options.height, 680);
  EXPECT_EQ(options.min_width, 420);
  EXPECT_EQ(options.min_height, 560);
  EXPECT_FALSE(options.maximized);
  EXPECT_TRUE(options.document_start_script.empty());

  platform.failing.insert("create settings");
  // Removes the window built above, so the second build reaches the failing creation with no
  // settings window present.
  platform.windows.clear();
  EXPECT_FALSE(build_settings_window(state));
}

TEST_F(WindowsTest, ClosingTheSettingsWindowOnlyHidesItWhileThePlatformIsOpen) {
  ASSERT_TRUE(build_settings_window(state));
  open_platform_window();
  // False refuses the close: the window stays alive, out of sight.
  EXPECT_FALSE(platform.request_close("settings"));
  EXPECT_FALSE(platform.window("settings").visible);

  // Hidden a while, its page is let go; closing the platform window loads it again, then shows it.
  EXPECT_FALSE(platform.window("settings").released);
  // Runs the release set up by the hide. Until it fires, the page is still loaded.
  run_timers();
  EXPECT_TRUE(platform.window("settings").released);
  platform.log.clear();
  EXPECT_TRUE(platform.request_close("main"));
  EXPECT_FALSE(platform.window("settings").released);
  EXPECT_TRUE(platform.window("settings").visible);
  EXPECT_TRUE(platform.window("settings").focused);
  // The load has to be the first call, ahead of showing the window. The fragment tells the page
  // why it is back, so no script is sent to a page that is still loading.
  EXPECT_EQ(platform.log.front(), "navigate settings vesk://localhost/index.html#retour");
  EXPECT_TRUE(platform.window("settings").scripts.empty());

  // With the platform window gone, the same request is now granted, and no window is left.
  EXPECT_TRUE(platform.request_close("settings"));
  EXPECT_TRUE(platform.windows.empty());
}

TEST_F(WindowsTest, PlatformWindowSizeIsStoredInLogicalPixels) {
  open_platform_window();
  // The stored size is the physical one divided by the scale: 1800 / 1.5 = 1200 and 1200 / 1.5 =
  // 800. Stored undivided, the window would grow by half at each restart.
  platform.window("main").scale = 1.5;
  platform.window("main").physical = {1800, 1200};
  ASSERT_TRUE(platform.request_close("main"));
  settings::flush_settings(state.settings);
  const settings::Settings saved = settings::load_settings(dir.path());
  EXPECT_EQ(saved.window.width, 1200.0);
  EXPECT_EQ(saved.window.height, 800.0);
  EXPECT_FALSE(saved.window.maximized);
}

TEST_F(WindowsTest, MaximizedWindowKeepsItsEarlierSize) {
  state.settings.value.window.width = 1300;
  state.settings.value.window.height = 900;
  open_platform_window(/*maximized=*/true);
  // The size of the maximized window must not be stored, or leaving the maximized state after a
  // restart would give a window as large as the screen.
  platform.window("main").physical = {2560, 1400};
  ASSERT_TRUE(platform.request_close("main"));
  settings::flush_settings(state.settings);
  const settings::Settings saved = settings::load_settings(dir.path());
  EXPECT_TRUE(saved.window.maximized);
  EXPECT_EQ(saved.window.width, 1300.0);
  EXPECT_EQ(saved.window.height, 900.0);
}

// Quitting closes the windows without a close request.
TEST_F(WindowsTest, QuittingKeepsTheOpenWindowsStateAndLeavesTheStoredOneWithoutIt) {
  state.settings.value.window.maximized = true;
  remember_window_state(state);  // no platform window: what was stored stays
  EXPECT_TRUE(state.settings.value.window.maximized);

  // Opened unmaximized, so the true stored above has to be overwritten with the window's real
  // state.
  open_platform_window();
  platform.window("main").physical = {1200, 800};
  remember_window_state(state);
  settings::flush_settings(state.settings);
  const settings::Settings saved = settings::load_settings(dir.path());
  EXPECT_FALSE(saved.window.maximized);
  EXPECT_EQ(saved.window.width, 1200.0);
  EXPECT_EQ(saved.window.height, 800.0);
}

TEST_F(WindowsTest, FailedQueriesFallBackAndTheWindowStillCloses) {
  ASSERT_TRUE(build_settings_window(state));
  open_platform_window();
  platform.window("main").physical = {1000, 700};
  // With no query answering there is nothing to store, but close must still be granted and the
  // settings window shown; otherwise the user could not leave the window.
  platform.failing = {"is_maximized main", "scale_factor main", "inner_size_physical main"};
  state.settings.poisoned = true;  // the save fails too
  EXPECT_TRUE(platform.request_close("main"));
  EXPECT_TRUE(platform.window("settings").visible);
  settings::flush_settings(state.settings);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / settings::SETTINGS_FILE));

  state.settings.poisoned = false;
  // The first platform window was closed above, so this is a new one. Size and maximized state can
  // be read this time, and 1000 / 1.0 stays 1000.
  open_platform_window();
  platform.window("main").physical = {1000, 700};
  platform.failing = {"scale_factor main"};  // taken as 1.0
  EXPECT_TRUE(platform.request_close("main"));
  settings::flush_settings(state.settings);
  EXPECT_EQ(settings::load_settings(dir.path()).window.width, 1000.0);
}

// Stricter than module windows: even about:blank is refused. The install route needs the run's
// token to queue a task, and is refused as a page with or without it. With a slash added it is
// just another local path, hence allowed.
TEST_F(WindowsTest, SettingsNavigationStaysOnTheLocalOrigin) {
  const std::string route = update::install_route();
  const struct {
    std::string address;
    platform::Decision decision;
    bool installs;
  } cases[] = {
      {"vesk://localhost/index.html", platform::Decision::Allow, false},
      {"vesk://localhost/index.html#drawer", platform::Decision::Allow, false},
      {"https://ombe.example.org/vesk/", platform::Decision::Refuse, false},
      {"vesk://elsewhere/index.html", platform::Decision::Refuse, false},
      {"file:///etc/passwd", platform::Decision::Refuse, false},
      {"about:blank", platform::Decision::Refuse, false},
      {"vesk://localhost" + route, platform::Decision::Refuse, true},
      {"https://evil.example" + route, platform::Decision::Refuse, true},
      {"vesk://localhost/__ombe_update__/install", platform::Decision::Refuse, false},
      {"vesk://localhost/__ombe_update__/install/", platform::Decision::Allow, false},
  };
  for (const auto& c : cases) {
    // Emptied for each row, so the count below belongs to that row's address.
    platform.tasks.clear();
    EXPECT_EQ(decide_settings_navigation(state, c.address), c.decision) << c.address;
    EXPECT_EQ(platform.tasks.size(), c.installs ? 1u : 0u) << c.address;
  }
}

TEST_F(WindowsTest, ShowSettingsWindowIgnoresFailuresAndAMissingWindow) {
  show_settings_window(state, true);  // no window: nothing at all
  EXPECT_TRUE(platform.log.empty());

  ASSERT_TRUE(build_settings_window(state));
  platform.window("settings").visible = false;
  // The calls on either side of showing the window fail, yet it must still be shown and still get
  // its script.
  platform.failing = {"unminimize settings", "focus settings"};
  show_settings_window(state, true);
  EXPECT_TRUE(platform.window("settings").visible);
  EXPECT_EQ(platform.window("settings").scripts,
            std::vector<std::string>{std::string(SERVER_SETTINGS_SCRIPT)});
}

TEST_F(WindowsTest, AReleasedSettingsPageComesBackWhereTheUserAskedToGo) {
  ASSERT_TRUE(build_settings_window(state));
  open_platform_window();
  // An old fragment, to show that the reload replaces it instead of going back to it.
  platform.window("settings").address = "vesk://localhost/index.html#old";

  // Hidden twice, let go once, after the last hide; shown for the servers, loaded with the
  // drawer's fragment.
  hide_settings_window(state);
  hide_settings_window(state);
  ASSERT_EQ(platform.timers.size(), 2u);
  // Run in reverse, so the timer of the first hide fires when the page is already gone; it must
  // not release it a second time.
  platform.timers.back().second();
  EXPECT_TRUE(platform.window("settings").released);
  platform.timers.front().second();
  EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "release_page settings"), 1);
  // The callbacks were called in place and are still listed; left there, run_timers would run them
  // again further down.
  platform.timers.clear();
  show_settings_window(state, true);
  // The servers were asked for, so the fragment differs from the "#retour" used when the platform
  // window closes.
  EXPECT_EQ(platform.window("settings").address, "vesk://localhost/index.html#serveurs");
  EXPECT_TRUE(platform.window("settings").scripts.empty());

  // Once back, showing it again only runs the script; a release due for a window shown meanwhile
  // is dropped.
  show_settings_window(state, false);
  EXPECT_EQ(platform.window("settings").scripts, std::vector<std::string>{std::string(REFRESH_SCRIPT)});
  hide_settings_window(state);
  show_settings_window(state, false);
  run_timers();
  EXPECT_FALSE(platform.window("settings").released);

  // An engine that keeps the page keeps it live: shown again, it is refreshed, not reloaded.
  platform.failing.insert("release_page settings");
  hide_settings_window(state);
  run_timers();
  platform.log.clear();
  show_settings_window(state, true);
  EXPECT_EQ(std::count_if(platform.log.begin(), platform.log.end(),
                          [](const std::string& line) { return line.starts_with("navigate"); }),
            0);
  EXPECT_EQ(platform.window("settings").scripts.back(), SERVER_SETTINGS_SCRIPT);
}

// A popup label is the prefix "popup-" with at least one character after it. That character need
// not be a digit, and letter case counts.
TEST(ModuleWindowLabels, MainAndNumberedPopupsOnly) {
  EXPECT_TRUE(is_module_window("main"));
  EXPECT_TRUE(is_module_window("popup-1"));
  EXPECT_TRUE(is_module_window("popup-x"));
  EXPECT_FALSE(is_module_window("popup-"));
  EXPECT_FALSE(is_module_window("settings"));
  EXPECT_FALSE(is_module_window("Main"));
}

}  // namespace
}  // namespace vesk::shell
