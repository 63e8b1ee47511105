#pragma once
// Hooks run inside toolkit and web-engine callbacks: no exception may unwind through C frames.

#include <glib.h>

#include <exception>
#include <utility>

#include "platform/platform.h"

namespace vesk::platform::gio {

// For the UI-stall benchmark (stall_record.cpp): the core's handlers run on the main loop are
// timed, so that a stall is told to be the program's own or the toolkit's and the engine's.
extern bool stall_recording;
void note_handler(gint64 started, const char* where);

class HandlerTimer {
 public:
  explicit HandlerTimer(const char* where)
      : where_(where), started_(stall_recording ? g_get_monotonic_time() : 0) {}
  ~HandlerTimer() {
    if (started_) note_handler(started_, where_);
  }
  HandlerTimer(const HandlerTimer&) = delete;
  HandlerTimer& operator=(const HandlerTimer&) = delete;

 private:
  const char* where_;  // the instantiation's name, which names the callback's enclosing function
  gint64 started_;
};

template <class R, class F>
R guarded(R fallback, F&& f) noexcept {
  HandlerTimer timer(__PRETTY_FUNCTION__);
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
  HandlerTimer timer(__PRETTY_FUNCTION__);
  try {
    std::forward<F>(f)();
  } catch (const std::exception& e) {
    g_warning("vesk: %s", e.what());
  } catch (...) {
    g_warning("vesk: exception inconnue");
  }
}

// The core's answer to a page's permission request: denied without a hook or on a failure.
inline PermissionReply permission_reply(const WindowHooks& hooks, const PermissionRequest& request) {
  if (!hooks.permission) return {};
  return guarded(PermissionReply(), [&] { return hooks.permission(request); });
}

}  // namespace vesk::platform::gio
