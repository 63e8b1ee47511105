#pragma once
// Windows: labels, the local settings window, and what closing windows does.

#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "shell/app_state.h"
#include "update/update.h"

namespace vesk::shell {

inline constexpr std::string_view SETTINGS_WINDOW = "settings";
inline constexpr std::string_view PLATFORM_WINDOW = "main";
inline constexpr std::string_view POPUP_PREFIX = "popup-";

bool is_module_window(std::string_view label);  // "main" or "popup-" followed by more

inline constexpr std::string_view SETTINGS_ROUTE = "/__ombe_desktop_server_settings__";
using update::UPDATE_INSTALL_ROUTE;

// Evaluated in the settings window by show_settings_window.
inline constexpr std::string_view REFRESH_SCRIPT = "window.refreshDesktopState&&window.refreshDesktopState()";
inline constexpr std::string_view SERVER_SETTINGS_SCRIPT =
    "window.showServerSettings&&window.showServerSettings()";
// A settings page let go is loaded again with one of these fragments: its servers drawer open, or
// only the page back (never the program's start, so no automatic opening).
inline constexpr std::string_view SERVER_SETTINGS_FRAGMENT = "serveurs";
inline constexpr std::string_view BACK_FRAGMENT = "retour";

// The first size of the platform window: the remembered size when it fits the work area, else
// each side cut to the work area, never below the minimum. Without a known work area, as remembered.
platform::Size fit_window_size(platform::Size remembered, std::optional<platform::Size> work_area,
                               platform::Size minimum);

// Builds the local settings window on the embedded page, with its navigation guard and close handler.
Result<void> build_settings_window(AppState& state);

// Close request of the settings window: hidden, not closed, while the platform window exists.
bool settings_close_requested(AppState& state);

// Close request of the platform window: stores its size and maximized state, then brings the
// settings window back. Never prevents the close.
bool save_window_state(AppState& state);

// Stores the platform window's size and maximized state, if it is open (quitting closes it without
// a close request).
void remember_window_state(AppState& state);

// Hides the settings window; once it has stayed hidden a while, its page is let go until it is
// shown again: behind the module's windows, it would keep an engine process of its own.
void hide_settings_window(AppState& state);

// Brings the settings window to the front and refreshes it, or opens its servers drawer; a page let
// go is loaded again, told which of the two.
void show_settings_window(AppState& state, bool open_server_settings);

// Brings a window to the front: the one named while it is open, else the platform window, else the
// settings window (a notification may outlive the window it speaks for).
void bring_to_front(AppState& state, std::string_view label);

platform::Decision decide_settings_navigation(AppState& state, std::string_view address);

}  // namespace vesk::shell
