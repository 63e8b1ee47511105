#pragma once
// Deep links of the "ombe-vesk" and "ombe-team" schemes: a page of the module on the active server.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_state.h"

namespace vesk::shell {

inline constexpr std::array<std::string_view, 2> DEEP_LINK_SCHEMES = {"ombe-vesk", "ombe-team"};

// The server path a link names, rewritten to the module's pages; null when the link is unusable.
std::optional<std::string> deep_link_path(std::string_view link);

// Opens the link's page, or brings the settings window back.
void handle_deep_link(AppState& state, std::string_view link);

// The arguments of a launch that are deep links ("ombe-vesk://…" or "ombe-team://…"), in order.
std::vector<std::string> deep_links_in(const std::vector<std::string>& arguments);

// A second launch handed its arguments (program path first) to this instance.
void handle_second_launch(AppState& state, const std::vector<std::string>& arguments);

}  // namespace vesk::shell
