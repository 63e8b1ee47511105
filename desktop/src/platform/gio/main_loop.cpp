// The main loop's sources and the worker pool, on GLib's default context.
#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <utility>

#include "platform/gio/guard.h"
#include "platform/gio/services.h"

namespace vesk::platform::gio {

namespace {

// Serves both idle and timeout sources. Returning G_SOURCE_REMOVE makes each one run once, and
// GLib then calls delete_task on the boxed function, so it must not be deleted here.
gboolean run_once(gpointer data) {
  guarded([&] { (*static_cast<std::function<void()>*>(data))(); });
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Unlike run_once, this must free the task itself: the pool calls its item-free function only for
// items it drops without running. The delete is reached even when the task throws, because guarded
// swallows the exception.
void run_boxed_task(gpointer data, gpointer) {
  auto* task = static_cast<std::function<void()>*>(data);
  guarded([&] { (*task)(); });
  delete task;
}

}  // namespace

void post_idle(std::function<void()> task) {
  // Default priority rather than idle priority, so a posted task does not wait for the loop to run
  // out of other work.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(task)), delete_task);
}

void post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  // A negative delay would wrap to a huge value in the unsigned cast, so -5 ms becomes 0 and runs
  // at the next turn of the loop.
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(0, delay.count())),
                     run_once, new std::function<void()>(std::move(task)), delete_task);
}

WorkerPool::WorkerPool() {
  pool_ = g_thread_pool_new_full(run_boxed_task, nullptr, delete_task, 64, FALSE, nullptr);
}

WorkerPool::~WorkerPool() { finish(); }

void WorkerPool::push(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  // Held across the push itself, so finish cannot take and free the pool between the null test and
  // its use.
  std::lock_guard lock(mutex_);
  if (!pool_ || !g_thread_pool_push(pool_, boxed, nullptr)) delete boxed;
}

void WorkerPool::finish() {
  GThreadPool* pool = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Leaves null behind, which makes later pushes drop their task and a second finish, such as
    // the destructor's, do nothing.
    pool = std::exchange(pool_, nullptr);
  }
  // Without the lock: a running task may still push another one, which is then dropped.
  if (pool) g_thread_pool_free(pool, TRUE, TRUE);
}

ExitSignals::ExitSignals(std::function<void()> quit) : quit_(std::move(quit)) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    sources_.push_back(g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          guarded([&] { static_cast<ExitSignals*>(data)->quit_(); });
          // The source stays installed after a signal, so a repeated one calls quit_ again and the
          // ids kept for the destructor remain valid.
          return G_SOURCE_CONTINUE;
        },
        this));
  }
}

ExitSignals::~ExitSignals() {
  for (const guint source : sources_) g_source_remove(source);
}

}  // namespace vesk::platform::gio
