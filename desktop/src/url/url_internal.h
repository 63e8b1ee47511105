#pragma once
// Helpers shared by the files of vesk_url; not part of its interface.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::url::detail {

// One bit per percent-encode set, so a single table answers every membership question.
enum : std::uint8_t {
  kSetC0 = 1,
  kSetFragment = 2,
  kSetQuery = 4,
  kSetSpecialQuery = 8,
  kSetPath = 16,
  kSetUserinfo = 32,
  kSetComponent = 64,
  kSetForm = 128,
};

constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> t{};
  auto add = [&t](std::string_view chars, std::uint8_t bits) {
    for (char ch : chars) t[static_cast<unsigned char>(ch)] |= bits;
  };
  // Each set includes the ones it is built on, so the bits accumulate outward.
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b > 0x7E) t[b] = 0xFF;
  }
  add(" \"<>`", kSetFragment);
  add(" \"#<>", kSetQuery | kSetSpecialQuery | kSetPath | kSetUserinfo | kSetComponent | kSetForm);
  add("'", kSetSpecialQuery);
  add("?^`{}", kSetPath | kSetUserinfo | kSetComponent | kSetForm);
  add("/:;=@[\\]|", kSetUserinfo | kSetComponent | kSetForm);
  add("$%&+,", kSetComponent | kSetForm);
  add("!'()~", kSetForm);
  return t;
}

inline constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

inline bool in_set(unsigned char b, std::uint8_t set) { return (kEncodeTable[b] & set) != 0; }

// Byte classes the parser scans for; a scan stops at any byte whose class is in its mask.
enum : std::uint8_t {
  kClassSchemeChar = 1,     // ASCII alphanumeric, "+", "-", "."
  kClassEndsAuthority = 2,  // "/", "?", "#"
  kClassBackslash = 4,
  kClassHostDelimiter = 8,  // ":", "[", "]"
  kClassForbiddenDomain = 16,
  kClassForbiddenHost = 32,
};

constexpr std::array<std::uint8_t, 256> make_class_table() {
  std::array<std::uint8_t, 256> t{};
  for (int b = '0'; b <= '9'; ++b) t[b] |= kClassSchemeChar;
  for (int b = 'a'; b <= 'z'; ++b) t[b] |= kClassSchemeChar;
  for (int b = 'A'; b <= 'Z'; ++b) t[b] |= kClassSchemeChar;
  t['+'] |= kClassSchemeChar;
  t['-'] |= kClassSchemeChar;
  t['.'] |= kClassSchemeChar;
  t['/'] |= kClassEndsAuthority;
  t['?'] |= kClassEndsAuthority;
  t['#'] |= kClassEndsAuthority;
  t['\\'] |= kClassBackslash;
  t[':'] |= kClassHostDelimiter;
  t['['] |= kClassHostDelimiter;
  t[']'] |= kClassHostDelimiter;
  for (char ch : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
    t[static_cast<unsigned char>(ch)] |= kClassForbiddenHost | kClassForbiddenDomain;
  }
  // Forbidden domain code points add C0 controls, "%" and DEL.
  for (int b = 0; b < 0x20; ++b) t[b] |= kClassForbiddenDomain;
  t['%'] |= kClassForbiddenDomain;
  t[0x7F] |= kClassForbiddenDomain;
  return t;
}

inline constexpr std::array<std::uint8_t, 256> kClassTable = make_class_table();

inline bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(int c) { return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline int hex_value(int c) { return is_ascii_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Appends bytes, percent-encoding those in `set`. The bytes must be valid UTF-8, so
// encoding byte by byte equals encoding code point by code point.
void append_encoded(std::string& out, std::string_view bytes, std::uint8_t set);

bool is_ascii(std::string_view s);
bool is_valid_utf8(std::string_view s);
// Replaces each maximal ill-formed subsequence with U+FFFD, as the Encoding Standard's
// UTF-8 decoder does.
std::string replace_invalid_utf8(std::string_view s);

std::string percent_decode_bytes(std::string_view text);

// The host parser; returns the serialized host.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace vesk::url::detail
