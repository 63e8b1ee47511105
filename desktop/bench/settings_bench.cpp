// Reading a settings file near its 1 MiB cap: the strict parse alone, and the whole load (read,
// parse, limits, clamping) from a file on disk.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings/settings.h"

namespace {

// Servers with labels long enough to bring the text just under the cap; most are cut at load.
std::string large_file() {
  std::string servers;
  for (int i = 0; servers.size() < vesk::settings::MAX_SETTINGS_BYTES - 4096; ++i) {
    servers += std::string(i ? "," : "") + R"({"url":"https://s)" + std::to_string(i) +
               R"(.example/","label":")" + std::string(900, 'l') +
               R"(","last_ok":1765000000,"last_latency_ms":42,"last_opened":0})";
  }
  return R"({"version":1,"active":"https://s0.example/","auto_open":true,"servers":[)" + servers +
         R"(],"window":{"width":1440.0,"height":920.0,"maximized":false,"zoom":1.0}})";
}

void BM_ParseNearTheCap(benchmark::State& state) {
  const std::string text = large_file();
  for (auto _ : state) benchmark::DoNotOptimize(vesk::settings::parse_settings(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseNearTheCap)->Unit(benchmark::kMillisecond);

void BM_LoadNearTheCap(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(pattern.data());
  const std::string text = large_file();
  std::ofstream(dir / vesk::settings::SETTINGS_FILE, std::ios::binary) << text;
  for (auto _ : state) benchmark::DoNotOptimize(vesk::settings::load_settings(dir));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadNearTheCap)->Unit(benchmark::kMillisecond);

}  // namespace
