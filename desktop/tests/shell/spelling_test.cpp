/*
 * Compares the whole language list made from each locale name, so order and duplicates count as
 * well as content.
 */
#include "shell/spelling.h"

#include <gtest/gtest.h>

namespace vesk::shell {
namespace {

TEST(Spelling, TheDesktopsLanguageThenFrench) {
  using V = std::vector<std::string>;
  // Encoding and modifier are cut and a hyphen becomes an underscore; a region in lower case or
  // with three letters leaves French alone.
  const struct {
    const char* locale;
    V languages;
  } cases[] = {
      {"de_DE.UTF-8@euro", {"de_DE", "fr_FR"}},
      {"en-GB", {"en_GB", "fr_FR"}},  // BCP 47
      {"fr_FR.UTF-8", {"fr_FR"}},
      {"fr_CA.UTF-8", {"fr_CA", "fr_FR"}},
      {"ast_ES", {"ast_ES", "fr_FR"}},
      {"pt", {"pt", "fr_FR"}},
      {"C.UTF-8", {"fr_FR"}},
      {"POSIX", {"fr_FR"}},
      {"", {"fr_FR"}},
      {"../../etc/passwd", {"fr_FR"}},  // a dictionary name, never a path
      {"de_de", {"fr_FR"}},
      {"de_DEU", {"fr_FR"}},
  };
  for (const auto& c : cases) EXPECT_EQ(spelling_languages(c.locale), c.languages) << c.locale;
}

}  // namespace
}  // namespace vesk::shell
