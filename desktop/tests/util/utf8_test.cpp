#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::utf8 {
namespace {

struct ControlCase {
  std::string text;
  bool has_control;
  std::string without;
};

// The edges of both control ranges, and the neighbours that are not control characters.
TEST(Utf8, ControlCharactersAreC0DeleteAndC1) {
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
  };
  for (const ControlCase& c : cases) {
    EXPECT_EQ(has_control_character(c.text), c.has_control) << c.text;
    EXPECT_EQ(without_control_characters(c.text), c.without) << c.text;
  }
}

}  // namespace
}  // namespace vesk::utf8
