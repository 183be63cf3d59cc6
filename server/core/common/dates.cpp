#include "server/core/common/dates.h"

#include <algorithm>
#include <array>

namespace qm::core {
namespace {

constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kEpochYear = 1970;
// 1980-01-01, the first day that a packed date holds.
constexpr uint32_t kFirstPackedDay = 3652;

constexpr std::array<uint32_t, 13> kDaysBeforeMonth = {0,   0,   31,  59,  90,  120, 151,
                                                       181, 212, 243, 273, 304, 334};
constexpr std::array<uint32_t, 13> kMonthLength = {0,  31, 28, 31, 30, 31, 30,
                                                   31, 31, 30, 31, 30, 31};

// The Gregorian rule: within 1901 to 2099 it is "divisible by 4"; 2100 is a common year.
constexpr bool IsLeapYear(uint32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Leap days in the years 1 to `year`.
constexpr uint32_t LeapDaysThrough(uint32_t year) { return year / 4 - year / 100 + year / 400; }

constexpr uint32_t DaysBeforeYear(uint32_t year) {
  return 365 * (year - kEpochYear) + LeapDaysThrough(year - 1) - LeapDaysThrough(kEpochYear - 1);
}

constexpr uint32_t YearLength(uint32_t year) { return IsLeapYear(year) ? 366 : 365; }

constexpr uint32_t MonthLength(uint32_t year, uint32_t month) {
  return month == 2 && IsLeapYear(year) ? 29 : kMonthLength[month];
}

}  // namespace

uint32_t DosDateTimeToJulian(const os2::PackedDate* date, const os2::PackedTime* time) {
  const uint32_t year = date->year();
  const uint32_t month = std::clamp(date->month(), 1u, 12u);
  uint32_t days = DaysBeforeYear(year) + kDaysBeforeMonth[month] + date->day() - 1;
  if (month > 2 && IsLeapYear(year)) ++days;
  return days * kSecondsPerDay + time->hours() * 3600 + time->minutes() * 60 + time->seconds();
}

void JulianToDosDateTime(os2::PackedDate* date, os2::PackedTime* time, uint32_t julian) {
  uint32_t days = julian / kSecondsPerDay;
  uint32_t rest = julian % kSecondsPerDay;
  if (days < kFirstPackedDay) days = kFirstPackedDay, rest = 0;

  uint32_t year = 1980;
  days -= kFirstPackedDay;
  while (days >= YearLength(year)) days -= YearLength(year++);
  uint32_t month = 1;
  while (days >= MonthLength(year, month)) days -= MonthLength(year, month++);

  *date = os2::PackedDate::From(year, month, days + 1);
  *time = os2::PackedTime::From(rest / 3600, rest % 3600 / 60, rest % 60);
}

}  // namespace qm::core
