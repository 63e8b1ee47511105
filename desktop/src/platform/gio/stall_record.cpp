#include "platform/gio/services.h"
// Main-loop lateness for the UI-stall benchmark: with VESK_STALL_RECORD=<file>, a high-priority
// 1 ms timer notes how late each tick is dispatched, and the figures go to the file at exit.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vesk::platform::gio {
namespace {

struct StallRecord {
  std::string path;
  gint64 last = 0;                               // monotonic microseconds of the previous tick
  std::vector<std::pair<gint64, gint64>> ticks;  // (tick time, lateness), microseconds
};

StallRecord* record = nullptr;

constexpr gint64 PERIOD_US = 1000;

gboolean on_tick(gpointer) {
  const gint64 now = g_get_monotonic_time();
  record->ticks.emplace_back(now, std::max<gint64>(0, now - record->last - PERIOD_US));
  record->last = now;
  return G_SOURCE_CONTINUE;
}

}  // namespace

void start_stall_record() {
  const char* path = g_getenv("VESK_STALL_RECORD");
  if (!path || !*path || record) return;
  record = new StallRecord{path, g_get_monotonic_time(), {}};
  record->ticks.reserve(1 << 16);
  g_timeout_add_full(G_PRIORITY_HIGH, 1, on_tick, nullptr, nullptr);
}

void finish_stall_record() {
  if (!record) return;
  std::vector<gint64> lateness;
  lateness.reserve(record->ticks.size());
  for (const auto& tick : record->ticks) lateness.push_back(tick.second);
  std::sort(lateness.begin(), lateness.end());
  const auto ms = [](gint64 us) { return static_cast<double>(us) / 1000.0; };
  const double longest = lateness.empty() ? 0 : ms(lateness.back());
  const double p99 = lateness.empty() ? 0 : ms(lateness[(lateness.size() - 1) * 99 / 100]);
  if (FILE* out = std::fopen(record->path.c_str(), "w")) {
    // Ticks are listed so that the benchmark can judge each phase of its scenario on its own.
    std::fprintf(out, "{\"longest_ms\": %.3f, \"p99_ms\": %.3f, \"ticks\": %zu, \"samples\": [", longest, p99,
                 lateness.size());
    for (std::size_t i = 0; i < record->ticks.size(); ++i) {
      std::fprintf(out, "%s[%lld, %lld]", i ? ", " : "", static_cast<long long>(record->ticks[i].first),
                   static_cast<long long>(record->ticks[i].second));
    }
    std::fprintf(out, "]}\n");
    std::fclose(out);
  }
}

}  // namespace vesk::platform::gio
