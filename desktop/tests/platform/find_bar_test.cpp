#include "platform/find_bar.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

TEST(FindStatus, CountsAndTheMatchShown) {
  const struct {
    const char* text;
    int total;
    std::optional<int> active;
    const char* said;
  } cases[] = {
      {"", 4, 2, ""},  // no search yet: nothing to say
      {"zèbre", 0, std::nullopt, "Aucun résultat"},
      {"zèbre", 0, 0, "Aucun résultat"},
      {"zèbre", 1, std::nullopt, "1 résultat"},
      {"zèbre", 7, std::nullopt, "7 résultats"},
      {"zèbre", 7, 3, "3 sur 7"},
      {"zèbre", 7, 0, "7 résultats"},  // Chromium's "none active yet"
  };
  for (const auto& c : cases) EXPECT_EQ(find_status(c.text, c.total, c.active), c.said) << c.total;
}

}  // namespace
}  // namespace vesk::platform
