// Percent-encoding, UTF-8 repair and application/x-www-form-urlencoded.

#include <cstring>

#include "url/url.h"
#include "url/url_internal.h"

namespace vesk::url {
namespace detail {

namespace {
constexpr char kUpperHex[] = "0123456789ABCDEF";
// U+FFFD in UTF-8; each ill-formed stretch that is repaired grows or shrinks to these three bytes.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
}  // namespace

// Appends to `out` without clearing it, so callers can build a string from several pieces. A byte
// in `set` becomes "%" and two uppercase hex digits: 0x2F gives "%2F".
void append_encoded(std::string& out, std::string_view bytes, std::uint8_t set) {
  // Copy runs of bytes that need no encoding in one go: the common case is all of them.
  std::size_t run = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (!in_set(b, set)) continue;
    out.append(bytes.data() + run, i - run);
    const char enc[3] = {'%', kUpperHex[b >> 4], kUpperHex[b & 0xF]};
    out.append(enc, 3);
    run = i + 1;
  }
  // Flushes what follows the last encoded byte, or the whole input when nothing was encoded.
  out.append(bytes.data() + run, bytes.size() - run);
}

bool is_ascii(std::string_view s) {
  for (char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when ill-formed. On 0, *bad is
// the length of the maximal subpart to replace with one U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t* bad) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t needed = 0;
  // These bounds apply to the second byte only. Some lead bytes narrow them to shut out overlong
  // forms, surrogates and values above U+10FFFF.
  unsigned char lower = 0x80, upper = 0xBF;
  // 0xC0 and 0xC1 are left out: they could only start a two-byte form of an ASCII character.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    needed = 2;
    // E0 followed by less than A0 would encode a value below U+0800, which fits in two bytes.
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    needed = 3;
    // F0 followed by less than 90 would stay below U+10000; F4 followed by more than 8F would pass
    // U+10FFFF.
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= needed; ++k) {
    // Truncated input: the lead byte and the k - 1 good continuation bytes form one subpart. E2 82
    // at the end gives *bad = 2, hence a single U+FFFD.
    if (i + k >= s.size()) {
      *bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    // The offending byte is not counted in *bad, so it is examined again as a possible start: E2
    // 41 gives one U+FFFD and then "A".
    if (b < lower || b > upper) {
      *bad = k;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0, bad = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = utf8_sequence(s, i, &bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Terminates on any input because *bad is at least 1 whenever the length is 0.
std::string replace_invalid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0, bad = 0;
  while (i < s.size()) {
    const std::size_t len = utf8_sequence(s, i, &bad);
    if (len == 0) {
      out.append(kReplacement);
      i += bad;
    } else {
      out.append(s.data() + i, len);
      i += len;
    }
  }
  return out;
}

// One pass, never decoding its own output: "%2541" gives "%41". A "%" without two hex digits stays
// as it is. The result may be ill-formed UTF-8, which callers have to check or repair.
std::string percent_decode_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '%' && i + 2 < text.size() && is_ascii_hex(static_cast<unsigned char>(text[i + 1])) &&
        is_ascii_hex(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(text[i + 2]))));
      i += 2;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace detail

namespace {

// The byte classes of each EncodeSet, in the order of its values.
constexpr std::uint8_t kSetBits[] = {detail::kSetC0,           detail::kSetFragment, detail::kSetQuery,
                                     detail::kSetSpecialQuery, detail::kSetPath,     detail::kSetUserinfo,
                                     detail::kSetComponent,    detail::kSetForm};
// Checks the number of entries, not their order: a value inserted before Form needs its entry at
// the same position here.
static_assert(sizeof kSetBits == static_cast<std::size_t>(EncodeSet::Form) + 1);

std::uint8_t set_bits(EncodeSet set) { return kSetBits[static_cast<std::size_t>(set)]; }

std::string valid_utf8(std::string_view s) {
  if (detail::is_ascii(s) || detail::is_valid_utf8(s)) return std::string(s);
  return detail::replace_invalid_utf8(s);
}

}  // namespace

// Repairs the input, then encodes it. With `space_as_plus`, spaces become "+" whatever the set
// says about them.
std::string percent_encode(std::string_view utf8, EncodeSet set, bool space_as_plus) {
  std::string repaired;
  if (!detail::is_ascii(utf8) && !detail::is_valid_utf8(utf8)) {
    repaired = detail::replace_invalid_utf8(utf8);
    // `utf8` now views `repaired`, which therefore has to live until the function returns.
    utf8 = repaired;
  }
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 4);
  if (!space_as_plus) {
    detail::append_encoded(out, utf8, set_bits(set));
    return out;
  }
  std::size_t start = 0;
  // Runs one step past the end so that the last piece is flushed too: "a b" appends "a", "+", then
  // "b" at i == 3.
  for (std::size_t i = 0; i <= utf8.size(); ++i) {
    if (i < utf8.size() && utf8[i] != ' ') continue;
    detail::append_encoded(out, utf8.substr(start, i - start), set_bits(set));
    if (i < utf8.size()) out.push_back('+');
    start = i + 1;
  }
  return out;
}

// "+" is replaced before percent-decoding; the other way round, "%2B" would end up as a space
// instead of a plus sign.
std::string decode_form_component(std::string_view text) {
  std::string plus_free(text);
  for (char& ch : plus_free) {
    if (ch == '+') ch = ' ';
  }
  return valid_utf8(detail::percent_decode_bytes(plus_free));
}

// Keeps order and duplicates. Empty pieces are dropped, and a name without "=" gets an empty
// value: "a=1&&b" gives ("a", "1") and ("b", "").
FormPairs parse_form(std::string_view input) {
  FormPairs out;
  while (!input.empty()) {
    const std::size_t amp = input.find('&');
    const std::string_view bytes = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
    if (bytes.empty()) continue;
    // Only the first "=" separates: "a=b=c" is the name "a" with the value "b=c".
    const std::size_t eq = bytes.find('=');
    const std::string_view name = bytes.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : bytes.substr(eq + 1);
    out.emplace_back(decode_form_component(name), decode_form_component(value));
  }
  return out;
}

std::string serialize_form(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Works as the separator test because a pair writes at least "=", even when its name and value
    // are both empty.
    if (!out.empty()) out.push_back('&');
    out += percent_encode(name, EncodeSet::Form, true);
    out.push_back('=');
    out += percent_encode(value, EncodeSet::Form, true);
  }
  return out;
}

}  // namespace vesk::url
