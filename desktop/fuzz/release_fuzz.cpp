// Feeds arbitrary release descriptions to the update reader: it must never crash, and whatever
// it offers is strictly newer than the running version and downloads over https.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/service.h"
#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const update::Version running = *update::parse_version("0.3.0");

  if (const std::optional<update::Version> version = update::parse_version(text)) {
    if (update::compare_versions(*version, *version) != 0) __builtin_trap();
    const auto forward = update::compare_versions(*version, running);
    const auto backward = update::compare_versions(running, *version);
    if ((forward < 0) != (backward > 0) || (forward == 0) != (backward == 0)) __builtin_trap();
  }

  const auto release = update::parse_release(text, "0.3.0", "linux", "x86_64");
  if (!release || !release.value()) return 0;
  const update::UpdateRecord& record = *release.value();
  const std::optional<update::Version> offered = update::parse_version(record.version);
  if (!offered || update::compare_versions(*offered, running) <= 0) __builtin_trap();
  const std::optional<url::Url> download = url::parse(record.url);
  if (!download || download->scheme != "https" || record.signature.empty()) __builtin_trap();
  return 0;
}
