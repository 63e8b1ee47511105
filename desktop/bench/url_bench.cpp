// URLs parsed per second: a navigation-like mix, and one plain ASCII absolute URL.

#include <string_view>

#include <benchmark/benchmark.h>

#include "url/url.h"

namespace {

// Three benchmarks time one parser: on a mix of absolute and relative inputs, on this address
// alone, and on this address with its href written back. The last two differ only by that
// serialization. This address is also the base for relative inputs, so changing it shifts all
// three results.
constexpr std::string_view kModulePage = "https://ombe.example.org/vesk/?tab=chats&ombe_app=team";

struct Input {
  std::string_view text;
  bool relative;  // resolved against kModulePage
};

constexpr Input kMix[] = {
    {kModulePage, false},
    {"https://ombe.example.org/vesk/?tab=files&ombe_app=cloud&dir=%2FPhotos", false},
    {"https://ombe.example.org/", false},
    {"http://intranet.example", false},
    {"https://b\u00fccher.example/", false},
    {"https://\u00e9cole.example/cours/?id=42", false},
    {"https://[2001:db8::1]:8443/cloud/", false},
    {"http://192.168.1.20:8080/status", false},
    {"../cloud/?view=recent", true},
    {"#msg-1234", true},
    {"/vesk/?tab=calendar", true},
    {"file:///home/user/Documents/report.pdf", false},
};

void BM_ParseMix(benchmark::State& state) {
  // Parsed once outside the timed loop, so the base's own parsing is not measured.
  const auto base = vesk::url::parse(kModulePage);
  for (auto _ : state) {
    for (const Input& input : kMix) {
      auto url = vesk::url::parse(input.text, input.relative ? &*base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  // Items are inputs, not passes: each iteration adds twelve.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kMix)));
}
BENCHMARK(BM_ParseMix);

void BM_ParseAsciiAbsolute(benchmark::State& state) {
  for (auto _ : state) {
    auto url = vesk::url::parse(kModulePage);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAsciiAbsolute);

void BM_ParseAndSerialize(benchmark::State& state) {
  for (auto _ : state) {
    auto href = vesk::url::parse(kModulePage)->href();
    benchmark::DoNotOptimize(href);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAndSerialize);

}  // namespace
