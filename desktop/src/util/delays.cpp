/*
 * Reads a comma-separated text into a Delays value, finding each name in a table of member
 * pointers. The changes go to a copy of the base, so an error part-way returns no half-changed
 * set. delays() parses the environment on its first call and keeps that result for the life of the
 * process. gap_passed is independent of this and keeps its state in the caller's variable.
 */
#include "util/delays.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iterator>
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
  // The whole text must be a number: "5s" stops at the "s" and is refused, as are "-1" and a value
  // too large for long long.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || ms < 0) {
    return fail("valeur de délai invalide : " + std::string(text));
  }
  return Delay{std::chrono::milliseconds(ms)};
}

// Each delay by name: one that "never" may switch off, or one that must have a value.
struct Field {
  std::string_view name;
  std::chrono::milliseconds Delays::*required;
  Delay Delays::*optional;
};
// Each row sets exactly one of the two pointers; parse_delays relies on it when it dereferences
// required because optional is null.
constexpr Field FIELDS[] = {
    {"update_check_delay", nullptr, &Delays::update_check_delay},
    {"update_check_timeout", &Delays::update_check_timeout, nullptr},
    {"update_download_limit", &Delays::update_download_limit, nullptr},
    {"update_version_limit", &Delays::update_version_limit, nullptr},
    {"update_confirm_limit", &Delays::update_confirm_limit, nullptr},
    {"attention_blink", nullptr, &Delays::attention_blink},
    {"banner_close", nullptr, &Delays::banner_close},
    {"retry_first", nullptr, &Delays::retry_first},
    {"retry_max", nullptr, &Delays::retry_max},
    {"remove_disarm", nullptr, &Delays::remove_disarm},
    {"settings_release", nullptr, &Delays::settings_release},
    {"attention_interval", &Delays::attention_interval, nullptr},
    {"settings_route_gap", &Delays::settings_route_gap, nullptr},
    {"external_open_gap", &Delays::external_open_gap, nullptr},
    {"permission_focus_gap", &Delays::permission_focus_gap, nullptr},
    {"window_title_gap", &Delays::window_title_gap, nullptr},
    {"settings_write", &Delays::settings_write, nullptr},
};

}  // namespace

Result<Delays> parse_delays(std::string_view text, Delays base) {
  Delays delays = base;
  // A blank text returns the base, and a trailing comma is accepted. An empty item before another
  // comma, as in "a=1,,b=2", has no "=" and fails.
  while (!trim(text).empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) return fail("délai sans valeur : " + std::string(item));
    const std::string_view name = trim(item.substr(0, equals));
    Result<Delay> value = parse_value(trim(item.substr(equals + 1)));
    if (!value) return fail(value.error());
    const Field* field = std::find_if(std::begin(FIELDS), std::end(FIELDS),
                                      [&](const Field& row) { return row.name == name; });
    if (field == std::end(FIELDS)) return fail("délai inconnu : " + std::string(name));
    if (field->optional) {
      // Stores "never" as nullopt. A name given twice keeps its last value.
      delays.*field->optional = *value;
    } else if (*value) {
      delays.*field->required = **value;
    } else {
      return fail(std::string(name) + " ne peut pas être never");
    }
  }
  return delays;
}

bool gap_passed(std::optional<std::chrono::steady_clock::time_point>& last,
                std::chrono::steady_clock::time_point now, std::chrono::milliseconds gap) {
  // A refused call leaves last alone, so steady calls cannot postpone the next success: with a gap
  // of 1000 ms, calls at 0, 600 and 1100 give true, false, true.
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
