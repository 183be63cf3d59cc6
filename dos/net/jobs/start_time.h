#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The calendar of the start time editor of a new print job: a target date and time that is
// never earlier than now, a delay of at most 96 hours, stepping both, and reading what the
// user typed.
namespace qm::net {

struct StartTime {
  uint16_t year = 1980;
  uint8_t month = 1, day = 1, hour = 0, minute = 0;
  friend constexpr auto operator<=>(const StartTime&, const StartTime&) = default;
};

struct Delay {
  uint8_t hours = 0;  // at most 96 (96:00)
  uint8_t minutes = 0;
  friend constexpr bool operator==(Delay, Delay) = default;
};

constexpr uint8_t kMaxDelayHours = 96;

int MonthLength(uint16_t year, uint8_t month);
bool ValidDate(uint16_t year, uint8_t month, uint8_t day);

// Steps the target by minutes or days (negative: back); it never goes before `now`, and days
// and months carry as the calendar does.
StartTime StepMinutes(StartTime target, int minutes, const StartTime& now);
StartTime StepDays(StartTime target, int days, const StartTime& now);
// Steps a delay by minutes, between 0 and 96:00.
Delay StepDelay(Delay delay, int minutes);

// `now` + `delay`, and the delay from `now` to a target (nothing when it is more than 96
// hours; a target before now is no delay).
StartTime AddDelay(const StartTime& now, Delay delay);
std::optional<Delay> DelayUntil(const StartTime& now, const StartTime& target);

// What the user typed: hours and minutes with the time separator, optionally followed by AM or
// PM; day, month (a number or "JAN".."DEC") and year with the date separator. Text that does
// not read as numbers counts as zero; a result that is no real time or date (month 13, day 0,
// 31 February, "13:00 PM") is refused: nothing, and the caller keeps its value.
std::optional<Delay> ParseDelay(std::string_view text, char time_separator);
struct ClockTime {
  uint8_t hour = 0, minute = 0;
};
std::optional<ClockTime> ParseClockTime(std::string_view text, char time_separator);
std::optional<StartTime> ParseDate(std::string_view text, char date_separator,
                                   const StartTime& target);

}  // namespace qm::net
