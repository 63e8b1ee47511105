#pragma once
// What both backends do with their table of windows, whatever a window is to the toolkit.

#include <string>
#include <type_traits>
#include <vector>

#include "util/result.h"

namespace vesk::platform::gio {

inline constexpr const char* NO_WINDOW = "Fenêtre introuvable.";

// Runs step on the window when it exists; every operation fails the same way without one.
template <class Window, class Step>
auto on_window(Window* window, Step step) -> Result<std::invoke_result_t<Step, Window&>> {
  if (!window) return fail(NO_WINDOW);
  if constexpr (std::is_void_v<std::invoke_result_t<Step, Window&>>) {
    step(*window);
    return {};
  } else {
    return step(*window);
  }
}

// The entry of a window's table kept by path (its download lines), made by make() the first time.
template <class Rows, class Make>
auto& row_for(Rows& rows, const std::string& path, Make make) {
  auto found = rows.find(path);
  if (found == rows.end()) found = rows.emplace(path, make()).first;
  return found->second;
}

// The labels of a map from label to window.
template <class Windows>
std::vector<std::string> labels_of(const Windows& windows) {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows) labels.push_back(label);
  return labels;
}

}  // namespace vesk::platform::gio
