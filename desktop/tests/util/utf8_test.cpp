#include "util/utf8.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace vesk::utf8 {
namespace {

struct ControlCase {
  std::string text;
  bool has_control;
  std::string without;
};

// The edges of both control ranges, and the neighbours that are not control characters.
TEST(Utf8, ControlCharactersAreC0DeleteC1SeparatorsAndFormatControls) {
  const ControlCase cases[] = {
      {"plain", false, "plain"},
      {"", false, ""},
      {std::string("a\0b", 3), true, "ab"},
      {"a\x1F"
       "b",
       true, "ab"},
      {"a b~", false, "a b~"},
      {"a\x7F"
       "b",
       true, "ab"},
      {"a\xC2\x80"
       "b",
       true, "ab"},
      {"a\xC2\x9F"
       "b",
       true, "ab"},
      {"a\xC2\xA0"
       "b",
       false,
       "a\xC2\xA0"
       "b"},  // no-break space
      {"\xC3\xA9t\xC3\xA9", false, "\xC3\xA9t\xC3\xA9"},
      {"end\xC2", false, "end\xC2"},  // a lone lead byte is not a control character
      // Separators, direction controls and invisible format characters, and their neighbours.
      {"a\u2028b\u2029c", true, "abc"},
      {"a\u2027b\u2030c", false, "a\u2027b\u2030c"},
      {"a\u202Ab\u202Ec", true, "abc"},
      {"a\u2066b\u2069c\u206Fd", true, "abcd"},
      {"a\u2065b", false, "a\u2065b"},
      {"a\u200Bb\u200Ec\u200Fd", true, "abcd"},
      {"a\u200Cb\u200Dc", false, "a\u200Cb\u200Dc"},  // joiners
      {"a\u061Cb\u061Bc", true, "ab\u061Bc"},
      {"a\u00ADb\u00AEc", true, "ab\u00AEc"},
      {"a\uFEFFb\uFFF9c\uFFFCd", true, "abc\uFFFCd"},
      {"a\u180Eb", true, "ab"},
      {"end\xE2\x80", false, "end\xE2\x80"},  // cut short
  };
  for (const ControlCase& c : cases) {
    EXPECT_EQ(has_control_character(c.text), c.has_control) << c.text;
    EXPECT_EQ(without_control_characters(c.text), c.without) << c.text;
  }
}

TEST(Utf8Test, EscapeMarkupKeepsOrEscapesQuotes) {
  const std::string text = "<a href=\"x\">Tom & Jerry's</a>";
  EXPECT_EQ(escape_markup(text, Quotes::Keep), "&lt;a href=\"x\"&gt;Tom &amp; Jerry's&lt;/a&gt;");
  EXPECT_EQ(escape_markup(text, Quotes::Escape),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;");
  EXPECT_EQ(escape_markup("é — ok", Quotes::Escape), "é — ok");
}

// A path made from UTF-8 text names the file the text names, and gives the same text back, for
// names outside the ANSI code page too.
TEST(Utf8Test, PathsRoundTripThroughTheFileSystem) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / to_path("vesk-chemins-é");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string names[] = {"Téléchargements",
                               "rapport final.pdf",
                               "Ελληνικά",
                               "日本語.txt",
                               "😀",
                               "a\xE2\x80\x8D"
                               "b"};
  for (const std::string& name : names) {
    const std::filesystem::path path = to_path(name);
    EXPECT_EQ(of_path(path), name);
    std::ofstream(dir / path) << name;
  }
  std::set<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    listed.insert(of_path(entry.path().filename()));
  EXPECT_EQ(listed, std::set<std::string>(std::begin(names), std::end(names)));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vesk::utf8
