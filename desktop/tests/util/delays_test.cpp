#include "util/delays.h"

#include <gtest/gtest.h>

namespace vesk::util {
namespace {

using std::chrono::milliseconds;

TEST(DelaysTest, OverridesApplyOnTopOfTheProductValues) {
  Result<Delays> parsed = parse_delays(
      " update_check_delay=never, remove_disarm = 250 ,update_check_timeout=1500,update_confirm_limit=700,"
      "update_download_limit=900,update_version_limit=40");
  ASSERT_TRUE(parsed) << parsed.error();
  Delays expected;
  expected.update_check_delay = std::nullopt;
  expected.remove_disarm = milliseconds(250);
  expected.update_check_timeout = milliseconds(1500);
  expected.update_confirm_limit = milliseconds(700);
  expected.update_download_limit = milliseconds(900);
  expected.update_version_limit = milliseconds(40);
  EXPECT_EQ(parsed.value(), expected);
  EXPECT_EQ(parse_delays("").value(), Delays{});
  EXPECT_EQ(parse_delays("retry_first=0,").value().retry_first, milliseconds(0));
  EXPECT_EQ(parse_delays("attention_interval=0").value().attention_interval, milliseconds(0));
  EXPECT_EQ(parse_delays("settings_route_gap=40").value().settings_route_gap, milliseconds(40));
  EXPECT_EQ(parse_delays("external_open_gap=0").value().external_open_gap, milliseconds(0));
  EXPECT_EQ(parse_delays("settings_write=0").value().settings_write, milliseconds(0));
}

TEST(DelaysTest, AnyBadItemRefusesTheWholeText) {
  for (const char* text :
       {"retry_first", "retry_first=", "retry_first=-1", "retry_first=1.5", "retry_first=1s",
        "retry_first=99999999999999999999", "unknown=5", "update_check_timeout=never",
        "update_confirm_limit=never", "update_download_limit=never", "update_version_limit=never",
        "attention_interval=never", "settings_route_gap=never", "external_open_gap=never",
        "settings_write=never", "retry_first=5,bogus"}) {
    EXPECT_FALSE(parse_delays(text)) << text;
  }
}

TEST(DelaysTest, GapPassesOnlyOnceItIsOverAndRecordsWhen) {
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  const struct {
    std::optional<milliseconds> last_ago;
    milliseconds gap;
    bool passed;
  } cases[] = {
      {std::nullopt, milliseconds(1000), true},       {milliseconds(0), milliseconds(1000), false},
      {milliseconds(999), milliseconds(1000), false}, {milliseconds(1000), milliseconds(1000), true},
      {milliseconds(0), milliseconds(0), true},
  };
  for (const auto& c : cases) {
    std::optional<std::chrono::steady_clock::time_point> last;
    if (c.last_ago) last = t0 - *c.last_ago;
    const auto before = last;
    EXPECT_EQ(gap_passed(last, t0, c.gap), c.passed);
    EXPECT_EQ(last, c.passed ? std::optional(t0) : before);
  }
}

TEST(DelaysTest, ProductValues) {
  const Delays product;
  EXPECT_EQ(product.update_check_delay, milliseconds(8000));
  EXPECT_EQ(product.update_check_timeout, milliseconds(25000));
  EXPECT_EQ(product.retry_first, milliseconds(15000));
  EXPECT_EQ(product.retry_max, milliseconds(60000));
  EXPECT_EQ(product.remove_disarm, milliseconds(3000));
  EXPECT_EQ(product.attention_interval, milliseconds(1000));
  EXPECT_EQ(product.settings_route_gap, milliseconds(5000));
  EXPECT_EQ(product.external_open_gap, milliseconds(1000));
}

}  // namespace
}  // namespace vesk::util
