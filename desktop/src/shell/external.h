#pragma once
// Hands addresses that module windows must not show to the desktop's own handlers.

#include <string_view>

#include "shell/app_state.h"

namespace vesk::shell {

inline constexpr std::string_view WINDOWS_MICROPHONE_SETTINGS = "ms-settings:privacy-microphone";
inline constexpr std::string_view APPLE_MICROPHONE_SETTINGS =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";

enum class ExternalAction { Ignore, OpenWithDefaultHandler, OpenMicrophoneSettings };

// Which handler an address goes to: web, mail and telephone addresses without control
// characters, and the microphone privacy settings; everything else is dropped.
ExternalAction external_action(std::string_view address);

// Starts the handler and forgets it; never fails.
void open_externally(AppState& state, std::string_view address);

}  // namespace vesk::shell
