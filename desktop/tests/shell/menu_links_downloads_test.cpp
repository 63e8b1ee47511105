/*
 * Checks what the desktop shell does on menu events, zoom, deep links, second launches and
 * downloads. Tests call the shell's handlers with a state tied to a recording platform, then read
 * back what reached it: scripts, addresses, log lines, notifications. Files are real but live in a
 * temporary folder. Many tests are one long sequence in which later steps rely on windows,
 * reserved names and alert counts left by earlier ones, so adding or moving a step changes what
 * the following lines must expect.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "fakes/recording_platform.h"
#include "fakes/temp_dir.h"
#include "shell/deep_links.h"
#include "shell/downloads.h"
#include "shell/menu.h"
#include "shell/module_window.h"
#include "shell/page_scripts.h"
#include "shell/windows.h"
#include "shell/zoom.h"
#include "util/delays.h"

namespace vesk::shell {
namespace {

// `state` is built from `platform` and `dir`, so it must stay declared after them: members are
// constructed in this order and destroyed in reverse.
class ShellTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::RecordingPlatform platform;
  AppState state{platform, dir.path() / "config", settings::Settings{}};

  // The settings window exists from the start because handlers fall back to it when no server is
  // set or a link is refused.
  void SetUp() override { ASSERT_TRUE(build_settings_window(state)); }
  // Changes the settings in memory without going through the code that saves them. Tests call it
  // after the steps that check behaviour without a server.
  void with_server() {
    state.settings.value.servers = {{"https://ombe.example.org/", "", 0, 0, 0}};
    state.settings.value.active = "https://ombe.example.org/";
  }
#ifndef _WIN32
  // A Downloads folder named as a French desktop names it, in the XDG user folders.
  std::filesystem::path downloads_folder() {
    const std::filesystem::path downloads = dir.path() / "Téléchargements";
    std::filesystem::create_directories(downloads);
    std::filesystem::create_directories(dir.path() / "xdg");
    dir.write("xdg/user-dirs.dirs", "# comment\nXDG_DOWNLOAD_DIR=\"" + downloads.string() + "\"\n");
    // Points the folder lookup at the temporary folder, so that downloads do not land in the real
    // user's folder.
    setenv("XDG_CONFIG_HOME", (dir.path() / "xdg").c_str(), 1);
    return downloads;
  }
#endif
  // Keeps the order in which the scripts were sent, so tests can index the result: the first
  // element is the earliest alert.
  std::vector<std::string> alerts(std::string_view label) {
    std::vector<std::string> found;
    for (const std::string& script : platform.window(label).scripts) {
      if (script.starts_with("window.OMBEAlerts")) found.push_back(script);
    }
    return found;
  }
};

TEST(Zoom, TenthsBoundsAndReset) {
  double zoom = 1.0;
  // The comparisons are exact, so each step must be rounded to a tenth. Plain addition would
  // drift: 1.1 + 0.1 gives 1.2000000000000002 in doubles.
  for (int i = 0; i < 10; ++i) zoom = next_zoom(zoom, true, ZOOM_STEP);
  EXPECT_EQ(zoom, 2.0);
  // The bounds are 2.0 and 0.5; a step beyond either leaves the value where it is.
  EXPECT_EQ(next_zoom(2.0, true, ZOOM_STEP), 2.0);
  EXPECT_EQ(next_zoom(1.0, true, -ZOOM_STEP), 0.9);
  EXPECT_EQ(next_zoom(0.5, true, -ZOOM_STEP), 0.5);
  EXPECT_EQ(next_zoom(1.25, true, 0), 1.3);  // halves away from zero
  // With `false` the result is 1.0, whatever the current zoom and step.
  EXPECT_EQ(next_zoom(1.7, false, 5), 1.0);
  zoom = 1.0;
  for (int i = 0; i < 3; ++i) zoom = next_zoom(zoom, true, -ZOOM_STEP);
  EXPECT_EQ(zoom, 0.7);
}

TEST(Menu, TreeAndIds) {
  const std::vector<platform::MenuItem> menu = build_app_menu();
  std::vector<std::string> titles;
  for (const auto& item : menu) titles.push_back(item.label);
  EXPECT_EQ(titles, (std::vector<std::string>{"Vesk", "Édition", "Espaces", "Réunions", "Cloud", "Affichage",
                                              "Fenêtre"}));
  std::vector<std::string> ids;
  for (const auto& group : menu) {
    for (const auto& item : group.children) {
      // Entries without an id are left out. The others are written as the id, then a space and the
      // shortcut if there is one: "print CmdOrCtrl+P", but "page:chats" alone.
      if (!item.id.empty()) ids.push_back(item.id + (item.accelerator.empty() ? "" : " " + item.accelerator));
    }
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"update",
                                           "server CmdOrCtrl+,",
                                           "print CmdOrCtrl+P",
                                           "find CmdOrCtrl+F",
                                           "page:home CmdOrCtrl+Shift+H",
                                           "page:chats",
                                           "page:activity",
                                           "page:exchanges",
                                           "full",
                                           "reload CmdOrCtrl+R",
                                           "page:meetings CmdOrCtrl+Shift+M",
                                           "page:rooms CmdOrCtrl+Shift+L",
                                           "page:join_code CmdOrCtrl+Shift+J",
                                           "page:meeting_rules",
                                           "page:files CmdOrCtrl+Shift+F",
                                           "page:recent",
                                           "page:shared CmdOrCtrl+Shift+P",
                                           "page:recordings",
                                           "page:trash",
                                           "zoom-in CmdOrCtrl+=",
                                           "zoom-out CmdOrCtrl+-",
                                           "zoom-reset CmdOrCtrl+0"}));
}

TEST_F(ShellTest, MenuEventsMatchIdsExactly) {
  handle_menu_event(state, "page:home");  // no server: the settings window comes back
  EXPECT_EQ(platform.window("settings").scripts.back(), REFRESH_SCRIPT);
  handle_menu_event(state, "full");
  // Without a server "full" goes to the settings window as well, so the two events have sent one
  // script each.
  EXPECT_EQ(platform.window("settings").scripts.size(), 2u);

  with_server();
  handle_menu_event(state, "page:meetings");
  // `options.address` is what the window was created with. The checks below read `address`, which
  // follows later navigation.
  EXPECT_EQ(platform.window("main").options.address,
            "https://ombe.example.org/vesk/?tab=meetings&ombe_app=team");
  handle_menu_event(state, "page:Meetings");
  handle_menu_event(state, "Page:home");
  handle_menu_event(state, "zoom-in ");
  // The three ids above differ from real ones by case or a trailing space. The window must still
  // show the meetings page; a loose match on "page:home" would have moved it to /vesk/.
  EXPECT_EQ(platform.window("main").address, "https://ombe.example.org/vesk/?tab=meetings&ombe_app=team");
  handle_menu_event(state, "page:home");
  EXPECT_EQ(platform.window("main").address, "https://ombe.example.org/vesk/");

  handle_menu_event(state, "full");
  EXPECT_EQ(platform.opened_externally, std::vector<std::string>{"https://ombe.example.org/dashboard/"});
  handle_menu_event(state, "server");
  EXPECT_EQ(platform.window("settings").scripts.back(), SERVER_SETTINGS_SCRIPT);
  handle_menu_event(state, "reload");
  EXPECT_EQ(platform.window("main").scripts.back(), RELOAD_SCRIPT);
  handle_menu_event(state, "update");
  EXPECT_EQ(platform.tasks.size(), 1u);
}

// Find and print act on the module window in front, else on the platform window, never on the
// settings page.
TEST_F(ShellTest, FindAndPrintGoToTheModuleWindowInFront) {
  // Clears the log first, so the result holds what this one event caused.
  const auto acted = [&](std::string_view id) {
    platform.log.clear();
    handle_menu_event(state, id);
    std::vector<std::string> lines;
    for (const std::string& line : platform.log) {
      if (line.starts_with("find ") || line.starts_with("print ")) lines.push_back(line);
    }
    return lines;
  };
  platform.window("settings").focused = true;
  EXPECT_TRUE(acted("find").empty());

  with_server();
  ASSERT_TRUE(open_module_page(state, "/vesk/"));
  open_popup_window(state, "https://ombe.example.org/cloud/",
                    url::parse("https://ombe.example.org/")->origin(), "main");
  // Comparing labels gives the focus to exactly one window. With the settings in front, the
  // command goes to the main window.
  for (auto& [label, window] : platform.windows) window.focused = label == "settings";
  EXPECT_EQ(acted("find"), std::vector<std::string>{"find main"});
  for (auto& [label, window] : platform.windows) window.focused = label == "popup-1";
  EXPECT_EQ(acted("print"), std::vector<std::string>{"print popup-1"});
  EXPECT_EQ(acted("find"), std::vector<std::string>{"find popup-1"});
}

TEST_F(ShellTest, ZoomIsAppliedToModuleWindowsOnlyAndSaved) {
  with_server();
  ASSERT_TRUE(open_module_page(state, "/vesk/"));
  open_popup_window(state, "https://ombe.example.org/cloud/",
                    url::parse("https://ombe.example.org/")->origin(), "main");
  for (int i = 0; i < 3; ++i) handle_menu_event(state, "zoom-in");
  EXPECT_EQ(platform.window("main").zoom, 1.3);
  EXPECT_EQ(platform.window("popup-1").zoom, 1.3);
  EXPECT_EQ(platform.window("settings").zoom, 1.0);
  // Settings are written with a delay, so they are forced to disk before being loaded again.
  settings::flush_settings(state.settings);
  EXPECT_EQ(settings::load_settings(state.config_dir()).window.zoom, 1.3);
  // Three presses give three alerts in the main window, from 110 % to 130 %. The popup is zoomed
  // too but shows none.
  const auto shown = alerts("main");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_NE(shown[0].find("\"Zoom : 110 %\""), std::string::npos);
  EXPECT_NE(shown[2].find("\"Zoom : 130 %\""), std::string::npos);
  EXPECT_TRUE(alerts("popup-1").empty());

  // Unavailable settings change no window.
  state.settings.poisoned = true;
  handle_menu_event(state, "zoom-reset");
  EXPECT_EQ(platform.window("main").zoom, 1.3);
}

// Zoom pressed twenty times within a second: a few writes, not twenty, and the last value on disk.
TEST_F(ShellTest, ZoomPressedTwentyTimesInASecondWritesAFewTimes) {
  with_server();
  ASSERT_TRUE(open_module_page(state, "/vesk/"));
  // Anything still waiting is written now, so that it is not counted among the writes caused by
  // zooming.
  settings::flush_settings(state.settings);
  const std::uint64_t before = settings::files_written(state.settings);
  ASSERT_EQ(state.settings.coalesce, util::delays().settings_write);
  for (int i = 0; i < 20; ++i) {
    // Every fourth press goes down, so the first four groups of four end at 1.2, 1.4, 1.6 and 1.8.
    // The last one goes 1.9, 2.0, 2.0 (held at the bound), then 1.9.
    handle_menu_event(state, i % 4 == 3 ? "zoom-out" : "zoom-in");  // reaches the 2.0 bound, ends at 1.9
    std::this_thread::sleep_for(std::chrono::milliseconds(50));     // the user's pace
  }
  EXPECT_EQ(platform.window("main").zoom, 1.9);
  settings::flush_settings(state.settings);
  EXPECT_EQ(settings::load_settings(state.config_dir()).window.zoom, 1.9);
  EXPECT_LE(settings::files_written(state.settings) - before, 4u);
}

// The path is decoded and must lie under a known module. The first `path` counts, "+" becomes a
// space and a fragment is dropped. Some prefixes are rewritten: /meet/42 becomes /vesk/reunion/42.
// Dot segments are resolved for the check, but the path comes back as written: /vesk/a/../b/./c
// stays under /vesk/ and passes, while /vesk/../admin/ leaves it and is refused. Double encoding
// changes nothing: %252e decodes to %2e, which still counts as a dot. Control characters are
// refused. The scheme ignores case; the host "open" does not.
TEST(DeepLinks, PathsRewritesAndRefusals) {
  const std::string long_path = "/vesk/" + std::string(100000, 'a');
  const struct {
    std::string link;
    std::optional<std::string> path;
  } cases[] = {
      {"ombe-vesk://open?path=%2Fmeet%2Fcode%2FABC", "/vesk/code/ABC"},
      {"ombe-team://open?path=%2Fteam%2F", "/vesk/"},
      {"ombe-vesk://open?path=/meet/applications/x", "/vesk/applications/x"},
      {"ombe-vesk://open?path=/meet/42", "/vesk/reunion/42"},
      {"ombe-vesk://open?x=1&path=%2Fcloud%2F&path=%2Fvesk%2F", "/cloud/"},
      {"ombe-vesk://open?&&path=%2Fvesk%2F%3Ftab%3Dchats", "/vesk/?tab=chats"},
      {"ombe-vesk://open?p%61th=/vesk/#frag", "/vesk/"},
      {"ombe-vesk://open?path=/vesk/a+b", "/vesk/a b"},
      {"ombe-vesk://open?path=" + long_path, long_path},
      {"ombe-vesk://open?path=%2F", std::nullopt},
      {"ombe-vesk://open?path=/admin/", std::nullopt},
      {"ombe-vesk://open?path=//evil.example/vesk/", std::nullopt},
      {"ombe-vesk://open?path=%2F%2Fevil.example%2Fvesk%2F", std::nullopt},
      {"ombe-vesk://open?path=/vesk/%5C..%5Cadmin", std::nullopt},
      {"ombe-vesk://open?path=/vesk/../admin/", std::nullopt},
      {"ombe-vesk://open?path=/vesk/%252e%252E/%252e%252e/x", std::nullopt},
      {"ombe-team://open?path=/team/./../../", std::nullopt},
      {"ombe-vesk://open?path=/vesk/a/../b/./c", "/vesk/a/../b/./c"},
      {"ombe-vesk://open?path=/vesk/%0Aevil", std::nullopt},
      {"ombe-vesk://open?path=/vesk/%00", std::nullopt},
      {"ombe-vesk://open?path=/vesk/%C2%85", std::nullopt},
      {"ombe-vesk://open?path=/vesk/%7F", std::nullopt},
      {"ombe-vesk://open?path=vesk/", std::nullopt},
      {"ombe-vesk://open?path=", std::nullopt},
      {"ombe-vesk://open?path", std::nullopt},
      {"ombe-vesk://open", std::nullopt},
      {"ombe-vesk://other?path=%2Fvesk%2F", std::nullopt},
      {"ombe-vesk://OPEN?path=%2Fvesk%2F", std::nullopt},
      {"ombe-vesk://user@open?path=%2Fvesk%2F", "/vesk/"},
      {"https://open?path=%2Fvesk%2F", std::nullopt},
      {"ombe-other://open?path=%2Fvesk%2F", std::nullopt},
      {"OMBE-VESK://open?path=%2Fvesk%2F", "/vesk/"},
      {"not a link", std::nullopt},
  };
  // The message shows 80 characters at most because one link is over 100,000 long.
  for (const auto& c : cases) EXPECT_EQ(deep_link_path(c.link), c.path) << c.link.substr(0, 80);
}

TEST_F(ShellTest, LinksAndSecondLaunches) {
  handle_deep_link(state, "ombe-vesk://open?path=%2Fvesk%2F");  // no server yet: settings window
  EXPECT_FALSE(platform.window_exists("main"));
  EXPECT_EQ(platform.window("settings").scripts.size(), 1u);

  with_server();
  handle_second_launch(state,
                       {"/usr/bin/vesk", "--flag", "ombe-vesk://open?path=%2Fvesk%2F",
                        "ombe-team://open?path=%2Fmeet%2Fcode%2FABC", "OMBE-VESK://open?path=%2Fcloud%2F"});
  // The window ends on the second link's page. The third is not picked out of the arguments,
  // although `deep_link_path` accepts its upper-case scheme.
  EXPECT_EQ(platform.window("main").address, "https://ombe.example.org/vesk/code/ABC");

  handle_deep_link(state, "ombe-vesk://open?path=%2Fadmin%2F");
  // A refused link brings up the settings window even when a server is set.
  EXPECT_EQ(platform.window("settings").scripts.back(), REFRESH_SCRIPT);

  platform.window("main").visible = false;
  platform.log.clear();
  handle_second_launch(state, {"/usr/bin/vesk"});
  // Without a link, a second launch raises the main window, and the order counts: it is restored
  // and shown before it takes the focus.
  EXPECT_EQ(platform.log, (std::vector<std::string>{"unminimize main", "show main", "focus main"}));

  platform.windows.erase("main");
  handle_second_launch(state, {"/usr/bin/vesk", "ombe-vesk:/"});
  EXPECT_TRUE(platform.window("settings").focused);
}

// A notification's click: its window while open, else the platform window, else the settings window.
TEST_F(ShellTest, BringToFrontFallsBackWhenTheWindowIsGone) {
  with_server();
  ASSERT_TRUE(open_module_page(state, "/vesk/"));
  platform::WindowOptions options;
  options.label = "popup-1";
  ASSERT_TRUE(platform.create_window(options, {}));
  const struct {
    const char* label;
    bool main_open;
    const char* raised;
  } cases[] = {
      {"popup-1", true, "popup-1"},   {"popup-7", true, "main"},      {"main", true, "main"},
      {"popup-7", false, "settings"}, {"settings", true, "settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The window is not created again, so rows that need the main window must come before the one
    // that erases it.
    if (!c.main_open) platform.windows.erase("main");
    platform.log.clear();
    bring_to_front(state, c.label);
    std::vector<std::string> focused;
    for (const std::string& line : platform.log) {
      if (line.starts_with("focus ")) focused.push_back(line);
    }
    EXPECT_EQ(focused, std::vector<std::string>{std::string("focus ") + c.raised});
  }
}

// Units go up by 1000 with one decimal, and rounding can move a size to the next unit: 999,960
// bytes would read 1000,0 ko, so it becomes 1,0 Mo. The percentage is cut, not rounded: 12,345,678
// of 29,100,000 is 42.4 and shows 42, and one byte short of the end shows 99. It is capped at 100
// when more arrives than announced. A missing or zero size drops the percentage, so nothing is
// divided by zero. The largest 64-bit value is still written in To.
TEST(DownloadProgress, SizesAndPercentsInFrench) {
  const struct {
    std::uint64_t received;
    std::optional<std::uint64_t> size;
    const char* text;
  } cases[] = {
      {0, 29'100'000, "« a.iso » — 0 % (0 o sur 29,1 Mo)"},
      {12'345'678, 29'100'000, "« a.iso » — 42 % (12,3 Mo sur 29,1 Mo)"},
      {999, std::nullopt, "« a.iso » — 999 o"},
      {999'960, std::nullopt, "« a.iso » — 1,0 Mo"},
      {29'099'999, 29'100'000, "« a.iso » — 99 % (29,1 Mo sur 29,1 Mo)"},  // never 100 % before the end
      {40, 30, "« a.iso » — 100 % (40 o sur 30 o)"},                       // more than announced
      {5, 0, "« a.iso » — 5 o"},
      {18'446'744'073'709'551'615u, std::nullopt, "« a.iso » — 18446744,1 To"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(download_progress_text("a.iso", c.received, c.size), c.text) << c.received;
}

// The Downloads folder comes from the XDG user folders here (tests/shell/download_names_test.cpp
// covers the paths on every system).
#ifndef _WIN32
TEST_F(ShellTest, DownloadsLandInDownloadsWithoutReplacingFiles) {
  const std::filesystem::path downloads = downloads_folder();
  platform::WindowOptions options;
  options.label = "popup-3";
  ASSERT_TRUE(platform.create_window(options, {}));

  // An address that ends in a slash gives no name, so the fallback `telechargement-ombe` is used.
  // Escapes stay undecoded in the saved name, as in `rapport%20final.pdf`. Each request reserves
  // its file, which is why the second use of the fallback gets " (1)".
  const struct {
    std::string address, proposed, saved;
  } cases[] = {
      {"https://s.example/media/report.pdf", (downloads / "report.pdf").string(), "report.pdf"},
      {"https://s.example/media/", "", "telechargement-ombe"},
      {"https://s.example/media/rapport%20final.pdf", "", "rapport%20final.pdf"},
      // "%2e%2e" is ".."; the name is still reserved by the download before it.
      {"https://s.example/media/%2e%2e", "relative/name", "telechargement-ombe (1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(handle_download_requested(state, "popup-3", c.address, c.proposed),
              (downloads / c.saved).string());
  }
  // An existing file is never chosen again.
  dir.write("Téléchargements/report.pdf", "mine");
  dir.write("Téléchargements/report (1).pdf", "mine too");
  EXPECT_EQ(handle_download_requested(state, "popup-3", "https://s.example/media/report.pdf", ""),
            (downloads / "report (2).pdf").string());
  EXPECT_EQ(reserve_path(downloads, ".hidden"), downloads / ".hidden");

  // The test has not written this file itself: it exists because the request above reserved the
  // name by creating it.
  handle_download_finished(state, "popup-3", (downloads / "report (2).pdf").string(), true);
  handle_download_finished(state, "popup-3", (downloads / "telechargement-ombe").string(), false);
  handle_download_finished(state, "popup-3", "", true);  // never given a destination
  // Removed before the end is reported, so that the success flag and the disk disagree; the disk
  // decides.
  std::filesystem::remove(downloads / "rapport%20final.pdf");
  handle_download_finished(state, "popup-3", (downloads / "rapport%20final.pdf").string(), true);
  const auto shown = alerts("popup-3");
  // Five requests and four endings give one alert each, 5 + 4 = 9, so the endings start at index
  // 5.
  ASSERT_EQ(shown.size(), 9u);
  EXPECT_EQ(shown[0],
            page_alert_script(AlertKind::Info,
                              "Téléchargement de « report.pdf » dans votre dossier Téléchargements…"));
  EXPECT_EQ(shown[5],
            page_alert_script(AlertKind::Success, "« report (2).pdf » est enregistré dans Téléchargements."));
  EXPECT_EQ(shown[6],
            page_alert_script(AlertKind::Error, "Le téléchargement de « telechargement-ombe » a échoué."));
  EXPECT_FALSE(std::filesystem::exists(downloads / "telechargement-ombe"));  // no empty leftover
  // "Saved" only ever names a file that exists.
  EXPECT_EQ(shown[7], page_alert_script(AlertKind::Error, "Le téléchargement de « le fichier » a échoué."));
  EXPECT_EQ(shown[8],
            page_alert_script(AlertKind::Error, "Le téléchargement de « rapport%20final.pdf » a échoué."));
}

// A saved download's notification opens it or its folder; a stopped one leaves no part behind; a
// button id from elsewhere on the bus opens nothing.
TEST_F(ShellTest, FinishedDownloadsCanBeOpenedAndStoppedOnesLeaveNothing) {
  const std::filesystem::path downloads = downloads_folder();
  platform::WindowOptions options;
  options.label = "popup-3";
  ASSERT_TRUE(platform.create_window(options, {}));

  const std::string stopped = handle_download_requested(state, "popup-3", "https://s.example/big.iso", "");
  // Times are passed in by the caller, so the interval between updates is tested without sleeping.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  handle_download_progress(state, "popup-3", stopped, 1000, 4000, t0);
  handle_download_progress(state, "popup-3", stopped, 2000, 4000, t0 + std::chrono::milliseconds(10));
  ASSERT_TRUE(platform.window("popup-3").downloads.contains(stopped));
  EXPECT_EQ(platform.window("popup-3").downloads[stopped].fraction, 0.25);  // the second came too soon
  EXPECT_EQ(platform.launcher_progress, 0.25);
  // An update exactly one interval after the last one shown is let through: 2000 of 4000 is 50 %.
  handle_download_progress(state, "popup-3", stopped, 2000, 4000, t0 + PROGRESS_INTERVAL);
  EXPECT_EQ(platform.window("popup-3").downloads[stopped].text, "« big.iso » — 50 % (2,0 ko sur 4,0 ko)");
  EXPECT_EQ(platform.window("popup-3").downloads[stopped].stop_label, "Arrêter");

  handle_download_stop(state, stopped);
  handle_download_stop(state, "/etc/passwd");  // not a download under way
  EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), "cancel " + stopped), 1);
  // Counting cancels of any path shows that the unknown path above cancelled nothing.
  EXPECT_EQ(std::count_if(platform.log.begin(), platform.log.end(),
                          [](const std::string& line) { return line.starts_with("cancel "); }),
            1);
  // Gives the part some content, so the check below shows that a non-empty part is deleted as well
  // as an empty reservation.
  dir.write("Téléchargements/big.iso", "the first half");
  handle_download_finished(state, "popup-3", stopped, false);
  EXPECT_FALSE(std::filesystem::exists(stopped));
  EXPECT_TRUE(platform.window("popup-3").downloads.empty());
  EXPECT_EQ(platform.launcher_progress, std::nullopt);
  // Three intervals have passed, so throttling is not what drops this update: the download is
  // finished, and its progress must not reappear.
  handle_download_progress(state, "popup-3", stopped, 3000, 4000, t0 + PROGRESS_INTERVAL * 3);  // late
  EXPECT_TRUE(platform.window("popup-3").downloads.empty());
  EXPECT_TRUE(platform.notification_records.empty());

  const std::string saved = handle_download_requested(state, "popup-3", "https://s.example/notes.pdf", "");
  dir.write("Téléchargements/notes.pdf", "%PDF");
  handle_download_finished(state, "popup-3", saved, true);
  ASSERT_EQ(platform.notification_records.size(), 1u);
  const platform::Notification& told = platform.notification_records[0];
  EXPECT_EQ(told.title, "Téléchargement terminé");
  EXPECT_EQ(told.window, "popup-3");
  ASSERT_EQ(told.buttons.size(), 2u);
  EXPECT_EQ(told.buttons[0].label, "Ouvrir");
  EXPECT_EQ(told.buttons[1].label, "Afficher dans le dossier");

  // The folder button is used first, hence the order of the expected list.
  EXPECT_TRUE(handle_download_button(state, told.buttons[1].id));
  EXPECT_TRUE(handle_download_button(state, told.buttons[0].id));
  EXPECT_EQ(platform.opened_externally, (std::vector<std::string>{"folder of " + saved, "file " + saved}));
  // An empty id, missing, unknown, negative or malformed numbers, and bare paths. None may reach
  // the platform, so the count below stays at 2.
  for (const char* forged :
       {"", "open:", "open:7", "folder:1x", "open:-1", "/etc/passwd", "open:/etc/passwd"}) {
    EXPECT_FALSE(handle_download_button(state, forged)) << forged;
  }
  EXPECT_EQ(platform.opened_externally.size(), 2u);
}
#endif

// Downloads of one name started together each get a name of their own, and the search ends.
TEST_F(ShellTest, ConcurrentDownloadsOfOneNameNeverShareIt) {
  const std::filesystem::path downloads = dir.path() / "dl";
  std::filesystem::create_directories(downloads);
  constexpr int THREADS = 8, EACH = 5;
  // Each thread fills its own list, so no lock is needed; the lists are read after the joins.
  std::vector<std::vector<std::filesystem::path>> reserved(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < EACH; ++i) {
        if (const auto path = reserve_path(downloads, "rapport.pdf")) reserved[t].push_back(*path);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::filesystem::path> distinct;
  for (const auto& paths : reserved) {
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(EACH));
    distinct.insert(paths.begin(), paths.end());
  }
  // 8 threads times 5 names is 40. A name given out twice would make the set smaller.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(THREADS * EACH));
  for (const auto& path : distinct) EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;

  // Once every copy name is taken, the search stops instead of going on for ever.
  const std::filesystem::path full = dir.path() / "full";
  std::filesystem::create_directories(full);
  // The bound is inclusive: n = 0 takes a.txt itself and the remaining turns take the
  // MAX_DOWNLOAD_COPIES copy names, so the next request finds nothing free.
  for (int n = 0; n <= MAX_DOWNLOAD_COPIES; ++n) ASSERT_TRUE(reserve_path(full, "a.txt"));
  EXPECT_EQ(reserve_path(full, "a.txt"), std::nullopt);
}

}  // namespace
}  // namespace vesk::shell
