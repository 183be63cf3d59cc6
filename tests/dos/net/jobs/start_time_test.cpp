// The start time editor's calendar: stepping, delays and what the user types.

#include "dos/net/jobs/start_time.h"

#include <gtest/gtest.h>

namespace qm::net {
namespace {

// Without a time of day the result is midnight.
StartTime At(uint16_t year, uint8_t month, uint8_t day, uint8_t hour = 0, uint8_t minute = 0) {
  return {year, month, day, hour, minute};
}

TEST(StartTimeTest, StepsCarryThroughTheCalendarAndNeverGoBeforeNow) {
  const StartTime now = At(2026, 12, 30, 9, 0);
  EXPECT_EQ(StepMinutes(At(2026, 12, 31, 23, 59), 1, now), At(2027, 1, 1, 0, 0));
  // 9:05 less 20 minutes is 8:45, before now, so the step stops at 9:00.
  EXPECT_EQ(StepMinutes(At(2026, 12, 30, 9, 5), -20, now), now);
  // 2100 is divisible by 100 but not by 400 and has no 29 February; 2400 and 2028 have one.
  EXPECT_EQ(StepDays(At(2100, 2, 28, 10, 0), 1, now), At(2100, 3, 1, 10, 0));
  EXPECT_EQ(StepDays(At(2400, 2, 28, 10, 0), 1, now), At(2400, 2, 29, 10, 0));
  EXPECT_EQ(StepDays(At(2028, 2, 28, 10, 0), 1, now), At(2028, 2, 29, 10, 0));
  EXPECT_EQ(StepDays(At(2027, 1, 2, 10, 0), -10, now), now);
}

TEST(StartTimeTest, DelaysStayWithinNinetySixHours) {
  // 95:59 plus 20 minutes would be 96:19 and is held at 96:00; below zero, the delay stays at
  // 0:00.
  EXPECT_EQ(StepDelay({95, 59}, 20), (Delay{96, 0}));
  EXPECT_EQ(StepDelay({0, 5}, -20), (Delay{0, 0}));
  EXPECT_EQ(StepDelay({1, 59}, 1), (Delay{2, 0}));
  const StartTime now = At(2026, 12, 30, 22, 30);
  // 22:30 plus 2:45 is 25:15, so the date moves on a day.
  EXPECT_EQ(AddDelay(now, {2, 45}), At(2026, 12, 31, 1, 15));
  EXPECT_EQ(DelayUntil(now, At(2027, 1, 3, 22, 30)), (Delay{96, 0}));
  // One minute over 96 hours gives no delay at all instead of the largest one, whereas a start
  // already past gives zero.
  EXPECT_EQ(DelayUntil(now, At(2027, 1, 3, 22, 31)), std::nullopt);
  EXPECT_EQ(DelayUntil(now, At(2026, 12, 30, 8, 0)), (Delay{0, 0}));
}

TEST(StartTimeTest, TypedValuesFollowTheModuloRulesAndImpossibleOnesAreRefused) {
  // Hours are taken modulo 96, so 100 becomes 4; text without a number counts as zero.
  EXPECT_EQ(ParseDelay("100:30", ':'), (Delay{4, 30}));
  EXPECT_EQ(ParseDelay("soon", ':'), (Delay{0, 0}));

  const struct {
    const char* text;
    std::optional<std::pair<int, int>> time;
  } times[] = {
      {"12:30 PM", std::pair{12, 30}}, {"12:30AM", std::pair{0, 30}}, {"1:05 pm", std::pair{13, 5}},
      {"25:75", std::pair{1, 15}},     {"13:00 PM", std::nullopt},    {"later", std::pair{0, 0}},
  };
  // 25:75 becomes 1:15, by modulo 24 and 60. 12 AM is hour 0, and 13 with PM is refused, not
  // reduced.
  for (const auto& [text, time] : times) {
    const std::optional<ClockTime> parsed = ParseClockTime(text, ':');
    // Has to be fatal: were only one of the two empty, the checks below could read a missing
    // value.
    ASSERT_EQ(parsed.has_value(), time.has_value()) << text;
    if (parsed) {
      EXPECT_EQ(parsed->hour, time->first) << text;
      EXPECT_EQ(parsed->minute, time->second) << text;
    }
  }

  // A typed date holds no time, so the hour and minute of this target, 9:15, are kept.
  const StartTime target = At(2026, 12, 30, 9, 15);
  const struct {
    const char* text;
    std::optional<StartTime> date;
  } dates[] = {
      {"28-FEB-2100", At(2100, 2, 28, 9, 15)},
      {"1-3-2027", At(2027, 3, 1, 9, 15)},
      {"29-feb-2028", At(2028, 2, 29, 9, 15)},
      {"31-2-2027", std::nullopt},
      {"1-13-2027", std::nullopt},
      {"0-1-2027", std::nullopt},
      {"32-1-2027", std::nullopt},  // day 32 is 0 by the modulo rule
      {"never", std::nullopt},
  };
  for (const auto& [text, date] : dates) {
    // The order is day, month, year: "1-3-2027" is 1 March. A day the month lacks is refused, not
    // carried into the next.
    EXPECT_EQ(ParseDate(text, '-', target), date) << text;
  }
}

}  // namespace
}  // namespace qm::net
