#pragma once
// Menu accelerators as the core writes them ("CmdOrCtrl+Shift+M", "CmdOrCtrl++", "CmdOrCtrl+numadd"),
// taken apart once; each backend only names the key its toolkit's way.

#include <optional>
#include <string>
#include <string_view>

namespace vesk::platform {

struct Accelerator {
  bool primary = false;  // Ctrl (Cmd on a Mac)
  bool shift = false;
  bool alt = false;
  bool super = false;
  bool keypad = false;  // the key is on the numeric keypad: "+", "-" or a digit
  // Lowercase: a letter or a digit; one of = - + , . / ; ' [ ] \ `; "f1" to "f99"; or return,
  // escape, tab, space, backspace, delete, insert, home, end, pageup, pagedown, up, down, left, right.
  std::string key;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Nothing for an unknown modifier or key.
std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace vesk::platform
