#include "util/delays.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vesk::util {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

Result<Delay> parse_value(std::string_view text) {
  if (text == "never") return Delay{};
  long long ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || ms < 0) {
    return fail("valeur de délai invalide : " + std::string(text));
  }
  return Delay{std::chrono::milliseconds(ms)};
}

}  // namespace

Result<Delays> parse_delays(std::string_view text, Delays base) {
  Delays delays = base;
  while (!trim(text).empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) return fail("délai sans valeur : " + std::string(item));
    const std::string_view name = trim(item.substr(0, equals));
    Result<Delay> value = parse_value(trim(item.substr(equals + 1)));
    if (!value) return fail(value.error());
    std::chrono::milliseconds* required = name == "update_check_timeout"    ? &delays.update_check_timeout
                                          : name == "update_download_limit" ? &delays.update_download_limit
                                          : name == "update_version_limit"  ? &delays.update_version_limit
                                          : name == "update_confirm_limit"  ? &delays.update_confirm_limit
                                          : name == "attention_interval"    ? &delays.attention_interval
                                          : name == "settings_route_gap"    ? &delays.settings_route_gap
                                          : name == "settings_write"        ? &delays.settings_write
                                                                            : nullptr;
    if (required) {
      if (!*value) return fail(std::string(name) + " ne peut pas être never");
      *required = **value;
      continue;
    }
    Delay* target = name == "update_check_delay" ? &delays.update_check_delay
                    : name == "attention_blink"  ? &delays.attention_blink
                    : name == "banner_close"     ? &delays.banner_close
                    : name == "retry_first"      ? &delays.retry_first
                    : name == "retry_max"        ? &delays.retry_max
                    : name == "remove_disarm"    ? &delays.remove_disarm
                                                 : nullptr;
    if (!target) return fail("délai inconnu : " + std::string(name));
    *target = *value;
  }
  return delays;
}

bool gap_passed(std::optional<std::chrono::steady_clock::time_point>& last,
                std::chrono::steady_clock::time_point now, std::chrono::milliseconds gap) {
  if (last && now - *last < gap) return false;
  last = now;
  return true;
}

const Delays& delays() {
  static const Delays value = [] {
    const char* text = std::getenv("VESK_DELAYS");
    if (!text) return Delays{};
    Result<Delays> parsed = parse_delays(text);
    if (parsed) return parsed.value();
    std::fprintf(stderr, "VESK_DELAYS ignoré : %s\n", parsed.error().c_str());
    return Delays{};
  }();
  return value;
}

}  // namespace vesk::util
