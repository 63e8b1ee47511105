#include "platform/gio/guard.h"
#include "platform/gio/services.h"
// Main-loop lateness for the UI-stall benchmark: with VESK_STALL_RECORD=<file>, a high-priority
// 1 ms timer notes how late each tick is dispatched, and the figures go to the file at exit. With
// each tick go the thread's time on a CPU and its time waiting for one since the previous tick
// (the kernel's schedstat): a tick late only because the machine is busy is told from a stall.
// The core's handlers that ran on the main loop for a millisecond or more are listed too.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk::platform::gio {
namespace {

// Microseconds: the tick's time, its lateness, then since the previous tick the time on a CPU and
// the time runnable but waiting for one.
using Tick = std::array<gint64, 4>;

struct StallRecord {
  std::string path;
  gint64 last = 0;  // monotonic microseconds of the previous tick
  int schedstat = -1;
  gint64 last_running = 0, last_waiting = 0;
  std::vector<Tick> ticks;
  GThread* ui = nullptr;
  struct Handler {
    gint64 started, ended;  // microseconds
    const char* where;
  };
  std::vector<Handler> handlers;
};

StallRecord* record = nullptr;

constexpr gint64 PERIOD_US = 1000;

// The UI thread's microseconds on a CPU and waiting in the run queue so far; zeros when unknown.
std::pair<gint64, gint64> scheduled_us(int fd) {
  char text[96];
  const ssize_t read = fd < 0 ? -1 : pread(fd, text, sizeof text - 1, 0);
  if (read <= 0) return {0, 0};
  text[read] = '\0';
  char* end = nullptr;
  const long long running = std::strtoll(text, &end, 10);
  const long long waiting = std::strtoll(end, nullptr, 10);
  return {running / 1000, waiting / 1000};
}

gboolean on_tick(gpointer) {
  const gint64 now = g_get_monotonic_time();
  const auto [running, waiting] = scheduled_us(record->schedstat);
  record->ticks.push_back({now, std::max<gint64>(0, now - record->last - PERIOD_US),
                           running - record->last_running, waiting - record->last_waiting});
  record->last = now;
  record->last_running = running;
  record->last_waiting = waiting;
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool stall_recording = false;

void note_handler(gint64 started, const char* where) {
  const gint64 ended = g_get_monotonic_time();
  if (record && ended - started >= 1000 && g_thread_self() == record->ui)
    record->handlers.push_back({started, ended, where});
}

void start_stall_record() {
  const char* path = g_getenv("VESK_STALL_RECORD");
  if (!path || !*path || record) return;
  record = new StallRecord{path, g_get_monotonic_time(), -1, 0, 0, {}, g_thread_self(), {}};
  stall_recording = true;
  // Opened here, on the thread that runs the main loop.
  record->schedstat = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  std::tie(record->last_running, record->last_waiting) = scheduled_us(record->schedstat);
  record->ticks.reserve(1 << 16);
  g_timeout_add_full(G_PRIORITY_HIGH, 1, on_tick, nullptr, nullptr);
}

void finish_stall_record() {
  if (!record) return;
  std::vector<gint64> lateness;
  lateness.reserve(record->ticks.size());
  for (const Tick& tick : record->ticks) lateness.push_back(tick[1]);
  std::sort(lateness.begin(), lateness.end());
  const auto ms = [](gint64 us) { return static_cast<double>(us) / 1000.0; };
  const double longest = lateness.empty() ? 0 : ms(lateness.back());
  const double p99 = lateness.empty() ? 0 : ms(lateness[(lateness.size() - 1) * 99 / 100]);
  if (FILE* out = std::fopen(record->path.c_str(), "w")) {
    // Ticks are listed so that the benchmark can judge each phase of its scenario on its own.
    std::fprintf(out, "{\"longest_ms\": %.3f, \"p99_ms\": %.3f, \"ticks\": %zu, \"samples\": [", longest, p99,
                 lateness.size());
    for (std::size_t i = 0; i < record->ticks.size(); ++i) {
      const Tick& tick = record->ticks[i];
      std::fprintf(out, "%s[%lld, %lld, %lld, %lld]", i ? ", " : "", static_cast<long long>(tick[0]),
                   static_cast<long long>(tick[1]), static_cast<long long>(tick[2]),
                   static_cast<long long>(tick[3]));
    }
    std::fprintf(out, "], \"handlers\": [");
    for (std::size_t i = 0; i < record->handlers.size(); ++i) {
      const StallRecord::Handler& handler = record->handlers[i];
      // The callback's type, "F = ...", without what might need escaping.
      std::string where = handler.where;
      if (const std::size_t type = where.find("F = "); type != std::string::npos)
        where = where.substr(type + 4);
      std::replace_if(
          where.begin(), where.end(), [](char c) { return c == '"' || c == '\\'; }, '\'');
      std::fprintf(out, "%s[%lld, %lld, \"%s\"]", i ? ", " : "", static_cast<long long>(handler.started),
                   static_cast<long long>(handler.ended), where.c_str());
    }
    std::fprintf(out, "]}\n");
    std::fclose(out);
  }
}

}  // namespace vesk::platform::gio
