#pragma once
// What a module window may show, and what it does instead with the rest: the navigation and
// new-window policies against the server's origin, and how often a page may act without the user.

#include <array>
#include <chrono>
#include <string_view>

#include "platform/platform.h"
#include "shell/app_state.h"
#include "url/url.h"
#include "util/delays.h"

namespace vesk::shell {

inline constexpr std::array<std::string_view, 18> MODULE_PATH_PREFIXES = {
    "/vesk/",
    "/vesk/reunion/",
    "/cloud/",
    "/collaboration/vesk/",
    "/collaboration/cloud/",
    "/partage/cloud/",
    "/bureau/",
    "/prompt/",
    "/agenda/",
    "/sceaux/",
    "/v/",
    "/login/",
    "/logout/",
    "/session-locked/",
    "/invitation/accept/",
    "/inscription/",
    "/static/",
    "/media/",
};
inline constexpr std::string_view APP_QUERY_NAME = "ombe_app";

// "/" exactly, or a path starting with one of the prefixes (byte for byte, as serialized).
bool is_module_path(std::string_view path);

// What a module window does with a navigation or a new-window request.
enum class Action { None, ShowServerSettings, InstallUpdate, OpenExternally, OpenPopup, OpenInBrowser };
struct NavigationDecision {
  platform::Decision decision;
  Action action;
  friend bool operator==(const NavigationDecision&, const NavigationDecision&) = default;
};

// The decision for the window's own document (top level).
NavigationDecision decide_navigation(const url::Origin& server_origin, const url::Url& address);
// Before the engine knows whether a load is the window's own or a frame's: what the window may
// show is allowed; what it may not but a frame may (web pages, data, blob, srcdoc) is FramesOnly,
// decided again once the load turns out to be the window's own; the rest is refused.
platform::Decision first_decision(const NavigationDecision& top_level, const url::Url& address);
// The web view's own new window is always refused.
NavigationDecision decide_new_window(const url::Origin& server_origin, const url::Url& address);

// Whether a decided action is carried out now. The user's own always is. Without the user (or
// when the engine cannot tell), a page gets no new window and no open-in-browser page, and
// raises the settings window or reaches the system's opener at most once per gap. `last` is
// updated with what is carried out.
bool may_carry_out(Action action, platform::Activation activation, std::chrono::steady_clock::time_point now,
                   PageActionTimes& last, const util::Delays& delays);

}  // namespace vesk::shell
