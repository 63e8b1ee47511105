#pragma once
// The shared application state: one instance per process, created by the set-up step and never
// replaced or destroyed (background threads may still hold it while the process ends).

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "settings/settings.h"

namespace vesk::shell {

// An update found by a check, waiting for the user's accept.
struct UpdateRecord {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;        // the release artefact
  std::string signature;  // Base64 of a minisign signature file
};

struct AppState {
  AppState(platform::Platform& platform, std::filesystem::path config_dir, settings::Settings initial)
      : platform(platform) {
    settings.config_dir = std::move(config_dir);
    settings.value = std::move(initial);
  }

  platform::Platform& platform;
  settings::LiveSettings settings;  // holds config_dir
  std::atomic<std::uint64_t> popup_counter{0};

  // Downloads in progress: address → name shown to the user.
  struct DownloadNames {
    std::mutex mutex;
    bool poisoned = false;
    std::map<std::string, std::string> names;
  } download_names;

  // Unread count and call flag of the last page title handled, each swapped atomically.
  struct Attention {
    std::atomic<std::int64_t> unread{0};
    std::atomic<bool> call{false};
  } attention;

  // The update found by the last check.
  struct Pending {
    std::mutex mutex;
    bool poisoned = false;
    std::optional<UpdateRecord> record;
  } pending;

  const std::filesystem::path& config_dir() const { return settings.config_dir; }
};

}  // namespace vesk::shell
