#pragma once
// The settings store: the records of desktop-settings.json, its strict reading and
// atomic writing, the live settings behind a lock, and the server-address rules.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "url/url.h"
#include "util/result.h"

namespace vesk::settings {

struct ServerProfile {
  std::string url;  // canonical server address
  std::string label;
  std::uint64_t last_ok = 0;  // Unix seconds, 0 = never
  std::uint64_t last_latency_ms = 0;
  std::uint64_t last_opened = 0;  // Unix seconds, 0 = never
  friend bool operator==(const ServerProfile&, const ServerProfile&) = default;
};

// Bounds of the platform window's stored state; the window cannot be made smaller either.
inline constexpr double MIN_WIDTH = 860.0, MAX_WIDTH = 7680.0;
inline constexpr double MIN_HEIGHT = 640.0, MAX_HEIGHT = 4320.0;
inline constexpr double MIN_ZOOM = 0.5, MAX_ZOOM = 2.0;

struct WindowState {
  double width = 1440.0;  // logical pixels
  double height = 920.0;
  bool maximized = false;
  double zoom = 1.0;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

struct Settings {
  std::uint32_t version = 1;
  std::string active;
  bool auto_open = true;
  std::vector<ServerProfile> servers;
  WindowState window;
  friend bool operator==(const Settings&, const Settings&) = default;
};

inline constexpr std::string_view SETTINGS_FILE = "desktop-settings.json";
// Limits of what the file may hold; a larger file is unusable, more servers or longer labels are cut.
inline constexpr std::size_t MAX_SETTINGS_BYTES = 1 << 20;
inline constexpr std::size_t MAX_SERVERS = 12;
inline constexpr std::size_t MAX_LABEL_CHARS = 60;
inline constexpr std::string_view SETTINGS_TEMP_FILE = "desktop-settings.json.tmp";
inline constexpr std::string_view LEGACY_FILE = "server-url.txt";
inline constexpr std::string_view LEGACY_VARIABLE = "OMBE_APP_URL";

namespace message {
inline constexpr std::string_view EMPTY_ADDRESS = "Indiquez l’adresse Web de votre institution.";
inline constexpr std::string_view INVALID_ADDRESS = "Adresse de serveur invalide.";
inline constexpr std::string_view HTTPS_ONLY =
    "Utilisez une adresse HTTPS sans identifiant, paramètre ni fragment.";
inline constexpr std::string_view NO_SERVER = "Aucun serveur n’est encore configuré.";
inline constexpr std::string_view DIRECTORY_UNAVAILABLE = "Répertoire de configuration indisponible.";
inline constexpr std::string_view NOT_SERIALIZABLE = "Réglages non sérialisables.";
inline constexpr std::string_view NOT_SAVED = "Configuration non enregistrable.";
inline constexpr std::string_view UNAVAILABLE = "Réglages indisponibles.";
}  // namespace message

// --- Server-address rules ---------------------------------------------------------------

// Turns typed, stored, imported or received text into a server URL whose text form is
// "https://" host [":" port] "/", or a French message.
Result<url::Url> normalize_server_address(std::string_view text);
bool is_canonical_server_url(std::string_view text);
Result<url::Url> active_server_url(const Settings& settings);
// Host, plus ":" and the port when the URL carries one.
std::string default_server_label(const url::Url& server);

// --- File --------------------------------------------------------------------------------

// Per-user configuration directory of the application; null when it cannot be resolved.
std::optional<std::filesystem::path> resolve_config_dir();

// Strict reading of the file's text; an error (never shown to the user) when unusable.
Result<Settings> parse_settings(std::string_view text);
// The file's exact text; fails when a text member is not valid UTF-8.
Result<std::string> serialize_settings(const Settings& settings);

// The settings file as this program last read or wrote it: what identifies it and its bytes
// (both null: there was no file).
struct FileSeen {
  std::optional<platform::FileIdentity> identity;
  std::optional<std::string> bytes;
};

// Reads the file (or defaults), drops unusable servers, applies the limits, clamps the window and
// imports a legacy address when no server is left. Never fails. An unusable file is renamed
// "desktop-settings.json.bad-<unix seconds>" (that path put in kept_aside); nothing else is written.
// seen: the file as read, for the writer to tell whether another program changes it.
Settings load_settings(const std::filesystem::path& config_dir, std::filesystem::path* kept_aside = nullptr,
                       FileSeen* seen = nullptr);

// --- Live settings ---------------------------------------------------------------------

// When the file is written after a change.
enum class Save {
  Now,   // at once, by the writer thread
  Soon,  // window state and zoom: coalesced with the changes that follow for a short while
};

// Told once the file holds a change: the copy that was written, or the store's message. Runs on
// the writer thread (or on the caller's, for a refusal).
using Saved = std::function<void(Result<Settings>)>;

struct Writer;  // the writer thread and its queue (settings.cpp)

// The live settings behind a mutex, written to the file by one writer thread, in order, the newest
// copy each time; the lock is never held across file input or output. A change that fails while
// holding the lock poisons it for the rest of the run: later changes fail and copies return the
// defaults.
struct LiveSettings {
  LiveSettings();
  ~LiveSettings();  // writes what is pending, then stops the writer
  LiveSettings(const LiveSettings&) = delete;
  LiveSettings& operator=(const LiveSettings&) = delete;

  std::filesystem::path config_dir;
  std::chrono::milliseconds coalesce{500};  // Save::Soon waits at most this long
  FileSeen file;                            // as loaded
  mutable std::mutex mutex;
  Settings value;
  bool poisoned = false;
  std::unique_ptr<Writer> writer;
};

Settings settings_snapshot(const LiveSettings& live);

// What stays of the live settings once a change (before → after) could not be saved: each part it
// changed goes back, unless something changed that part again since.
Settings undo_change(Settings live, const Settings& before, const Settings& after);

namespace detail {
// Called with the lock held, after a change: queues the write and releases the lock.
void submit(LiveSettings& live, std::unique_lock<std::mutex>& lock, Settings before, Save when, Saved done);
void refuse(std::unique_lock<std::mutex>& lock, const Saved& done, std::string message);
}  // namespace detail

// The change pattern: under the lock, `edit(settings)` changes the live settings and may refuse by
// returning a message (nothing changes then); the writer then saves them without the lock.
// Edit signature: std::optional<std::string>(Settings&). `done` (may be empty) learns when the file
// holds the change. A failed Save::Now undoes the change in memory, so the live settings stay
// what the file holds; a failed Save::Soon stays in memory and goes with the next write.
template <class Edit>
void change_settings(LiveSettings& live, Save when, Edit&& edit, Saved done) {
  std::unique_lock lock(live.mutex);
  if (live.poisoned) return detail::refuse(lock, done, std::string(message::UNAVAILABLE));
  Settings before = live.value;
  try {
    if (std::optional<std::string> refusal = edit(live.value)) {
      live.value = std::move(before);
      return detail::refuse(lock, done, std::move(*refusal));
    }
  } catch (...) {
    live.poisoned = true;
    return detail::refuse(lock, done, std::string(message::UNAVAILABLE));
  }
  detail::submit(live, lock, std::move(before), when, std::move(done));
}

// The same, waiting until the file holds the change (worker threads; never the UI thread).
// Returns a copy of what was saved, or the message.
template <class Edit>
Result<Settings> change_settings(LiveSettings& live, Edit&& edit) {
  std::promise<Result<Settings>> saved;
  std::future<Result<Settings>> result = saved.get_future();
  change_settings(live, Save::Now, std::forward<Edit>(edit),
                  [&saved](Result<Settings> outcome) { saved.set_value(std::move(outcome)); });
  return result.get();
}

// Writes what is pending now and waits for it (before the program exits). Does nothing when the
// file already holds every change.
void flush_settings(LiveSettings& live);

// The name of a copy of the file that another program had changed since this one read or wrote
// it, kept beside before this program's save; given once, then empty.
std::string take_changed_copy(LiveSettings& live);

// Files actually written so far (a save whose bytes equal the file's writes nothing).
std::uint64_t files_written(const LiveSettings& live);

}  // namespace vesk::settings
