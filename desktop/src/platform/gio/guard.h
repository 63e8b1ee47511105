#pragma once
// Hooks run inside toolkit and web-engine callbacks: no exception may unwind through C frames.

#include <glib.h>

#include <exception>
#include <utility>

namespace vesk::platform::gio {

template <class R, class F>
R guarded(R fallback, F&& f) noexcept {
  try {
    return std::forward<F>(f)();
  } catch (const std::exception& e) {
    g_warning("vesk: %s", e.what());
  } catch (...) {
    g_warning("vesk: exception inconnue");
  }
  return fallback;
}

template <class F>
void guarded(F&& f) noexcept {
  try {
    std::forward<F>(f)();
  } catch (const std::exception& e) {
    g_warning("vesk: %s", e.what());
  } catch (...) {
    g_warning("vesk: exception inconnue");
  }
}

}  // namespace vesk::platform::gio
