// The host parser of the WHATWG URL Standard: domains (through ICU's UTS #46), IPv4,
// IPv6 and opaque hosts.

#include <unicode/uidna.h>

#include <array>
#include <climits>
#include <cstdint>

#include "url/url.h"
#include "url/url_internal.h"

namespace vesk::url {
namespace detail {

namespace {

// Lies outside the byte range 0 to 255, so lookahead past the end compares unequal to every
// character.
constexpr int kEof = -1;

// ---- IPv4 ----

// Values above this saturate: they fail every range check anyway.
constexpr std::uint64_t kIpv4Saturated = std::uint64_t{1} << 40;

// The IPv4 number parser; the validation-error flag is of no use here.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  // An empty part is no number, which makes "1..2" fail. A bare "0x", however, passes with the
  // value 0, since its prefix is removed after this test.
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    // A leading zero means octal: "010" is 8 and "08" fails. A lone "0" is too short for this
    // branch and is read as decimal.
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char ch : in) {
    const int c = static_cast<unsigned char>(ch);
    int digit;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = hex_value(c);
    } else if (c >= '0' && c < '0' + (radix == 16 ? 10 : radix)) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // Cannot overflow: the previous value is at most 2^40, so even times 16 it stays far below
    // 2^64.
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    if (value > kIpv4Saturated) value = kIpv4Saturated;
  }
  return value;
}

// Decides whether parse_host must read the host as IPv4. Once this is true, a failed IPv4 parse
// rejects the host instead of falling back to a domain name.
bool ends_in_a_number(std::string_view in) {
  if (!in.empty() && in.back() == '.') in.remove_suffix(1);
  const std::size_t dot = in.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? in : in.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char ch : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(ch));
  // Tested apart from the number parser, which refuses "09" as octal: a host ending in ".09" must
  // still count as numeric and then be rejected.
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts; the last one fills all the bytes the others leave. "127.1" gives 127
// << 24 plus 1, that is 127.0.0.1.
std::optional<std::uint32_t> parse_ipv4(std::string_view in) {
  if (!in.empty() && in.back() == '.') in.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  while (true) {
    const std::size_t dot = in.find('.');
    // Stops a fifth part before it is written past the end of the array.
    if (count == 4) return std::nullopt;
    const auto number = parse_ipv4_number(in.substr(0, dot));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    in.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // The last part covers 5 - count bytes: below 2^32 when alone, below 2^24 after one other part,
  // below 256 as the fourth. "1.256" is thus valid and means 1.0.1.0.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  out.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

// ---- IPv6 ----

using Ipv6 = std::array<std::uint16_t, 8>;

// Takes the text between the brackets. `piece` is the next slot to fill; `compress` is the slot
// just after the one "::" claims, or -1 while no "::" was seen.
std::optional<Ipv6> parse_ipv6(std::string_view in) {
  Ipv6 address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&in](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof; };

  // A leading colon is valid only as the first half of "::".
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    // The colon after a piece is consumed further down, so a colon met here is the second half of
    // "::". A second "::" would be ambiguous and fails.
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Stops after four digits; a fifth one is then neither "." nor ":" nor the end, and the
    // address fails.
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were the first decimal number of an embedded IPv4 address: go
      // back and read them again. It fills two pieces, so it must start at piece 6 or earlier.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;  // leading zero
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          // Checked after each digit, so a long run of digits cannot overflow the int.
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: 192 and 168 give 0xC0 * 0x100 + 0xA8 = 0xC0A8.
        // `piece` moves on after the second and the fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the end announces a piece that never comes.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces read after "::" to the end, leaving zeros in the gap. "1::2" has filled slots
  // 0 and 2 with piece == 3 and compress == 2: one swap exchanges slots 2 and 7.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// Returns the start of the longest run of zero pieces, or -1. `longest_size` starts at 1, so a
// lone zero is not compressed, and the strict comparison keeps the first of two equal runs.
int ipv6_compressed_index(const Ipv6& address) {
  int longest_index = -1, longest_size = 1, found_index = -1, found_size = 0;
  for (int i = 0; i < 8; ++i) {
    if (address[i] != 0) {
      if (found_size > longest_size) {
        longest_index = found_index;
        longest_size = found_size;
      }
      found_index = -1;
      found_size = 0;
    } else {
      if (found_index == -1) found_index = i;
      ++found_size;
    }
  }
  // A run reaching the last piece was not closed in the loop, so it is compared here.
  return found_size > longest_size ? found_index : longest_index;
}

// Writes lowercase hex without leading zeros: seven zero pieces and a 1 become "[::1]".
std::string serialize_ipv6_bracketed(const Ipv6& address) {
  static constexpr char kLowerHex[] = "0123456789abcdef";
  std::string out = "[";
  const int compress = ipv6_compressed_index(address);
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // Past the first piece, the previous one has already written its colon, so one more
      // completes the "::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int nibble = (address[i] >> shift) & 0xF;
      // shift == 0 makes a zero piece outside the compressed run print as "0" rather than nothing.
      if (nibble != 0 || started || shift == 0) {
        out.push_back(kLowerHex[nibble]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---- Domains ----

const UIDNA* uts46(bool strict) {
  // Nontransitional processing keeps characters such as "ß" distinct instead of mapping them to
  // "ss".
  constexpr std::uint32_t kOptions = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                     UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
  // Function-local statics: opened once, thread-safe; ICU allows concurrent use.
  static const UIDNA* const relaxed = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(kOptions, &status);
    // A failed opening is remembered as null for the life of the process; unicode_to_ascii then
    // refuses what it is given.
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  static const UIDNA* const strict_idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(kOptions | UIDNA_USE_STD3_RULES, &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return strict ? strict_idna : relaxed;
}

// Unicode ToASCII with CheckBidi and CheckJoiners; CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength follow `strict`.
std::optional<std::string> unicode_to_ascii(std::string_view domain, bool strict) {
  const UIDNA* idna = uts46(strict);
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::nullopt;
  std::uint32_t ignored = 0;
  if (!strict) {
    // Accepted when not strict, so that names such as "a--b" or "a..b" get through.
    ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
              UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  }
  std::string out(domain.size() < 64 ? 256 : domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    // On overflow ICU returns the length it needs, so the second attempt uses a buffer of exactly
    // that size.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    // ICU reports a bad name in info.errors while `status` still says success, so both have to be
    // tested.
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// Hosts of non-special schemes keep their case and percent-escapes and are not read as IPv4. Empty
// input succeeds with an empty host.
std::optional<std::string> parse_opaque_host(std::string_view in) {
  for (char ch : in) {
    if (kClassTable[static_cast<unsigned char>(ch)] & kClassForbiddenHost) return std::nullopt;
  }
  std::string out;
  out.reserve(in.size());
  append_encoded(out, in, kSetC0);
  return out;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6_bracketed(*address);
  }
  if (is_opaque) return parse_opaque_host(input);

  std::string decoded;
  std::string_view domain = input;
  // Decoded before the domain is processed, so "%65xample.com" and "example.com" give the same
  // host.
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode_bytes(input);
    domain = decoded;
  }
  auto ascii = domain_to_ascii(domain, false);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    const auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return std::nullopt;
    return serialize_ipv4(*ipv4);
  }
  return ascii;
}

}  // namespace detail

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  try {
    // The strict path returns ICU's answer directly, without the scan for forbidden code points
    // below.
    if (be_strict) return detail::unicode_to_ascii(domain, true);
    // ASCII input skips IDNA altogether (web compatibility, per the standard): it is only
    // lowercased. One pass lowercases, checks for ASCII and for forbidden code points.
    std::string result(domain.size(), '\0');
    // ORs all the bytes together: it reaches 0x80 as soon as one of them is not ASCII.
    unsigned char all = 0;
    std::uint8_t classes = 0;
    for (std::size_t i = 0; i < domain.size(); ++i) {
      const auto b = static_cast<unsigned char>(domain[i]);
      all |= b;
      classes |= detail::kClassTable[b];
      result[i] = detail::ascii_lower(static_cast<char>(b));
    }
    if (all >= 0x80) {
      if (!detail::is_valid_utf8(domain)) return std::nullopt;  // U+FFFD would fail UTS #46
      auto mapped = detail::unicode_to_ascii(domain, false);
      if (!mapped) return std::nullopt;
      result = std::move(*mapped);
      // The classes gathered from the raw bytes no longer apply. The mapping can turn a non-ASCII
      // character into an ASCII one, so the output itself is checked.
      classes = 0;
      for (char ch : result) classes |= detail::kClassTable[static_cast<unsigned char>(ch)];
    }
    // The result can be empty even for non-empty input, as when it holds only ignored characters
    // such as U+00AD.
    if (result.empty() || (classes & detail::kClassForbiddenDomain) != 0) return std::nullopt;
    return result;
  } catch (...) {  // only allocation failure can get here
    return std::nullopt;
  }
}

}  // namespace vesk::url
