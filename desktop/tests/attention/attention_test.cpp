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
  static constexpr std::chrono::milliseconds INTERVAL{1000};
  testing::RecordingPlatform platform;
  Counters counters;
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);

  void SetUp() override {
    for (const char* label : {"main", "popup-1"}) {
      platform::WindowOptions options;
      options.label = label;
      ASSERT_TRUE(platform.create_window(options, {}));
    }
  }
  // Handles a title one interval after the previous one and returns the attention requests and
  // notifications it caused.
  std::vector<std::string> title(const std::string& label, const std::string& text) {
    platform.log.clear();
    platform.notifications.clear();
    now += INTERVAL;
    handle_page_title(platform, counters, label, text, now, INTERVAL);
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

// A click on a notice brings back the window it speaks for; a call's notice lasts until the call ends.
TEST_F(AttentionTest, NoticesNameTheirWindowAndTheCallNoticeLastsUntilTheCallEnds) {
  title("popup-1", "(2) Vesk");
  title("popup-1", "📞 Salle B · (2) Vesk");
  ASSERT_EQ(platform.notification_records.size(), 2u);
  EXPECT_EQ(platform.notification_records[0].window, "popup-1");
  EXPECT_FALSE(platform.notification_records[0].lasting);
  EXPECT_EQ(platform.notification_records[1].window, "popup-1");
  EXPECT_TRUE(platform.notification_records[1].lasting);

  title("popup-1", "📞 Salle B · (3) Vesk");
  EXPECT_TRUE(platform.withdrawn_notifications.empty());
  title("popup-1", "(3) Vesk");
  EXPECT_EQ(platform.withdrawn_notifications, std::vector<std::string>{"call"});
  title("popup-1", "(4) Vesk");
  EXPECT_EQ(platform.withdrawn_notifications.size(), 1u);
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

TEST(PageTitles, CallerAndWindowTitleKeepNoSeparatorsNorControls) {
  const struct {
    std::string name;  // as the page writes it
    std::string caller;
  } cases[] = {
      {"Ann\u2028Fausse ligne", "AnnFausse ligne"},  // line separator
      {"Ann\u2029Fausse ligne", "AnnFausse ligne"},  // paragraph separator
      {"Ann\nBob\r", "AnnBob"},
      {"\u202Efdp.exe", "fdp.exe"},                // right-to-left override
      {"a\u202Ab\u202Bc\u202Cd\u202De", "abcde"},  // embeddings and pop
      {"a\u2066b\u2067c\u2068d\u2069e", "abcde"},  // isolates
      {"a\u200Eb\u200Fc\u061Cd", "abcd"},          // direction marks
      {"a\u200Bb\u2060c\uFEFFd\u00ADe", "abcde"},  // invisible format characters
      {"a\u0085b\u007Fc", "abc"},
      {"Zoë 👩\u200D💻", "Zoë 👩\u200D💻"},  // joiners stay: emoji and scripts need them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_page_title("📞 " + c.name + " · Vesk").caller, c.caller);
    EXPECT_EQ(window_title(c.name), c.caller + " — Vesk");
  }
}

// A background page changing its title as fast as it can: one notice per kind and interval,
// each replacing the last, and the latest values once the interval is over.
TEST(AttentionFlood, FloodsAreHeldToOneNoticePerKindAndInterval) {
  constexpr std::chrono::milliseconds INTERVAL{1000};
  const struct {
    const char* name;
    const char* even;
    const char* odd;
    const char* kind;
  } cases[] = {
      {"unread count toggling", "(1) Vesk", "(2) Vesk", "unread"},
      {"call toggling", "📞 Salle B · Vesk", "Vesk", "call"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RecordingPlatform platform;
    platform::WindowOptions options;
    options.label = "main";
    ASSERT_TRUE(platform.create_window(options, {}));
    Counters counters;
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
    for (int i = 0; i < 1000; ++i) {
      now += std::chrono::microseconds(500);  // the whole flood fits in one interval
      handle_page_title(platform, counters, "main", i % 2 ? c.odd : c.even, now, INTERVAL);
    }
    EXPECT_EQ(platform.notifications.size(), 1u);
    EXPECT_LE(platform.badge_updates, 1);
    for (const auto& id : platform.notification_ids) EXPECT_EQ(id, c.kind);
    ASSERT_EQ(platform.timers.size(), 1u);  // one later pass, not one per title
    EXPECT_EQ(platform.timers[0].first, INTERVAL);

    // The later pass shows the latest state: the last title was "odd".
    handle_page_title(platform, counters, "main", c.odd, now, INTERVAL);
    auto timers = std::move(platform.timers);
    platform.timers.clear();
    for (auto& [delay, task] : timers) task();
    const std::string kind = c.kind;
    EXPECT_EQ(platform.window("main").badge,
              kind == "unread" ? std::optional<std::int64_t>(2) : std::nullopt);
    EXPECT_LE(platform.notifications.size(), 2u);
    EXPECT_TRUE(platform.timers.empty());
  }
}

TEST(WindowTitles, AFloodOfTitlesSetsEachWindowsTitleOncePerGapAndEndsOnTheLast) {
  constexpr std::chrono::milliseconds INTERVAL{1000}, GAP{100};
  testing::RecordingPlatform platform;
  for (const char* label : {"main", "popup-1"}) {
    platform::WindowOptions options;
    options.label = label;
    ASSERT_TRUE(platform.create_window(options, {}));
  }
  Counters counters;
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  for (int i = 0; i < 1000; ++i) {
    now += std::chrono::microseconds(50);  // all within one gap
    handle_page_title(platform, counters, "main", "(" + std::to_string(i) + ") Vesk", now, INTERVAL, GAP);
  }
  handle_page_title(platform, counters, "popup-1", "Fichiers", now, INTERVAL, GAP);
  // The first title of each window at once; the rest of the flood waits for one later pass.
  EXPECT_EQ(platform.window("main").title, "(0) Vesk");
  EXPECT_EQ(platform.window("popup-1").title, "Fichiers — Vesk");
  EXPECT_EQ(platform.title_updates, 2);

  auto timers = std::move(platform.timers);
  platform.timers.clear();
  bool title_pass = false;
  for (auto& [delay, task] : timers) {
    if (delay <= GAP) title_pass = true;
    task();
  }
  EXPECT_TRUE(title_pass);
  EXPECT_EQ(platform.window("main").title, "(999) Vesk");
  EXPECT_EQ(platform.title_updates, 3);

  // A gap after the later pass, a title shows at once again.
  now += 2 * GAP;
  handle_page_title(platform, counters, "main", "Discussions", now, INTERVAL, GAP);
  EXPECT_EQ(platform.window("main").title, "Discussions — Vesk");
}

TEST_F(AttentionTest, HeldBackRiseIsToldWithTheLatestCountUnlessTheUserLooked) {
  EXPECT_EQ(title("main", "(1) Vesk").size(), 2u);
  // Within the interval: nothing told yet, one later pass planned.
  platform.notifications.clear();
  handle_page_title(platform, counters, "main", "(4) Vesk", now + std::chrono::milliseconds(10), INTERVAL);
  handle_page_title(platform, counters, "main", "(7) Vesk", now + std::chrono::milliseconds(20), INTERVAL);
  EXPECT_TRUE(platform.notifications.empty());
  ASSERT_EQ(platform.timers.size(), 1u);
  auto timers = std::move(platform.timers);
  platform.timers.clear();
  timers[0].second();
  ASSERT_EQ(platform.notifications.size(), 1u);
  EXPECT_EQ(platform.notifications[0].second,
            "6 nouvel(s) élément(s) : messages Vesk ou notifications (7 non lu(s) au total).");
  EXPECT_EQ(platform.notification_ids, (std::vector<std::string>{"unread", "unread"}));
  EXPECT_EQ(platform.window("main").badge, 7);

  // The user focuses the window before the pass: the badge follows, no notice.
  now += INTERVAL * 2;
  handle_page_title(platform, counters, "main", "(8) Vesk", now, INTERVAL);
  handle_page_title(platform, counters, "main", "(9) Vesk", now + std::chrono::milliseconds(5), INTERVAL);
  platform.notifications.clear();
  platform.window("main").focused = true;
  timers = std::move(platform.timers);
  platform.timers.clear();
  for (auto& [delay, task] : timers) task();
  EXPECT_TRUE(platform.notifications.empty());
  EXPECT_EQ(platform.window("main").badge, 9);
}

}  // namespace
}  // namespace vesk::attention
