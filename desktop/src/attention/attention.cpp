#include "attention/attention.h"

#include <charconv>
#include <utility>

#include "module/module.h"
#include "util/utf8.h"

namespace vesk::attention {
namespace {

// A signed 64-bit decimal: one optional sign, then digits only.
bool parse_count(std::string_view text, std::int64_t& out) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  if (text.front() == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// The increase as decimal text, exact even where the subtraction leaves 64 bits.
std::string increase(std::int64_t from, std::int64_t to) {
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

PageTitle parse_page_title(std::string_view title) {
  PageTitle parsed;
  std::string_view t = utf8::trim_start(title);
  if (t.starts_with(CALL_MARKER)) {
    while (t.starts_with(CALL_MARKER)) t.remove_prefix(CALL_MARKER.size());
    t = utf8::trim_start(t);
    parsed.call = true;
    if (const auto s = t.find(CALLER_SEPARATOR);
        s != std::string_view::npos && (s == 0 || !t.starts_with("("))) {
      parsed.caller = utf8::first_chars(t.substr(0, s), MAX_CALLER_CHARS);
      t = utf8::trim_start(t.substr(s + CALLER_SEPARATOR.size()));
    }
  }
  if (t.starts_with("(")) {
    const std::string_view rest = t.substr(1);
    if (const auto close = rest.find(')'); close != std::string_view::npos) {
      std::string_view number = rest.substr(0, close);
      while (number.ends_with('+')) number.remove_suffix(1);
      std::int64_t count = 0;
      if (parse_count(number, count)) parsed.count = count;
    }
  }
  return parsed;
}

std::string unread_body(std::string_view added, std::int64_t total) {
  return std::string(added) + " nouvel(s) élément(s) : messages Vesk ou notifications (" +
         std::to_string(total) + " non lu(s) au total).";
}

std::string window_title(std::string_view page_title) {
  const std::string_view trimmed = utf8::trim(page_title);
  if (trimmed.empty()) return std::string(module::MODULE_NAME);
  if (trimmed.ends_with(module::MODULE_NAME)) return std::string(trimmed);
  return std::string(trimmed) + " — " + std::string(module::MODULE_NAME);
}

void handle_page_title(platform::Platform& platform, Counters& counters, std::string_view label,
                       std::string_view title) {
  const PageTitle parsed = parse_page_title(title);
  const std::int64_t old_count = std::exchange(counters.unread, parsed.count);
  const bool old_call = std::exchange(counters.call, parsed.call);

  (void)platform.set_badge(label,
                           parsed.count >= 1 ? std::optional<std::int64_t>(parsed.count) : std::nullopt);

  const Result<bool> focused = platform.is_focused(label);
  if (focused && !focused.value()) {
    if (parsed.call && !old_call) {
      (void)platform.request_attention(label, platform::Attention::Critical);
      const std::string caller = parsed.caller.empty() ? std::string(UNKNOWN_CALLER) : parsed.caller;
      (void)platform.notify(CALL_TITLE, caller + "\n" + std::string(CALL_HINT));
    } else if (const std::string added = increase(old_count, parsed.count); !added.empty()) {
      (void)platform.request_attention(label, platform::Attention::Informational);
      (void)platform.notify(UNREAD_TITLE, unread_body(added, parsed.count));
    }
  }
  (void)platform.set_title(label, window_title(title));
}

}  // namespace vesk::attention
