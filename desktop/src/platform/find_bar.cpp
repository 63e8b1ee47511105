/*
 * Phrases a page search's match count in French.
 */
#include "platform/find_bar.h"

namespace vesk::platform {

std::string find_status(std::string_view text, int total, std::optional<int> active) {
  if (text.empty()) return "";
  if (total <= 0) return "Aucun résultat";
  // An absent or zero position falls through to the plain count.
  if (active && *active >= 1) return std::to_string(*active) + " sur " + std::to_string(total);
  return std::to_string(total) + (total == 1 ? " résultat" : " résultats");
}

}  // namespace vesk::platform
