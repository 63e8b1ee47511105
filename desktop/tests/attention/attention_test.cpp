#include "attention/attention.h"

#include <gtest/gtest.h>

#include "fakes/recording_platform.h"

namespace vesk::attention {
namespace {

TEST(PageTitles, CallMarkerCallerAndCount) {
  const std::string long_name(100, 'n');
  const struct {
    std::string title;
    PageTitle expected;
  } cases[] = {
      {"(3) Vesk", {3, false, ""}},
      {"  (99+) Vesk", {99, false, ""}},
      {"(99++) Vesk", {99, false, ""}},
      {"(+5) Vesk", {5, false, ""}},
      {"(-3) Vesk", {-3, false, ""}},
      {"(abc) Vesk", {0, false, ""}},
      {"(3 Vesk", {0, false, ""}},
      {"( 3) Vesk", {0, false, ""}},
      {"(+) Vesk", {0, false, ""}},
      {"(+-3) Vesk", {0, false, ""}},
      {"(9223372036854775807) Vesk", {9223372036854775807, false, ""}},
      {"(9223372036854775808) Vesk", {0, false, ""}},
      {"Vesk (3)", {0, false, ""}},
      {"", {0, false, ""}},
      {"   ", {0, false, ""}},
      {"📞 Salle B · (1) Vesk", {1, true, "Salle B"}},
      {"📞📞📞  Salle B · Vesk", {0, true, "Salle B"}},
      {"📞", {0, true, ""}},
      {"📞 (2) Réunion", {2, true, ""}},
      {"📞 (2) Réunion · x", {2, true, ""}},  // a count before the separator: no caller
      {"📞 · (4) Vesk", {0, true, ""}},       // the separator's space went with the leading white space
      {"📞 x · · (4) Vesk", {0, true, "x"}},
      {"📞 " + long_name + " · Vesk", {0, true, std::string(80, 'n')}},
      {"📞 " + std::string(90, 'e') + "é · Vesk", {0, true, std::string(80, 'e')}},
      {"😀📞 (3) Vesk", {0, false, ""}},
      {"\xff\xfe (3)", {0, false, ""}},
      {"📞 Ann\xff · (3) Vesk", {3, true, "Ann\xff"}},
      {"\u2003\u00a0(7) Vesk", {7, false, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_page_title(c.title), c.expected) << c.title;
}

TEST(PageTitles, WindowTitleEndsWithTheModuleName) {
  EXPECT_EQ(window_title("(3) Vesk"), "(3) Vesk");
  EXPECT_EQ(window_title("(5) Discussions"), "(5) Discussions — Vesk");
  EXPECT_EQ(window_title("  Fichiers \n"), "Fichiers — Vesk");
  EXPECT_EQ(window_title(" \t "), "Vesk");
}

class AttentionTest : public ::testing::Test {
 protected:
  testing::RecordingPlatform platform;
  Counters counters;

  void SetUp() override {
    for (const char* label : {"main", "popup-1"}) {
      platform::WindowOptions options;
      options.label = label;
      ASSERT_TRUE(platform.create_window(options, {}));
    }
  }
  // Handles a title and returns the attention requests and notifications it caused.
  std::vector<std::string> title(const std::string& label, const std::string& text) {
    platform.log.clear();
    platform.notifications.clear();
    handle_page_title(platform, counters, label, text);
    std::vector<std::string> effects;
    for (const auto& line : platform.log) {
      if (line.starts_with("attention")) effects.push_back(line);
    }
    for (const auto& [heading, body] : platform.notifications) effects.push_back(heading + " | " + body);
    return effects;
  }
};

TEST_F(AttentionTest, BackgroundWindowSequence) {
  using V = std::vector<std::string>;
  EXPECT_EQ(title("main", "(3) Vesk"),
            (V{"attention informational main",
               "OMBE | 3 nouvel(s) élément(s) : messages Vesk ou notifications (3 non lu(s) au total)."}));
  EXPECT_EQ(platform.window("main").badge, 3);
  EXPECT_EQ(platform.window("main").title, "(3) Vesk");

  EXPECT_EQ(title("main", "(5) Discussions"),
            (V{"attention informational main",
               "OMBE | 2 nouvel(s) élément(s) : messages Vesk ou notifications (5 non lu(s) au total)."}));
  EXPECT_EQ(platform.window("main").title, "(5) Discussions — Vesk");

  EXPECT_EQ(title("main", "(2) Vesk"), V{});
  EXPECT_EQ(platform.window("main").badge, 2);
  EXPECT_EQ(title("main", "Vesk"), V{});
  EXPECT_EQ(platform.window("main").badge, std::nullopt);

  // A call wins over the unread count that rose with it; the same call again says nothing.
  EXPECT_EQ(title("main", "📞 Salle B · (1) Vesk"),
            (V{"attention critical main",
               "OMBE — Appel entrant | Salle B\nOuvrez OMBE pour rejoindre ou refuser."}));
  EXPECT_EQ(title("main", "📞 Salle B · (1) Vesk"), V{});
  EXPECT_EQ(title("main", "Vesk"), V{});
  EXPECT_EQ(title("main", "📞 Vesk"), (V{"attention critical main",
                                        "OMBE — Appel entrant | Un appel ou une réunion Vesk vous "
                                        "attend.\nOuvrez OMBE pour rejoindre ou refuser."}));
}

TEST_F(AttentionTest, FocusedWindowsOnlyTrackTheState) {
  platform.window("main").focused = true;
  EXPECT_TRUE(title("main", "(4) Vesk").empty());
  EXPECT_EQ(platform.window("main").badge, 4);
  platform.window("main").focused = false;
  EXPECT_TRUE(title("main", "(4) Vesk").empty());  // nothing new since the focused title

  // Windows share the state: a popup's lower count makes the main window's next title new again.
  EXPECT_TRUE(title("popup-1", "(1) Vesk").size() == 0);
  EXPECT_EQ(title("main", "(4) Vesk").size(), 2u);

  // A failing focus query counts as focused; failures of the rest still let the title change.
  platform.failing = {"is_focused main"};
  EXPECT_TRUE(title("main", "(9) Vesk").empty());
  platform.failing = {"set_badge main", "request_attention main", "notify"};
  title("main", "(12) Fichiers");
  EXPECT_EQ(platform.window("main").title, "(12) Fichiers — Vesk");
}

TEST_F(AttentionTest, ExtremeCountsDoNotOverflow) {
  title("main", "(-9223372036854775808) Vesk");
  const auto effects = title("main", "(9223372036854775807) Vesk");
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[1],
            "OMBE | 18446744073709551615 nouvel(s) élément(s) : messages Vesk ou notifications "
            "(9223372036854775807 non lu(s) au total).");
}

}  // namespace
}  // namespace vesk::attention
