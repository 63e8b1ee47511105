/*
 * Finds menu pages in a fixed table and strips blanks around the configured public server.
 */
#include "module/module.h"


namespace vesk::module {


std::optional<MenuPage> find_menu_page(std::string_view id) {
  for (const auto& page : MENU_PAGES) {
    if (page.id == id) return page;
  }
  return std::nullopt;
}

std::string_view open_server_trimmed() {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  std::string_view text = OPEN_SERVER;
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  // Both positions are inclusive, hence the + 1: " ab " gives first 1, last 2, length 2.
  return text.substr(first, last - first + 1);
}

}  // namespace vesk::module
