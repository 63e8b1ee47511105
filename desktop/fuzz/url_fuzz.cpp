// libFuzzer target: input bytes are "<url>" or "<url>\0<base>". Besides not crashing, a
// parsed URL must serialize to ASCII and reparse to the same href.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

// Input is parsed alone and, if it holds a NUL, again against the base after it; each successful
// result comes here. A failed parse is an ordinary outcome, while a broken property traps so that
// libFuzzer reports the input.
void check(const std::optional<vesk::url::Url>& url) {
  if (!url) return;
  const std::string href = url->href();
  for (char ch : href) {
    // Where char is signed, byte 0xC3 would be negative and pass the test without this cast.
    if (static_cast<unsigned char>(ch) >= 0x80) __builtin_trap();
  }
  const auto again = vesk::url::parse(href);
  if (!again || again->href() != href) __builtin_trap();
  if (url->serialize(true) != again->serialize(true)) __builtin_trap();
  (void)url->origin().serialize();
  (void)url->host_and_port();
  (void)url->search();
  (void)url->hash();
  if (url->query) (void)vesk::url::serialize_form(vesk::url::parse_form(*url->query));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  // Without a NUL, nul is npos and substr takes the whole input.
  const std::string_view input = bytes.substr(0, nul);

  const auto alone = vesk::url::parse(input);
  check(alone);
  if (nul != std::string_view::npos) {
    // Only the first NUL separates; later ones stay in the base.
    const auto base = vesk::url::parse(bytes.substr(nul + 1));
    check(base);
    if (base) check(vesk::url::parse(input, &*base));
  }
  (void)vesk::url::domain_to_ascii(input);
  return 0;
}
