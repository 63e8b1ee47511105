#pragma once
// The commands of the local settings page, reached through the command bridge.

#include <cstddef>
#include <string>

#include "platform/platform.h"
#include "settings/settings.h"
#include "shell/app_state.h"

namespace vesk::commands {

using settings::MAX_LABEL_CHARS;
using settings::MAX_SERVERS;
// The desktop state's name of the system (the page compares it with "macOS" only).
#ifdef _WIN32
inline constexpr std::string_view OS_NAME = "Windows";
#else
inline constexpr std::string_view OS_NAME = "Linux";
#endif

// Answers one call; network commands answer later from the worker pool.
void dispatch_command(shell::AppState& state, const platform::CommandCall& call,
                      platform::CommandReply reply);

// The caller must be the settings window showing the local origin.
Result<void> ensure_local_settings(shell::AppState& state, std::string_view window_label);

}  // namespace vesk::commands
