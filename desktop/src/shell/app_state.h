#pragma once
// The shared application state: one instance per process, created by the set-up step and never
// replaced or destroyed (background threads may still hold it while the process ends).

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "attention/attention.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "shell/permissions.h"
#include "update/pending.h"
#include "util/delays.h"

namespace vesk::shell {

// When an action that pages may set off without the user last happened, for the whole program:
// a page cannot multiply them by opening windows.
struct PageActionTimes {
  std::optional<std::chrono::steady_clock::time_point> settings_raised;  // by the settings route
  std::optional<std::chrono::steady_clock::time_point> handed_over;      // to the system's opener
};

struct AppState {
  AppState(platform::Platform& platform, std::filesystem::path config_dir, settings::Settings initial,
           settings::FileSeen file = {})
      : platform(platform) {
    settings.config_dir = std::move(config_dir);
    settings.value = std::move(initial);
    settings.file = std::move(file);
    settings.coalesce = util::delays().settings_write;
  }

  platform::Platform& platform;
  settings::LiveSettings settings;  // holds config_dir
  update::Pending pending;          // the update found by the last check; shared with the worker pool

  // Touched by the UI thread only: window, download and title hooks all run there.
  std::uint64_t popup_counter = 0;
  std::map<std::string, std::string> download_names;  // downloads in progress: reserved path → name shown
  // Downloads under way, by reserved path: what was last shown of them.
  struct DownloadShownState {
    std::string window;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> size;
    std::optional<std::chrono::steady_clock::time_point> shown_at;
  };
  std::map<std::string, DownloadShownState> downloads_shown;
  // Finished downloads that a notification's buttons may open: number → path. The latest only.
  std::map<std::uint64_t, std::string> finished_downloads;
  std::uint64_t download_counter = 0;
  attention::Counters attention;
  PageActionTimes page_actions;
  PermissionAnswers permission_answers;
  PermissionQuestions permission_question;
  std::uint64_t settings_hides = 0;  // a release waiting for an earlier hide is outdated
  // The settings page's address while its page is let go behind the module's windows.
  std::optional<std::string> released_settings_page;
  std::string settings_kept_aside;  // name of an unusable settings file kept beside, until told

  const std::filesystem::path& config_dir() const { return settings.config_dir; }
};

}  // namespace vesk::shell
