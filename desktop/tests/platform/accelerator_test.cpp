#include "platform/accelerator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vesk::platform {
namespace {

Accelerator with(std::string key, bool primary = true, bool shift = false, bool keypad = false) {
  Accelerator accelerator;
  accelerator.primary = primary;
  accelerator.shift = shift;
  accelerator.keypad = keypad;
  accelerator.key = std::move(key);
  return accelerator;
}

TEST(Accelerator, TextsTakenApart) {
  const struct {
    const char* text;
    std::optional<Accelerator> expected;
  } cases[] = {
      {"CmdOrCtrl+Q", with("q")},
      {"CmdOrCtrl+Shift+M", with("m", true, true)},
      {"ctrl+SHIFT+m", with("m", true, true)},
      {"CmdOrCtrl++", with("+")},  // a trailing "+" is the key
      {"CmdOrCtrl+Plus", with("+")},
      {"CmdOrCtrl+=", with("=")},
      {"CmdOrCtrl+,", with(",")},
      {"CmdOrCtrl+numadd", with("+", true, false, true)},
      {"CmdOrCtrl+num0", with("0", true, false, true)},
      {"Esc", with("escape", false)},
      {"F11", with("f11", false)},
      {"CmdOrCtrl+PageDown", with("pagedown")},
      {"", std::nullopt},
      {"CmdOrCtrl+", std::nullopt},   // no key
      {"Hyper+Q", std::nullopt},      // unknown modifier
      {"CmdOrCtrl+é", std::nullopt},  // unknown key
      {"CmdOrCtrl+F100", std::nullopt},
      {"CmdOrCtrl+Return+Q", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_accelerator(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace vesk::platform
