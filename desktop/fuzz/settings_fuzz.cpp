// Feeds arbitrary bytes to the settings reader: it must never crash, and whatever it accepts
// must write back to a text that reads back to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk::settings;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vesk::Result<Settings> parsed = parse_settings(text);
  if (!parsed) return 0;
  vesk::Result<std::string> written = serialize_settings(parsed.value());
  if (!written) std::abort();  // accepted text is valid UTF-8, so it always serializes
  vesk::Result<Settings> reread = parse_settings(written.value());
  if (!reread || !(reread.value() == parsed.value())) std::abort();
  for (const ServerProfile& profile : parsed->servers) (void)is_canonical_server_url(profile.url);
  return 0;
}
