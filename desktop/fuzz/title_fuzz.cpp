// Feeds arbitrary page titles to the attention parser: it must never crash, a caller is at most
// 80 characters of the title itself, and the texts built from a title stay valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "attention/attention.h"
#include "util/utf8.h"

namespace {

// Scalar values of valid UTF-8: every byte but the continuation bytes starts one.
std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const std::string_view title(reinterpret_cast<const char*>(data), size);
  const attention::PageTitle parsed = attention::parse_page_title(title);
  if (!parsed.call && !parsed.caller.empty()) __builtin_trap();
  if (title.find(parsed.caller) == std::string_view::npos) __builtin_trap();
  if (utf8::is_valid(title)) {
    if (!utf8::is_valid(parsed.caller)) __builtin_trap();
    if (count_chars(parsed.caller) > attention::MAX_CALLER_CHARS) __builtin_trap();
    if (!utf8::is_valid(attention::window_title(title))) __builtin_trap();
  }
  (void)attention::unread_body("1", parsed.count);
  return 0;
}
