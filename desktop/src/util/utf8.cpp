/*
 * Validates, trims, cuts and filters UTF-8 held in plain byte strings, escapes it for markup and
 * converts it to and from paths. Validation and trimming share one strict decoder; cutting and
 * control-character removal look only at byte patterns and do not validate. The functions that
 * return a view point into the caller's text, which must outlive the result.
 */
#include "util/utf8.h"

#include <cstdint>

namespace vesk::utf8 {
namespace {

// Decodes one scalar value at text[i]; returns its length, 0 when malformed.
std::size_t decode(std::string_view text, std::size_t i, char32_t& out) {
  // Where char is signed, bytes from 0x80 up would be negative without this cast and fail the
  // range tests below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t value = 0;
  // C0 and C1 could only begin overlong forms, 80 to BF are continuation bytes and nothing valid
  // starts with F5 or above, so these all fall through to the final return 0.
  if (lead < 0x80) {
    out = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char c = byte(i + k);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 80 A8 goes from 2 to 0x80 to 0x2028.
    value = (value << 6) | (c & 0x3F);
  }
  // Reject overlong forms, surrogates and values past U+10FFFF.
  if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  out = value;
  return length;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid(std::string_view text) {
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = decode(text, i, c);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string_view trim_start(std::string_view text) {
  char32_t c;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t length = decode(text, begin, c);
    // A malformed byte ends the trim and stays in the text.
    if (length == 0 || !is_white_space(c)) break;
    begin += length;
  }
  return text.substr(begin);
}

std::string_view trim(std::string_view text) {
  text = trim_start(text);
  char32_t c;
  const std::size_t begin = 0;
  std::size_t end = text.size();
  // Text made only of white space is already empty here, so the loop does not run.
  while (end > begin) {
    // Step back to the lead byte of the last scalar value.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t length = decode(text, start, c);
    // A length that stops short of end means stray continuation bytes: for 61 20 80, start lands
    // on the space, whose length 1 does not reach end, and nothing is cut.
    if (length == 0 || start + length != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Cuts just before the lead byte of the next character, so none is split: "éab" with count 1
      // stops at i = 2, after both bytes of é.
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

// The byte at text[at] must exist; a sequence cut off by the end of the text gives 0.
std::size_t control_length(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x20 || byte == 0x7F) return 1;
  if (at + 1 >= text.size()) return 0;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  // U+0080 to U+009F are encoded as C2 80 to C2 9F; U+00AD soft hyphen as C2 AD.
  if (byte == 0xC2) return (second >= 0x80 && second <= 0x9F) || second == 0xAD ? 2 : 0;
  if (byte == 0xD8) return second == 0x9C ? 2 : 0;  // U+061C Arabic letter mark
  if (at + 2 >= text.size()) return 0;
  const auto third = static_cast<unsigned char>(text[at + 2]);
  // Meaningful only for a three-byte sequence, which the next test confirms before the value is
  // used: E2 80 8B gives 0x200B.
  const char32_t point = ((byte & 0x0Fu) << 12) | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
  if ((byte & 0xF0) != 0xE0 || (second & 0xC0) != 0x80 || (third & 0xC0) != 0x80) return 0;
  const bool hidden = point == 0x180E || point == 0x200B || point == 0x200E || point == 0x200F ||
                      (point >= 0x2028 && point <= 0x202E) || (point >= 0x2060 && point <= 0x2064) ||
                      (point >= 0x2066 && point <= 0x206F) || point == 0xFEFF ||
                      (point >= 0xFFF9 && point <= 0xFFFB);
  return hidden ? 3 : 0;
}

bool has_control_character(std::string_view text) {
  // Stepping by single bytes makes no false match, since a continuation byte passes none of
  // control_length's first-byte tests.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (control_length(text, i) != 0) return true;
  }
  return false;
}

std::string without_control_characters(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t skip = control_length(text, i); skip != 0) {
      i += skip;
    } else {
      kept += text[i++];
    }
  }
  return kept;
}

std::string escape_markup(std::string_view text, Quotes quotes) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char ch : text) {
    // The continue statements skip the plain append after the switch, while a kept quote breaks
    // out to reach it. Text already escaped is escaped again: "&lt;" becomes "&amp;lt;".
    switch (ch) {
      case '&':
        escaped += "&amp;";
        continue;
      case '<':
        escaped += "&lt;";
        continue;
      case '>':
        escaped += "&gt;";
        continue;
      case '"':
        if (quotes == Quotes::Escape) {
          escaped += "&quot;";
          continue;
        }
        break;
      case '\'':
        if (quotes == Quotes::Escape) {
          escaped += "&#39;";
          continue;
        }
        break;
    }
    escaped += ch;
  }
  return escaped;
}

std::filesystem::path to_path(std::string_view text) {
  // The char8_t elements are what make path read the bytes as UTF-8.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string of_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace vesk::utf8
