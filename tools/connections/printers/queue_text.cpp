/*
 * Turns queue records into what the viewer and the details dialog show, and decides which jobs are
 * listed and which buttons they allow. It works on records already read; only the country settings
 * are fetched, from the system. The comment field does double duty: with kQueuePrintAtTime set,
 * its part from kQueueCommentTimeOffset on holds the print time, so JobComment and PrintTime must
 * agree on that flag and offset.
 */
#include "tools/connections/printers/queue_text.h"

#include <array>
#include <cstdio>

#include "base/text.h"
#include "platform/os2/country.h"

namespace qm::connections {

namespace {

struct StatusString {
  uint8_t status;
  uint16_t id;
};
constexpr std::array<StatusString, 10> kStatusTable = {{
    {0, 8037},  // Complete
    {1, 8036},  // Updating
    {2, 8029},  // Held
    {3, 8030},  // Waiting
    {4, 8031},  // Printing
    {5, 8034},  // Cancelled
    {6, 8032},  // Error
    {7, 8032},  // Error
    {8, 8033},  // Rush
    {9, 8035},  // Timeout
}};
constexpr uint16_t kErrorText = 8032;

constexpr uint8_t kHeld = 2;
constexpr uint8_t kWaiting = 3;
constexpr uint8_t kRush = 8;

template <size_t N>
std::string_view Field(const FixedText<N>& field) {
  return field.view();
}

std::string_view Cut(std::string_view text, size_t width) { return text.substr(0, width); }

}  // namespace

uint16_t JobStatusStringId(uint8_t status) {
  for (const StatusString& entry : kStatusTable) {
    if (entry.status == status) return entry.id;
  }
  return kErrorText;
}

std::string JobComment(const QUEUE_ENTRY& entry) {
  std::string_view comment(entry.QE_comment.chars.data(), entry.QE_comment.capacity());
  if ((entry.QE_output_control & kQueuePrintAtTime) != 0) {
    // Without this cut, a comment that fills its part and has no NUL would run on into the bytes
    // of the time.
    comment = comment.substr(0, kQueueCommentTimeOffset);
  }
  return std::string(UpToNul(comment));
}

// The tabs are what JobColumns splits at. The zero-padded number makes text order equal number
// order up to 99999: 00042 sorts before 00107.
std::string QueueLine(const QUEUE_ENTRY& entry, std::string_view status_text) {
  char sequence[16];
  std::snprintf(sequence, sizeof(sequence), "%.5u", static_cast<unsigned>(entry.QE_sequence));
  std::string line = sequence;
  line += '\t';
  line += Cut(TrimRight(Field(entry.QE_destination)), 16);
  line += '\t';
  line += Cut(status_text, 8);
  line += '\t';
  line += Cut(Field(entry.QE_user), 16);
  line += '\t';
  line += JobComment(entry);
  return line;
}

bool JobListed(const QUEUE_ENTRY& entry, std::string_view resource,
               std::optional<std::string_view> machine) {
  if (entry.QE_type != kQueuePrintJob) return false;
  const std::string_view destination = TrimRight(Field(entry.QE_destination));
  // With the resource @LASER, a job for @laser passes and one for @PLOT does not; a destination
  // without the @ passes for every resource.
  if (destination.starts_with('@') && !EqualsIgnoreCase(destination, resource)) return false;
  // The machine name must match in case too; an empty one lets through only jobs whose machine
  // field is blank.
  return !machine || TrimRight(Field(entry.QE_machine)) == *machine;
}

JobButtons ButtonsFor(std::optional<uint8_t> status, bool rush_allowed) {
  // A job that was not found is treated like status 0 and allows nothing. Rush needs both a
  // waiting job and the privilege; statuses without a case of their own, such as 4 (printing),
  // allow only the details.
  switch (status.value_or(0)) {
    case 0:
      return {};
    case kHeld:
      return {.details = true, .del = true, .release = true};
    case kWaiting:
      return {.details = true, .rush = rush_allowed, .del = true, .hold = true};
    case kRush:
      return {.details = true, .del = true, .hold = true};
    default:
      return {.details = true};
  }
}

JobTime SentTime(const QUEUE_ENTRY& entry) {
  return {entry.QE_date.year(), entry.QE_date.month(), entry.QE_date.day(), entry.QE_time.hours(),
          entry.QE_time.minutes()};
}

std::optional<JobTime> PrintTime(const QUEUE_ENTRY& entry) {
  if ((entry.QE_output_control & kQueuePrintAtTime) == 0) return std::nullopt;
  // The first six bytes of a TIME_BLOCK: u16 year, day, month, minutes, hour.
  const auto* bytes =
      reinterpret_cast<const uint8_t*>(entry.QE_comment.chars.data()) + kQueueCommentTimeOffset;
  JobTime time;
  // The low byte of the year comes first: EA 07 gives 2026. Followed by 1F 0C 05 17, the result is
  // 31 December, 23:05.
  time.year = static_cast<uint32_t>(bytes[0] | (bytes[1] << 8));
  time.day = bytes[2];
  time.month = bytes[3];
  time.minute = bytes[4];
  time.hour = bytes[5];
  return time;
}

DateTimeStyle CountryDateTimeStyle() {
  DateTimeStyle style;
  Result<os2::CountryInfo> country = os2::DosQueryCtryInfo();
  if (!country.ok()) return style;
  // A date format beyond the three known ones falls back to month-day-year.
  style.date_order = country->date_format <= os2::kYearMonthDay ? country->date_format : 0;
  style.date_separator = country->date_separator;
  style.time_separator = country->time_separator;
  style.hours24 = country->time_format == os2::kTime24Hour;
  return style;
}

std::string FmtDateTime(const DateTimeStyle& style, const JobTime& time, std::string_view am,
                        std::string_view pm) {
  uint32_t first = time.month;
  uint32_t second = time.day;
  uint32_t third = time.year;
  if (style.date_order == os2::kDayMonthYear) {
    first = time.day;
    second = time.month;
  } else if (style.date_order == os2::kYearMonthDay) {
    first = time.year;
    second = time.month;
    third = time.day;
  }
  const std::string& ds = style.date_separator;
  const std::string& ts = style.time_separator;
  char text[128];
  if (style.hours24) {
    std::snprintf(text, sizeof(text), "%u%s%u%s%u  %2u%s%02u", first, ds.c_str(), second,
                  ds.c_str(), third, time.hour, ts.c_str(), time.minute);
    return text;
  }
  // Hours 0 and 12 both show as 12: 0:05 becomes 12:05 with the `am` text and 12:05 stays 12:05
  // with the `pm` text, while 23:05 becomes 11:05.
  const uint32_t hour = time.hour % 12 == 0 ? 12 : time.hour % 12;
  std::snprintf(text, sizeof(text), "%u%s%u%s%u  %2u%s%02u ", first, ds.c_str(), second, ds.c_str(),
                third, hour, ts.c_str(), time.minute);
  return std::string(text) + std::string(time.hour < 12 ? am : pm);
}

}  // namespace qm::connections
