#pragma once
// Files dropped on a module page where the engine hands the page none (WebKitGTK): the page gets a
// drop event that carries them, built from their content.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "shell/app_state.h"

namespace vesk::shell {

// What one drop may carry in all: the content goes through the page's script as text.
inline constexpr std::uint64_t MAX_DROPPED_BYTES = 64ull * 1000 * 1000;

struct DroppedContent {
  std::string name;  // the file's own name, shown to the page
  std::string type;
  std::string bytes;
};

// Dispatches dragenter, dragover and drop, each carrying the files, at the element under the point.
std::string dropped_files_script(const std::vector<DroppedContent>& files, double x, double y);

// Reads the files on a worker (regular files only, within MAX_DROPPED_BYTES in all; the rest are
// named in an alert), then delivers the drop to the window's page.
void handle_files_dropped(AppState& state, std::string_view window_label,
                          const std::vector<platform::DroppedFile>& files, double x, double y);

}  // namespace vesk::shell
