// Navigation decisions per second on the mix a module window sees.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "shell/navigation.h"

namespace {

// Both benchmarks put the same ten addresses to decide_navigation against one fixed origin. One
// parses them before timing starts, the other inside the timed loop, so the gap between the two
// rates is roughly the cost of parsing. Parse results are dereferenced unchecked, so an address
// added here must parse.
const std::vector<std::string> addresses = {
    "https://ombe.example.org/vesk/?tab=chats",
    "https://ombe.example.org/vesk/reunion/42?ombe_app=team",
    "https://ombe.example.org/cloud/?view=recent",
    "https://ombe.example.org/static/js/app.3f2a1c.js",
    "https://ombe.example.org/media/report.pdf",
    "https://ombe.example.org/__ombe_desktop_server_settings__",
    "https://ombe.example.org/admin/",
    "https://foreign.example/page?x=1",
    "mailto:someone@example.org",
    "about:blank",
};

void BM_DecideParsed(benchmark::State& state) {
  const vesk::url::Origin origin = vesk::url::parse("https://ombe.example.org/")->origin();
  std::vector<vesk::url::Url> parsed;
  for (const auto& address : addresses) parsed.push_back(*vesk::url::parse(address));
  for (auto _ : state) {
    for (const auto& url : parsed) benchmark::DoNotOptimize(vesk::shell::decide_navigation(origin, url));
  }
  // One iteration decides the whole list, so 1,000 iterations count as 10,000 items and the rate
  // is per address.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(parsed.size()));
}
BENCHMARK(BM_DecideParsed);

// What the web view's hook does: parse the address, then decide.
void BM_ParseAndDecide(benchmark::State& state) {
  const vesk::url::Origin origin = vesk::url::parse("https://ombe.example.org/")->origin();
  for (auto _ : state) {
    for (const auto& address : addresses) {
      // The parsed temporary lives until the end of the full expression, so it outlasts the
      // decision that reads it.
      benchmark::DoNotOptimize(vesk::shell::decide_navigation(origin, *vesk::url::parse(address)));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(addresses.size()));
}
BENCHMARK(BM_ParseAndDecide);

}  // namespace
