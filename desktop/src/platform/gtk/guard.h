#pragma once
// Hooks run inside GTK and WebKit callbacks: no exception may unwind through C frames.

#include <glib.h>

#include <exception>
#include <utility>

namespace vesk::platform::gtk {

// For the UI-stall benchmark (stall_record.cpp): the core's handlers run on the main loop are
// timed, so that a stall is told to be the program's own or the toolkit's and the engine's.
extern bool stall_recording;
void note_handler(gint64 started);

class HandlerTimer {
 public:
  HandlerTimer() : started_(stall_recording ? g_get_monotonic_time() : 0) {}
  ~HandlerTimer() {
    if (started_) note_handler(started_);
  }
  HandlerTimer(const HandlerTimer&) = delete;
  HandlerTimer& operator=(const HandlerTimer&) = delete;

 private:
  gint64 started_;
};

template <class R, class F>
R guarded(R fallback, F&& f) noexcept {
  HandlerTimer timer;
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
  HandlerTimer timer;
  try {
    std::forward<F>(f)();
  } catch (const std::exception& e) {
    g_warning("vesk: %s", e.what());
  } catch (...) {
    g_warning("vesk: exception inconnue");
  }
}

}  // namespace vesk::platform::gtk
