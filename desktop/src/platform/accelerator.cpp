/*
 * Turns the text of a shortcut into modifier flags and one normalised key. The text is split on
 * "+", each part before the last must be a known modifier, and the last goes through the alias and
 * keypad tables before it is checked against the accepted keys. One unknown part rejects the whole
 * text.
 */
#include "platform/accelerator.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace vesk::platform {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

bool is_function_key(std::string_view key) {
  // The size limits admit one or two digits after the "f"; a bare "f" is left to the
  // single-character test.
  return key.size() >= 2 && key.size() <= 3 && key[0] == 'f' &&
         std::all_of(key.begin() + 1, key.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  // Split on "+", keeping a trailing "+" as the key itself ("CmdOrCtrl++").
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    // With "CmdOrCtrl++", the first "+" ends the modifier and the second, met while current is
    // empty, becomes the key.
    if (c == '+' && !current.empty()) {
      parts.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is emptied before the next part.
      current.clear();
    } else {
      current += c;
    }
  }
  // Empty text, or text ending in a lone separator such as "Ctrl+", has no key.
  if (current.empty()) return std::nullopt;
  parts.push_back(std::move(current));

  Accelerator accelerator;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string modifier = lower(parts[i]);
    if (modifier == "cmdorctrl" || modifier == "commandorcontrol" || modifier == "ctrl" ||
        modifier == "control") {
      accelerator.primary = true;
    } else if (modifier == "shift") {
      accelerator.shift = true;
    } else if (modifier == "alt" || modifier == "option") {
      accelerator.alt = true;
    } else if (modifier == "super" || modifier == "cmd" || modifier == "command" || modifier == "meta") {
      accelerator.super = true;
    } else {
      return std::nullopt;
    }
  }

  static const std::pair<std::string_view, std::string_view> ALIASES[] = {
      {"plus", "+"}, {"enter", "return"}, {"esc", "escape"}};
  static const std::pair<std::string_view, std::string_view> KEYPAD[] = {
      {"numadd", "+"}, {"numsub", "-"}, {"num0", "0"}};
  static constexpr std::string_view SYMBOLS = "=-+,./;'[]\\`";
  static constexpr std::string_view NAMED[] = {"return",   "escape", "tab",  "space", "backspace",
                                               "delete",   "insert", "home", "end",   "pageup",
                                               "pagedown", "up",     "down", "left",  "right"};
  std::string key = lower(parts.back());
  for (const auto& [from, to] : ALIASES) {
    if (key == from) key = to;
  }
  for (const auto& [from, to] : KEYPAD) {
    if (key == from) {
      // The flag keeps "numadd" distinct from a typed "+", since both end with the key "+".
      accelerator.keypad = true;
      key = to;
    }
  }
  const bool single = key.size() == 1 && (std::isalnum(static_cast<unsigned char>(key[0])) ||
                                          SYMBOLS.find(key[0]) != std::string_view::npos);
  if (!single && !is_function_key(key) &&
      std::find(std::begin(NAMED), std::end(NAMED), key) == std::end(NAMED)) {
    return std::nullopt;
  }
  accelerator.key = std::move(key);
  return accelerator;
}

}  // namespace vesk::platform
