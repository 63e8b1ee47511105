// The destination proposed for a download.
#include <filesystem>

#include "platform/gio/services.h"
#include "platform/system.h"
#include "util/utf8.h"

namespace vesk::platform::gio {

namespace {

// Bidirectional marks, embeddings, overrides and isolates (U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069) become "_": a name shows as it is. Not every engine replaces them.
std::string without_bidi_controls(std::string name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(name[at]); };
    if (i + 2 < name.size() && byte(i) == 0xE2 &&
        ((byte(i + 1) == 0x80 &&
          (byte(i + 2) == 0x8E || byte(i + 2) == 0x8F || (byte(i + 2) >= 0xAA && byte(i + 2) <= 0xAE))) ||
         (byte(i + 1) == 0x81 && byte(i + 2) >= 0xA6 && byte(i + 2) <= 0xA9))) {
      out += '_';
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

}  // namespace

// The engine suggests a file name (from the server's headers or the address); the proposal is that
// name in the user's Downloads folder, the way other web views propose a full path. A leading dot
// is dropped: a download never becomes a hidden file (".bashrc").
std::string proposed_download_path(std::string_view suggested) {
  std::string name = without_bidi_controls(
      utf8::without_control_characters(std::filesystem::path(std::string(suggested)).filename().string()));
  name.erase(0, name.find_first_not_of('.'));
  const std::optional<std::filesystem::path> downloads = downloads_dir();
  if (!downloads || name.empty() || name == "." || name == "..") return "";
  return (*downloads / name).string();
}

}  // namespace vesk::platform::gio
