#pragma once
// The find bar both backends draw above a page: its words, and what it says of the matches.

#include <optional>
#include <string>
#include <string_view>

namespace vesk::platform {

inline constexpr std::string_view FIND_PLACEHOLDER = "Rechercher dans la page";
inline constexpr std::string_view FIND_PREVIOUS = "Résultat précédent (Maj+Entrée)";
inline constexpr std::string_view FIND_NEXT = "Résultat suivant (Entrée)";
inline constexpr std::string_view FIND_CLOSE = "Fermer la recherche (Échap)";

// "3 sur 7" where the engine tells which match is shown, "7 résultats" where it does not; nothing
// before a search.
std::string find_status(std::string_view text, int total, std::optional<int> active);

}  // namespace vesk::platform
