#pragma once
// Files handed to a module page where the engine hands the page none (WebKitGTK): dropped files
// and pictures pasted from the clipboard reach the page's drop and paste events, built from their
// content.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "shell/app_state.h"

namespace vesk::shell {

// What one drop or paste may carry in all: the content goes through the page's script as text.
inline constexpr std::uint64_t MAX_PAGE_FILE_BYTES = 64ull * 1000 * 1000;

struct FileContent {
  std::string name;  // the file's own name, shown to the page
  std::string type;
  std::string bytes;
};

// Dispatches dragenter, dragover and drop, each carrying the files, at the element under the point.
std::string dropped_files_script(const std::vector<FileContent>& files, double x, double y);

// Dispatches a paste carrying the picture as "image.png" at the element with the focus. Unless the
// page takes it, an editable element gets the picture, as with the engine's own paste.
std::string pasted_image_script(std::string_view png);

// Reads the files on a worker (regular files only, within MAX_PAGE_FILE_BYTES in all; the rest are
// named in an alert), then delivers the drop to the window's page.
void handle_files_dropped(AppState& state, std::string_view window_label,
                          const std::vector<platform::DroppedFile>& files, double x, double y);

// Delivers a pasted picture to the window's page, or says in an alert that it is too large.
void handle_image_pasted(AppState& state, std::string_view window_label, std::string png);

}  // namespace vesk::shell
