#pragma once
// Small UTF-8 helpers shared by the subsystems.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::utf8 {

bool is_valid(std::string_view text);
// Trims Unicode white space (the White_Space property) from both ends; text must be valid UTF-8.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
// The first `count` scalar values of text (all of it when shorter).
std::string_view first_chars(std::string_view text, std::size_t count);

// Control characters are never shown nor passed on: U+0000 to U+001F and U+007F to U+009F, the
// line and paragraph separators, the bidirectional controls and the invisible format characters
// (the joiners U+200C and U+200D stay: scripts and emoji need them).
// Length in bytes of the control character at text[at]; 0 when there is none.
std::size_t control_length(std::string_view text, std::size_t at);
bool has_control_character(std::string_view text);
std::string without_control_characters(std::string_view text);

// Text made safe inside markup: & < > always; with Quotes::Escape also " and ' (for attribute
// values and HTML pages; notification bodies keep their quotes as written).
enum class Quotes { Keep, Escape };
std::string escape_markup(std::string_view text, Quotes quotes);

// Paths to and from UTF-8 text: std::filesystem's narrow strings use the ANSI code page on
// Windows, so every path the core builds from text or shows goes through these.
std::filesystem::path to_path(std::string_view text);
std::string of_path(const std::filesystem::path& path);

}  // namespace vesk::utf8
