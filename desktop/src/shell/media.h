#pragma once
// Meetings and calls: who may use the microphone, the camera and the screen, and the notice that
// meeting pages get where the web engine has no WebRTC.

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "url/url.h"

namespace vesk::shell {

// The notice's button navigates here with the meeting's address in the query pair "page"; the
// navigation policy refuses it and hands that address to the system's browser.
inline constexpr std::string_view OPEN_IN_BROWSER_ROUTE = "/__ombe_desktop_open_in_browser__";
inline constexpr std::string_view OPEN_IN_BROWSER_PAIR = "page";

enum class WindowKind { Settings, Platform, Popup };
enum class Capability { Microphone, Camera, Screen, Geolocation, Notifications, Other };
enum class PermissionAnswer { Ask, Deny };

WindowKind window_kind(std::string_view label);

// Only the connected server's own pages in module windows may use the microphone, the camera and
// the screen, and only once the user allows it; everything else is denied without asking.
PermissionAnswer decide_permission(const url::Origin& requester, const url::Origin& server_origin,
                                   WindowKind kind, Capability capability);

// The question for a request of a window bound to server_origin; nothing when it is denied at once.
std::optional<platform::PermissionPrompt> permission_prompt(const platform::PermissionRequest& request,
                                                            const url::Origin& server_origin,
                                                            WindowKind kind);

// Run at document start in module pages after the page script: where the engine has no
// RTCPeerConnection, meeting pages and pages that try to start a call show the notice.
const std::string& call_notice_script();

// The page the notice's button asks to open in the browser: the route's "page" pair when it is a
// module page of the server origin.
std::optional<std::string> browser_page_address(const url::Url& route_address,
                                                const url::Origin& server_origin);

}  // namespace vesk::shell
