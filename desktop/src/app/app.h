#pragma once
// Start-up and assembly of the application.

#include <string>
#include <vector>

namespace vesk::app {

inline constexpr std::string_view FATAL_PREFIX = "Erreur pendant l’exécution de l’application OMBE dédiée";

// What `vesk --help` prints: the usage, the link forms, the files and the environment.
std::string usage_text();

// Builds the shell, runs it, and returns the process exit status.
int run(const std::vector<std::string>& arguments);

}  // namespace vesk::app
