/*
 * Turns a page title into a badge, attention requests, notifications and the window's own title.
 * handle_page_title parses the title, swaps the new count and call flag into Counters, and uses
 * the window's focus to decide what is still to be told; deliver then tells it, and
 * show_window_title handles the visible title apart from that. What a gap check holds back stays
 * in Counters for a posted task. Those tasks keep references to the platform and to Counters, so
 * both must outlive them.
 */
#include "attention/attention.h"

#include <charconv>
#include <utility>

#include "module/module.h"
#include "util/delays.h"
#include "util/utf8.h"

namespace vesk::attention {
namespace {

// A signed 64-bit decimal: one optional sign, then digits only.
bool parse_count(std::string_view text, std::int64_t& out) {
  // The sign is taken off a copy only to check the digits, so "+-5" and a lone "-" are refused.
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  // std::from_chars accepts a minus sign but not a plus, so "+5" has to lose its sign first. A
  // number beyond 64 bits comes back as an error.
  if (text.front() == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// The increase as decimal text, exact even where the subtraction leaves 64 bits.
std::string increase(std::int64_t from, std::int64_t to) {
  // From -9223372036854775808 to 1 the rise is 9223372036854775809, which a signed 64-bit result
  // cannot hold. std::to_string has no 128-bit form, hence the digit loop below.
  __int128 difference = static_cast<__int128>(to) - from;
  if (difference <= 0) return "";
  std::string digits;
  while (difference > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(difference % 10)));
    difference /= 10;
  }
  return digits;
}

}  // namespace

// Reads the marker, then the caller, then the count, each from what the previous step left. "📞
// Alice · (3) Vesk" gives call, caller "Alice" and count 3. Whatever is absent keeps its default.
PageTitle parse_page_title(std::string_view title) {
  PageTitle parsed;
  std::string_view t = utf8::trim_start(title);
  if (t.starts_with(CALL_MARKER)) {
    while (t.starts_with(CALL_MARKER)) t.remove_prefix(CALL_MARKER.size());
    t = utf8::trim_start(t);
    parsed.call = true;
    // A title going straight from the marker to "(" has no caller part: in "(3) Vesk · Accueil"
    // the separator belongs to the page's name, and cutting there would lose the count.
    if (const auto s = t.find(CALLER_SEPARATOR);
        s != std::string_view::npos && (s == 0 || !t.starts_with("("))) {
      // Separators and direction controls would let a page lay out lines of its own.
      parsed.caller = utf8::first_chars(utf8::without_control_characters(t.substr(0, s)), MAX_CALLER_CHARS);
      t = utf8::trim_start(t.substr(s + CALLER_SEPARATOR.size()));
    }
  }
  if (t.starts_with("(")) {
    const std::string_view rest = t.substr(1);
    if (const auto close = rest.find(')'); close != std::string_view::npos) {
      // "(99+)" counts as 99. Text that is no number, such as "(draft)", or one that overflows
      // leaves the count at 0.
      std::string_view number = rest.substr(0, close);
      while (number.ends_with('+')) number.remove_suffix(1);
      std::int64_t count = 0;
      if (parse_count(number, count)) parsed.count = count;
    }
  }
  return parsed;
}

// The increase arrives as text because it can be larger than the 64-bit total.
std::string unread_body(std::string_view added, std::int64_t total) {
  return std::string(added) + " nouvel(s) élément(s) : messages Vesk ou notifications (" +
         std::to_string(total) + " non lu(s) au total).";
}

std::string window_title(std::string_view page_title) {
  // trimmed is a view into shown, so shown must live until the result has been copied out.
  const std::string shown = utf8::without_control_characters(page_title);
  const std::string_view trimmed = utf8::trim(shown);
  if (trimmed.empty()) return std::string(module::MODULE_NAME);
  // A title already ending in the module name is kept as it is, so the name does not appear twice.
  if (trimmed.ends_with(module::MODULE_NAME)) return std::string(trimmed);
  return std::string(trimmed) + " — " + std::string(module::MODULE_NAME);
}

namespace {

// Tells what the rate limits allow now; plans one later pass for what they hold back.
void deliver(platform::Platform& platform, Counters& c, Clock::time_point now,
             std::chrono::milliseconds interval) {
  if (c.call_pending && util::gap_passed(c.call_at, now, interval)) {
    c.call_pending = false;
    // Tells handle_page_title that a notification is up and has to be withdrawn when the call
    // ends.
    c.call_told = true;
    (void)platform.request_attention(c.label, platform::Attention::Critical);
    const std::string caller = c.caller.empty() ? std::string(UNKNOWN_CALLER) : c.caller;
    (void)platform.notify({.id = std::string(CALL_NOTIFICATION),
                           .title = std::string(CALL_TITLE),
                           .body = caller + "\n" + std::string(CALL_HINT),
                           .window = c.label,
                           .lasting = true});
  }
  // If items were read while the rise waited, there is nothing new left: a rise from 2 to 5 that
  // falls back to 2 is dropped.
  if (c.unread_from && c.unread <= *c.unread_from) c.unread_from.reset();
  if (c.unread_from && util::gap_passed(c.unread_at, now, interval)) {
    // The text has to be built before the reset, which discards the starting count.
    const std::string added = increase(*c.unread_from, c.unread);
    c.unread_from.reset();
    (void)platform.request_attention(c.label, platform::Attention::Informational);
    (void)platform.notify({.id = std::string(UNREAD_NOTIFICATION),
                           .title = std::string(UNREAD_TITLE),
                           .body = unread_body(added, c.unread),
                           .window = c.label});
  }
  // Zero and negative counts both mean no badge. badge_shown starts at -1, which badge can never
  // equal, so even a first count of 0 is seen as a change.
  const std::int64_t badge = c.unread >= 1 ? c.unread : 0;
  if (badge != c.badge_shown && util::gap_passed(c.badge_at, now, interval)) {
    c.badge_shown = badge;
    (void)platform.set_badge(c.label, badge >= 1 ? std::optional<std::int64_t>(badge) : std::nullopt);
  }
  const bool held_back = c.call_pending || c.unread_from || badge != c.badge_shown;
  if (!held_back || c.flush_planned) return;
  // While this is set, further titles only update Counters; the task already queued reads the
  // latest values when it runs.
  c.flush_planned = true;
  const Clock::time_point then = now + interval;
  platform.post_after(interval, [&platform, &c, then, interval] {
    // Cleared before deliver runs again, so that pass can plan another if something is still held
    // back.
    c.flush_planned = false;
    // Nothing to announce once the user looks at the window.
    const Result<bool> focused = platform.is_focused(c.label);
    // A failed focus query counts as focused, so a window that is gone causes no late notice. The
    // badge is still brought up to date.
    if (!focused || focused.value()) {
      c.call_pending = false;
      c.unread_from.reset();
    }
    deliver(platform, c, then, interval);
  });
}

void show_window_title(platform::Platform& platform, Counters::WindowTitle& shown, std::string_view label,
                       std::string text, Clock::time_point now, std::chrono::milliseconds gap) {
  if (!shown.planned && util::gap_passed(shown.at, now, gap)) {
    (void)platform.set_title(label, text);
    return;
  }
  // Overwrites any title still waiting, so only the latest one is set when the task runs.
  shown.pending = std::move(text);
  if (shown.planned) return;
  shown.planned = true;
  const Clock::time_point then = *shown.at + gap;
  // Rounded up, because rounding 10.2 ms down to 10 would run the task before the gap ends.
  const auto wait =
      std::chrono::ceil<std::chrono::milliseconds>(std::max(then - now, Clock::duration::zero()));
  // The label is copied since the caller's view may be gone by then; shown is held by reference
  // and must stay in place.
  platform.post_after(wait, [&platform, &shown, label = std::string(label), then] {
    shown.planned = false;
    shown.at = then;
    if (shown.pending) (void)platform.set_title(label, *std::exchange(shown.pending, std::nullopt));
  });
}

}  // namespace

void handle_page_title(platform::Platform& platform, Counters& counters, std::string_view label,
                       std::string_view title, Clock::time_point now, std::chrono::milliseconds interval,
                       std::chrono::milliseconds title_gap) {
  const PageTitle parsed = parse_page_title(title);
  // The old values are needed below to tell a new call or a rise from a title that merely repeats
  // the state.
  const std::int64_t old_count = std::exchange(counters.unread, parsed.count);
  const bool old_call = std::exchange(counters.call, parsed.call);
  counters.label = std::string(label);
  // The call notification stays until the call ends.
  if (!parsed.call && counters.call_told) platform.withdraw_notification(CALL_NOTIFICATION);
  // Resetting both flags lets the next call be announced, and drops one that ended before it was
  // told.
  if (!parsed.call) counters.call_told = counters.call_pending = false;

  const Result<bool> focused = platform.is_focused(label);
  if (focused && !focused.value()) {
    if (parsed.call && !old_call) {
      if (!counters.call_told) {
        counters.call_pending = true;
        counters.caller = parsed.caller;
      }
    } else if (parsed.count > old_count && !counters.unread_from) {
      // A starting count already waiting is kept: with 2, 5, then 7 and nothing told in between,
      // the notice says 5 new items, not 2.
      counters.unread_from = old_count;
    }
  } else {
    // The user sees the window: nothing held back is worth telling any more.
    counters.call_pending = false;
    counters.unread_from.reset();
  }
  deliver(platform, counters, now, interval);
  // std::map does not move its elements when others are added, so the reference held by a posted
  // title task stays valid as more windows appear.
  auto shown = counters.titles.find(label);
  if (shown == counters.titles.end())
    shown = counters.titles.emplace(std::string(label), Counters::WindowTitle{}).first;
  show_window_title(platform, shown->second, label, window_title(title), now, title_gap);
}

void handle_page_title(platform::Platform& platform, Counters& counters, std::string_view label,
                       std::string_view title) {
  handle_page_title(platform, counters, label, title, Clock::now(), util::delays().attention_interval,
                    util::delays().window_title_gap);
}

}  // namespace vesk::attention
