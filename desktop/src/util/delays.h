#pragma once
// Every delay the program waits on, in one place. The product's values are the defaults; the
// end-to-end tests shorten or switch them off through VESK_DELAYS. A delay only changes when the
// user's own program does something (no check, no wait is skipped), so it needs no other gate;
// tests also start the program as a user would, without automation.

#include <chrono>
#include <optional>
#include <string_view>

#include "util/result.h"

namespace vesk::util {

// nullopt: the timer never fires (the test drives that step itself).
using Delay = std::optional<std::chrono::milliseconds>;

struct Delays {
  Delay update_check_delay = std::chrono::seconds(8);  // silent update check after start-up
  std::chrono::milliseconds update_check_timeout = std::chrono::seconds(25);
  std::chrono::milliseconds update_download_limit = std::chrono::minutes(15);  // a whole release download
  std::chrono::milliseconds update_version_limit = std::chrono::seconds(10);   // the new program's --version
  std::chrono::milliseconds update_confirm_limit =
      std::chrono::seconds(60);                       // new version: first window shown
  Delay attention_blink = std::chrono::seconds(3);    // informational urgency hint
  Delay banner_close = std::chrono::seconds(20);      // a banner without a button closes itself
  Delay retry_first = std::chrono::seconds(15);       // local page: first automatic re-check
  Delay retry_max = std::chrono::seconds(60);         // local page: longest wait between re-checks
  Delay remove_disarm = std::chrono::seconds(3);      // local page: an armed "remove" gives up
  Delay settings_release = std::chrono::seconds(10);  // hidden settings page: its memory let go
  // Shortest gaps between two actions a page can set off without the user; 0 = no gap.
  std::chrono::milliseconds attention_interval = std::chrono::seconds(1);    // notifications, badge
  std::chrono::milliseconds settings_route_gap = std::chrono::seconds(5);    // settings window to the front
  std::chrono::milliseconds external_open_gap = std::chrono::seconds(1);     // browser, mail
  std::chrono::milliseconds permission_focus_gap = std::chrono::seconds(5);  // a question takes the focus
  std::chrono::milliseconds window_title_gap = std::chrono::milliseconds(100);  // a window's title
  // Window state and zoom changes are written together once this has passed since the first.
  std::chrono::milliseconds settings_write = std::chrono::milliseconds(500);

  bool operator==(const Delays&) const = default;
};

// "name=milliseconds,name=never,…" over `base`; an unknown name or a bad value refuses the whole text.
Result<Delays> parse_delays(std::string_view text, Delays base = {});

// Whether gap has passed since `last` (or it never happened); records now as `last` when it has.
bool gap_passed(std::optional<std::chrono::steady_clock::time_point>& last,
                std::chrono::steady_clock::time_point now, std::chrono::milliseconds gap);

// The delays of this run: the defaults, with VESK_DELAYS over them. Read once.
const Delays& delays();

}  // namespace vesk::util
