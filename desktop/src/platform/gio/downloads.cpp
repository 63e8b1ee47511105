// The destination proposed for a download.
#include <filesystem>

#include "platform/gio/services.h"
#include "platform/system.h"
#include "util/utf8.h"

namespace vesk::platform::gio {

// The engine suggests a file name (from the server's headers or the address); the proposal is that
// name in the user's Downloads folder, the way other web views propose a full path.
std::string proposed_download_path(std::string_view suggested) {
  const std::string name =
      utf8::without_control_characters(std::filesystem::path(std::string(suggested)).filename().string());
  const std::optional<std::filesystem::path> downloads = downloads_dir();
  if (!downloads || name.empty() || name == "." || name == "..") return "";
  return (*downloads / name).string();
}

}  // namespace vesk::platform::gio
