#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/api/records.h"

// What the print queue viewer shows of a server's jobs: the job lines, their status texts,
// which buttons a job allows, and dates and times in the country's form. No windows here.
namespace qm::connections {

// The string of a job status; any status outside the table reads as "Error" (8032).
uint16_t JobStatusStringId(uint8_t status);

// "%.5u\t%.16s\t%.8s\t%.16s\t%s": sequence, destination, status, sender, comment. Every field is
// read within its width; a comment that carries a print time ends where the time begins.
std::string QueueLine(const QUEUE_ENTRY& entry, std::string_view status_text);
// The comment as the job gave it: within its field, and before a stored print time.
std::string JobComment(const QUEUE_ENTRY& entry);

// Whether the viewer lists the job: a print job for a destination that is not another device
// queue (an "@" name other than `resource`), and with `machine` given, sent from that machine.
bool JobListed(const QUEUE_ENTRY& entry, std::string_view resource,
               std::optional<std::string_view> machine);

// The buttons that a job of the status allows; a job no longer found counts as complete (0).
struct JobButtons {
  bool details = false;
  bool rush = false;
  bool del = false;
  bool hold = false;
  bool release = false;

  friend bool operator==(const JobButtons&, const JobButtons&) = default;
};
JobButtons ButtonsFor(std::optional<uint8_t> status, bool rush_allowed);

// A point in time as the details show it.
struct JobTime {
  uint32_t year = 0;
  uint32_t month = 0;
  uint32_t day = 0;
  uint32_t hour = 0;
  uint32_t minute = 0;
};
JobTime SentTime(const QUEUE_ENTRY& entry);
// The time to print, which the job keeps in its comment field; none unless it asked for one.
std::optional<JobTime> PrintTime(const QUEUE_ENTRY& entry);

// How the country writes dates and times.
struct DateTimeStyle {
  uint32_t date_order = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
  std::string date_separator = "/";
  std::string time_separator = ":";
  bool hours24 = false;
};
// The machine's country's style; the defaults above when it cannot be read.
DateTimeStyle CountryDateTimeStyle();
// "12/31/2026  11:05 PM"; `am` and `pm` are the texts of the 12-hour clock.
std::string FmtDateTime(const DateTimeStyle& style, const JobTime& time, std::string_view am,
                        std::string_view pm);

}  // namespace qm::connections
