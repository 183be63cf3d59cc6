#include "server/core/common/dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace qm::core {
namespace {

using os2::PackedDate;
using os2::PackedTime;

struct Stamp {
  uint32_t year, month, day, hours, minutes, seconds;
};

uint32_t Julian(const Stamp& s) {
  const PackedDate date = PackedDate::From(s.year, s.month, s.day);
  const PackedTime time = PackedTime::From(s.hours, s.minutes, s.seconds);
  return DosDateTimeToJulian(&date, &time);
}

Stamp Words(uint32_t julian) {
  PackedDate date{};
  PackedTime time{};
  JulianToDosDateTime(&date, &time, julian);
  return {date.year(), date.month(), date.day(), time.hours(), time.minutes(), time.seconds()};
}

bool operator==(const Stamp& a, const Stamp& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hours == b.hours &&
         a.minutes == b.minutes && a.seconds == b.seconds;
}
std::ostream& operator<<(std::ostream& out, const Stamp& s) {
  return out << s.year << '-' << s.month << '-' << s.day << ' ' << s.hours << ':' << s.minutes
             << ':' << s.seconds;
}

// The calendar of the standard library, as a second opinion.
uint32_t CivilSeconds(const Stamp& s) {
  using namespace std::chrono;
  const sys_days day{year(static_cast<int>(s.year)) / month(s.month) / s.day};
  return static_cast<uint32_t>(day.time_since_epoch().count()) * 86400 + s.hours * 3600 +
         s.minutes * 60 + s.seconds;
}

// The conversion of the old signed form, which every value from 1980 to 2038-01-19 keeps.
Stamp SignedWords(uint32_t julian) {
  constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const auto value = static_cast<int32_t>(julian);
  int days = value / 86400 - 2557;
  const int rest = value % 86400;
  const int cycles = days / 1461;
  days %= 1461;
  int year_in_cycle = days / 365;
  if (year_in_cycle > 3) year_in_cycle = 3;
  days -= 365 * year_in_cycle;
  int month = 0;
  for (;; ++month) {
    const int length = month == 1 && year_in_cycle == 3 ? 29 : kLengths[month];
    if (days < length) break;
    days -= length;
  }
  return {static_cast<uint32_t>(1980 + 4 * cycles + year_in_cycle - 3),
          static_cast<uint32_t>(month + 1),
          static_cast<uint32_t>(days + 1),
          static_cast<uint32_t>(rest / 3600),
          static_cast<uint32_t>(rest % 3600 / 60),
          static_cast<uint32_t>(rest % 60 / 2 * 2)};
}

TEST(Dates, KnownValues) {
  EXPECT_EQ(Julian({1980, 1, 1, 0, 0, 0}), 315532800u);
  EXPECT_EQ(Julian({1980, 3, 1, 0, 0, 0}) - Julian({1980, 1, 1, 0, 0, 0}), 60u * 86400);
  EXPECT_EQ(Julian({1981, 3, 1, 0, 0, 0}) - Julian({1981, 1, 1, 0, 0, 0}), 59u * 86400);
  EXPECT_EQ(Julian({2038, 1, 19, 3, 14, 8}), 2147483648u);  // past the signed range
  // 2100 is a common year, 2104 a leap year.
  EXPECT_EQ(Julian({2100, 3, 1, 0, 0, 0}) - Julian({2100, 2, 28, 0, 0, 0}), 86400u);
  EXPECT_EQ(Julian({2104, 3, 1, 0, 0, 0}) - Julian({2104, 2, 28, 0, 0, 0}), 2u * 86400);
  EXPECT_EQ(Julian({2106, 2, 7, 6, 28, 14}), 4294967294u);
}

TEST(Dates, WordsOfJulianTimes) {
  const struct {
    uint32_t julian;
    Stamp words;
  } cases[] = {
      {Julian({1980, 12, 31, 12, 0, 0}), {1980, 12, 31, 12, 0, 0}},
      {Julian({1981, 1, 1, 0, 0, 0}), {1981, 1, 1, 0, 0, 0}},
      {Julian({1984, 2, 29, 23, 59, 58}), {1984, 2, 29, 23, 59, 58}},
      {Julian({1999, 7, 4, 10, 20, 30}) + 1, {1999, 7, 4, 10, 20, 30}},  // odd second dropped
      {2147483648u, {2038, 1, 19, 3, 14, 8}},
      {Julian({2100, 2, 28, 23, 59, 58}) + 2, {2100, 3, 1, 0, 0, 0}},
      {4294967295u, {2106, 2, 7, 6, 28, 14}},
      {315532799u, {1980, 1, 1, 0, 0, 0}},  // before 1980: the first time a date can hold
      {0u, {1980, 1, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(Words(c.julian), c.words) << c.julian;
}

// Every day from 1980 to the end of the unsigned range, at a time that moves through the day.
TEST(Dates, EveryDayAgreesWithTheCalendarBothWays) {
  using namespace std::chrono;
  const sys_days first{year(1980) / January / 1};
  const sys_days last{year(2106) / February / 6};
  uint32_t second_of_day = 0;
  for (sys_days day = first; day <= last; day += days(1)) {
    const year_month_day ymd{day};
    second_of_day = (second_of_day + 7919 * 2) % 86400;
    const Stamp stamp = {static_cast<uint32_t>(static_cast<int>(ymd.year())),
                         static_cast<unsigned>(ymd.month()),
                         static_cast<unsigned>(ymd.day()),
                         second_of_day / 3600,
                         second_of_day % 3600 / 60,
                         second_of_day % 60};
    const uint32_t julian = Julian(stamp);
    ASSERT_EQ(julian, CivilSeconds(stamp)) << stamp;
    ASSERT_EQ(Words(julian), stamp) << stamp;
    ASSERT_EQ(Words(julian + 1), stamp) << stamp;
  }
}

TEST(Dates, KeepTheSignedConversionUpTo2038) {
  for (uint32_t julian = 315532800; julian < 2147483647u - 90001; julian += 90001) {
    ASSERT_EQ(Words(julian), SignedWords(julian)) << julian;
  }
  EXPECT_EQ(Words(2147483647u), SignedWords(2147483647u));
}

TEST(Dates, OutOfRangeFieldsStayInTheirYear) {
  // A date word of 0 (month 0, day 0) is the day before 1980-01-01; month 15 counts as December.
  const PackedDate zero{};
  const PackedTime midnight{};
  EXPECT_EQ(DosDateTimeToJulian(&zero, &midnight), 315532800u - 86400);
  const PackedDate month15{static_cast<uint16_t>((1 << 9) | (15 << 5) | 1)};
  EXPECT_EQ(DosDateTimeToJulian(&month15, &midnight), Julian({1981, 12, 1, 0, 0, 0}));
}

}  // namespace
}  // namespace qm::core
