#pragma once
// Attention from page titles: incoming calls and unread counts announced by the server's pages.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vesk::attention {

inline constexpr std::string_view CALL_MARKER = "\xF0\x9F\x93\x9E";  // U+1F4DE telephone receiver
inline constexpr std::string_view CALLER_SEPARATOR = " \xC2\xB7 ";   // space, middle dot, space
inline constexpr std::size_t MAX_CALLER_CHARS = 80;

inline constexpr std::string_view CALL_TITLE = "OMBE — Appel entrant";
inline constexpr std::string_view CALL_HINT = "Ouvrez OMBE pour rejoindre ou refuser.";
inline constexpr std::string_view UNKNOWN_CALLER = "Un appel ou une réunion Vesk vous attend.";
inline constexpr std::string_view UNREAD_TITLE = "OMBE";

struct PageTitle {
  std::int64_t count = 0;
  bool call = false;
  std::string caller;
  friend bool operator==(const PageTitle&, const PageTitle&) = default;
};

PageTitle parse_page_title(std::string_view title);

// The unread notification's body for `added` new items and `total` unread.
std::string unread_body(std::string_view added, std::int64_t total);
// The window title for a page title: the page's title followed by the module name.
std::string window_title(std::string_view page_title);

// Notification ids: each kind replaces its previous notification.
inline constexpr std::string_view CALL_NOTIFICATION = "call";
inline constexpr std::string_view UNREAD_NOTIFICATION = "unread";

using Clock = std::chrono::steady_clock;

// Unread count and call flag of the last page title handled, and what is still to be told
// once the rate limit allows it (UI thread).
struct Counters {
  std::int64_t unread = 0;
  bool call = false;

  std::string label;                        // window of the last title
  std::int64_t badge_shown = -1;            // 0 = hidden; -1 = never set
  std::optional<std::int64_t> unread_from;  // a rise from this count is still to be told
  bool call_pending = false;                // this call is still to be told
  bool call_told = false;                   // this call was told: never again
  std::string caller;
  std::optional<Clock::time_point> badge_at, unread_at, call_at;  // last of each kind
  bool flush_planned = false;

  // Each window's title: a page may set its own a thousand times a second, and each change is a
  // request to the window system (a Wayland client that floods its compositor is cut off).
  struct WindowTitle {
    std::optional<std::string> pending;   // the latest, for when the gap has passed
    std::optional<Clock::time_point> at;  // when the last one was set
    bool planned = false;
  };
  std::map<std::string, WindowTitle, std::less<>> titles;
};

// The title hook of every module window: badge, attention, notification and window title.
// Each kind (badge, unread notice, call notice) happens at most once per interval, and each
// window's title changes at most once per title_gap; what a limit held back is told, with the
// latest values, when it ends.
void handle_page_title(platform::Platform& platform, Counters& counters, std::string_view window_label,
                       std::string_view title, Clock::time_point now, std::chrono::milliseconds interval,
                       std::chrono::milliseconds title_gap = std::chrono::milliseconds(0));
// The same at the current time with the product's interval.
void handle_page_title(platform::Platform& platform, Counters& counters, std::string_view window_label,
                       std::string_view title);

}  // namespace vesk::attention
