#pragma once
// Module windows: the window factory, every hook a module window gets (bound to the server origin
// captured when the platform window was made), and opening module pages.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "shell/app_state.h"
#include "shell/navigation.h"
#include "url/url.h"

namespace vesk::shell {

inline constexpr std::string_view INVALID_PAGE = "Page invalide.";
inline constexpr std::string_view OTHER_SERVER_OPEN =
    "La plateforme d’un autre serveur est ouverte. Fermez-la après avoir enregistré votre travail, puis "
    "réessayez.";

// A crashed page comes back, once per gap only, so that a page that crashes again at once is not
// loaded for ever (the menu still reloads it).
inline constexpr std::chrono::seconds CRASH_RELOAD_GAP{30};
std::function<bool()> crash_reload_hook();

// The hooks and page script every module window gets, bound to server_origin.
platform::WindowOptions module_window_options(std::string label, std::string address);
platform::WindowHooks module_window_hooks(AppState& state, const std::string& label,
                                          url::Origin server_origin);

// Opens a popup window on a module page, numbered from the shared counter, for the window opener.
void open_popup_window(AppState& state, const std::string& address, const url::Origin& server_origin,
                       const std::string& opener);

// Opens a page of the active server in the platform window (made when absent, else navigated
// and raised). Without a path, the start page, and an open window is only raised.
Result<void> open_module_page(AppState& state, std::optional<std::string_view> path);

}  // namespace vesk::shell
