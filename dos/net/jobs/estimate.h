#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/endian.h"
#include "base/fixed_text.h"
#include "client/api/records.h"

// When each print job will start and finish: each printer works through its jobs in the
// server's order (the job printing now, then rushed jobs, then the others by sequence number)
// at its speed in characters per second. Jobs that ask for a start time show that time.
//
// The job lines and printer lines are the tables that the job list shows; they lie in DOS
// memory, where the list's display programs read them.
namespace qm::net {

// Markers of a time word.
constexpr uint16_t kNoTime = 0xFFFF;
constexpr uint16_t kPrintingNow = 0xFEFE;
constexpr uint16_t kOverTwelveHours = 0xFDFD;
// The printer number of a job that no printer was found for, and the end of the printer table.
constexpr uint8_t kUnassigned = 0x69;
// The time-mode bit of a job that asked for its start.
constexpr uint8_t kRequestedStart = 0x80;

// Job states (QE_status), and the state shown for a job with the immediate bit.
enum JobState : uint8_t {
  kJobFree = 0,
  kJobUpdating = 1,
  kJobHeld = 2,
  kJobWaiting = 3,
  kJobPrinting = 4,
  kJobDeleted = 5,
  kJobFileError = 6,
  kJobSpoolError = 7,
  kJobRush = 8,
  kJobImmediate = 9,
};

enum class TimeView : uint8_t { kSequence, kRelative, kAbsolute };

#pragma pack(push, 1)
// A time as the list shows it: in the absolute view the hour in the high byte and the minute in
// the low one; in the relative view the minutes high and the hours low, and the seconds beside.
struct JobTime {
  Le16 word{kNoTime};
  uint8_t seconds = 0;
};

struct PrintJobLine {
  Le16 queue_index;
  Le32 sequence;
  FixedText<16> destination;
  uint8_t state = 0;
  FixedText<16> user;
  FixedText<25> comment;
  Le32 size;
  Le16 copies;
  uint8_t time_mode = 0;
  JobTime start;
  JobTime finish;
  uint8_t printer = kUnassigned;
  uint8_t reserved[18] = {};
};
static_assert(sizeof(PrintJobLine) == 96);

struct PrinterLine {
  uint8_t number = kUnassigned;  // kUnassigned ends the table
  FixedText<8> device;
  uint8_t state_index = 0;
  uint8_t not_despooling = 0;  // 0xFF: no current job
  PRINTER_STATUS status;

  uint16_t speed() const { return static_cast<uint16_t>(status.bytes[3] | status.bytes[4] << 8); }
  uint32_t printed() const {
    return uint32_t{status.bytes[9]} | uint32_t{status.bytes[10]} << 8 |
           uint32_t{status.bytes[11]} << 16 | uint32_t{status.bytes[12]} << 24;
  }
};
static_assert(sizeof(PrinterLine) == 26);
#pragma pack(pop)

// Seconds since 1 January 1980 of a date and time, or nothing for a date before 1980, a month
// outside 1..12, a day 0, or a result beyond 32 bits.
std::optional<uint32_t> TimeSeconds(const TIME_BLOCK& time);

// The requested start of `entry` (when its output control asks for one) on `line`, against
// `now` (TimeSeconds of the server's clock).
void SetRequestedStart(PrintJobLine& line, const QUEUE_ENTRY& entry, uint32_t now, TimeView view);

// The estimate over the job lines, printer by printer; `hour` and `minute` are the local clock,
// where the absolute view starts.
void EstimateTimes(std::span<PrintJobLine> jobs, std::span<const PrinterLine> printers,
                   TimeView view, uint8_t hour, uint8_t minute);

}  // namespace qm::net
