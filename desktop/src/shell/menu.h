#pragma once
// The application menu: the tree and its events.

#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "shell/app_state.h"

namespace vesk::shell {

std::vector<platform::MenuItem> build_app_menu();

// Every activated custom item, by its exact id.
void handle_menu_event(AppState& state, std::string_view id);

}  // namespace vesk::shell
