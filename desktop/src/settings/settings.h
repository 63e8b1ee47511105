#pragma once
// The settings store: the records of desktop-settings.json, its strict reading and
// atomic writing, the live settings behind a lock, and the server-address rules.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Reads the file (or defaults), drops unusable servers, applies the limits, clamps the window and
// imports a legacy address when no server is left. Never fails. An unusable file is renamed
// "desktop-settings.json.bad-<unix seconds>" (that path put in kept_aside); nothing else is written.
Settings load_settings(const std::filesystem::path& config_dir, std::filesystem::path* kept_aside = nullptr);
// Writes the file atomically through its temporary twin.
Result<void> save_settings(const std::filesystem::path& config_dir, const Settings& settings);

// --- Live settings ---------------------------------------------------------------------

// The live settings behind a mutex. A change that fails while holding the lock poisons it
// for the rest of the run: later changes fail and copies return the defaults.
struct LiveSettings {
  std::filesystem::path config_dir;
  mutable std::mutex mutex;
  Settings value;
  bool poisoned = false;
};

Settings settings_snapshot(const LiveSettings& live);

// The change pattern: under the lock, `edit(settings)` changes the live settings and may refuse
// by returning a message (nothing is saved then); otherwise the settings are saved while the lock
// is held. Returns a copy of what was saved, or the message. A failed save undoes the change, so
// the live settings stay what the file holds. Edit signature: std::optional<std::string>(Settings&).
template <class Edit>
Result<Settings> change_settings(LiveSettings& live, Edit&& edit) {
  std::lock_guard lock(live.mutex);
  if (live.poisoned) return fail(std::string(message::UNAVAILABLE));
  try {
    Settings before = live.value;
    if (std::optional<std::string> refusal = edit(live.value)) {
      live.value = std::move(before);
      return fail(std::move(*refusal));
    }
    if (Result<void> saved = save_settings(live.config_dir, live.value); !saved) {
      live.value = std::move(before);
      return fail(saved.error());
    }
    return live.value;
  } catch (...) {
    live.poisoned = true;
    return fail(std::string(message::UNAVAILABLE));
  }
}

}  // namespace vesk::settings
