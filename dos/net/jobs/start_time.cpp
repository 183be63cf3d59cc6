#include "dos/net/jobs/start_time.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace qm::net {
namespace {

constexpr std::string_view kMonthNames = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";

bool LeapYear(uint16_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Minutes since the start of 1980: enough to compare and step targets by.
int64_t MinutesOf(const StartTime& time) {
  int64_t days = 0;
  for (uint16_t year = 1980; year < time.year; ++year) days += LeapYear(year) ? 366 : 365;
  for (uint8_t month = 1; month < time.month; ++month) days += MonthLength(time.year, month);
  days += time.day - 1;
  return (days * 24 + time.hour) * 60 + time.minute;
}

StartTime FromMinutes(int64_t minutes) {
  StartTime time;
  time.minute = static_cast<uint8_t>(minutes % 60);
  time.hour = static_cast<uint8_t>(minutes / 60 % 24);
  int64_t days = minutes / (24 * 60);
  while (days >= (LeapYear(time.year) ? 366 : 365)) {
    days -= LeapYear(time.year) ? 366 : 365;
    ++time.year;
  }
  while (days >= MonthLength(time.year, time.month)) {
    days -= MonthLength(time.year, time.month);
    ++time.month;
  }
  time.day = static_cast<uint8_t>(days + 1);
  return time;
}

// The numbers of `text` between separators; what is not a number counts as zero. The word
// after the numbers (AM, PM, a month's name) comes back apart.
struct Fields {
  std::vector<uint32_t> numbers;
  std::vector<std::string> words;
};
Fields Split(std::string_view text, char separator) {
  Fields fields;
  std::string current;
  const auto flush = [&] {
    if (current.empty()) return;
    if (std::isdigit(static_cast<unsigned char>(current[0]))) {
      uint32_t value = 0;
      for (char c : current) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(c - '0'), 1'000'000);
      }
      fields.numbers.push_back(value);
    } else {
      std::string word;
      for (char c : current) word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      fields.words.push_back(word);
    }
    current.clear();
  };
  for (char c : text) {
    if (c == separator || c == ' ') {
      flush();
    } else if (!current.empty() && std::isdigit(static_cast<unsigned char>(current.back())) !=
                                       std::isdigit(static_cast<unsigned char>(c))) {
      flush();
      current += c;
    } else {
      current += c;
    }
  }
  flush();
  return fields;
}

uint32_t NumberAt(const Fields& fields, size_t index) {
  return index < fields.numbers.size() ? fields.numbers[index] : 0;
}

}  // namespace

int MonthLength(uint16_t year, uint8_t month) {
  static constexpr std::array<int, 12> kLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && LeapYear(year) ? 29 : kLengths[month - 1];
}

bool ValidDate(uint16_t year, uint8_t month, uint8_t day) {
  return year >= 1980 && month >= 1 && month <= 12 && day >= 1 && day <= MonthLength(year, month);
}

StartTime StepMinutes(StartTime target, int minutes, const StartTime& now) {
  const int64_t stepped = std::max(MinutesOf(target) + minutes, MinutesOf(now));
  return FromMinutes(stepped);
}

StartTime StepDays(StartTime target, int days, const StartTime& now) {
  return StepMinutes(target, days * 24 * 60, now);
}

Delay StepDelay(Delay delay, int minutes) {
  const int total = std::clamp(delay.hours * 60 + delay.minutes + minutes, 0, kMaxDelayHours * 60);
  return {static_cast<uint8_t>(total / 60), static_cast<uint8_t>(total % 60)};
}

StartTime AddDelay(const StartTime& now, Delay delay) {
  return FromMinutes(MinutesOf(now) + delay.hours * 60 + delay.minutes);
}

std::optional<Delay> DelayUntil(const StartTime& now, const StartTime& target) {
  const int64_t minutes = std::max<int64_t>(MinutesOf(target) - MinutesOf(now), 0);
  if (minutes > kMaxDelayHours * 60) return std::nullopt;
  return Delay{static_cast<uint8_t>(minutes / 60), static_cast<uint8_t>(minutes % 60)};
}

std::optional<Delay> ParseDelay(std::string_view text, char time_separator) {
  const Fields fields = Split(text, time_separator);
  return Delay{static_cast<uint8_t>(NumberAt(fields, 0) % kMaxDelayHours),
               static_cast<uint8_t>(NumberAt(fields, 1) % 60)};
}

std::optional<ClockTime> ParseClockTime(std::string_view text, char time_separator) {
  const Fields fields = Split(text, time_separator);
  uint32_t hour = NumberAt(fields, 0) % 24;
  const uint32_t minute = NumberAt(fields, 1) % 60;
  const std::string suffix = fields.words.empty() ? "" : fields.words.back();
  if (suffix == "PM" && hour != 12) hour += 12;
  if (suffix == "AM" && hour == 12) hour = 0;
  if (hour > 23) return std::nullopt;
  return ClockTime{static_cast<uint8_t>(hour), static_cast<uint8_t>(minute)};
}

std::optional<StartTime> ParseDate(std::string_view text, char date_separator,
                                   const StartTime& target) {
  const Fields fields = Split(text, date_separator);
  StartTime date = target;
  date.day = static_cast<uint8_t>(NumberAt(fields, 0) % 32);
  size_t next = 1;
  uint32_t month = 0;
  if (!fields.words.empty()) {
    const size_t at = kMonthNames.find(fields.words.front().substr(0, 3));
    if (fields.words.front().size() >= 3 && at != std::string_view::npos && at % 3 == 0) {
      month = static_cast<uint32_t>(at / 3 + 1);
    }
  } else {
    month = NumberAt(fields, next++);
  }
  const uint32_t year = NumberAt(fields, next);
  if (month > 12 || year > 0xFFFF) return std::nullopt;
  date.month = static_cast<uint8_t>(month);
  date.year = static_cast<uint16_t>(year);
  if (!ValidDate(date.year, date.month, date.day)) return std::nullopt;
  return date;
}

}  // namespace qm::net
