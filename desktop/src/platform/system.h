#pragma once
// Operating-system services used by the portable core: per-user folders and file replacement.
// platform/linux/ provides them for Linux desktops.

#include <filesystem>
#include <optional>
#include <string_view>

namespace vesk::platform {

// The system's per-user configuration folder (Linux: $XDG_CONFIG_HOME, else ~/.config).
std::optional<std::filesystem::path> user_config_base();

// The user's Downloads folder (Linux: XDG_DOWNLOAD_DIR of user-dirs.dirs); null when unknown.
std::optional<std::filesystem::path> downloads_dir();

// Writes bytes to path, created or truncated, and flushes them to stable storage.
bool write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Renames from over to, replacing an existing file in one step.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vesk::platform
