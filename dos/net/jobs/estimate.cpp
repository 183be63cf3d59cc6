#include "dos/net/jobs/estimate.h"

#include <algorithm>
#include <vector>

namespace qm::net {
namespace {

constexpr uint16_t kDaysBefore[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};
constexpr uint32_t kTwelveHours = 43'200;

uint16_t ClockWord(uint8_t hour, uint8_t minute) {
  return static_cast<uint16_t>(hour << 8 | minute);
}

// A span of seconds as the relative view keeps it: hours (at most 255) in the low byte, minutes
// in the high one, seconds beside.
JobTime Relative(uint64_t seconds) {
  const uint64_t hours = std::min<uint64_t>(seconds / 3600, 255);
  const auto minutes = static_cast<uint8_t>(seconds / 60 % 60);
  return {static_cast<uint16_t>(minutes << 8 | hours), static_cast<uint8_t>(seconds % 60)};
}

// Where one printer's simulation stands: the clock in the absolute view, the time from now in
// the relative one.
struct Cursor {
  TimeView view;
  uint32_t hour = 0;  // not wrapped in the relative view
  uint32_t minute = 0;
  uint32_t seconds = 0;  // the relative view's carry

  JobTime Word() const {
    if (view == TimeView::kAbsolute) {
      return {ClockWord(static_cast<uint8_t>(hour), static_cast<uint8_t>(minute)), 0};
    }
    const uint32_t hours = std::min<uint32_t>(hour, 255);
    return {static_cast<uint16_t>(minute << 8 | hours), static_cast<uint8_t>(seconds)};
  }

  void Advance(uint64_t print_seconds) {
    uint64_t minutes = print_seconds / 60;
    const uint64_t remainder = print_seconds % 60;
    if (view == TimeView::kAbsolute) {
      if (remainder * 2 >= 60) ++minutes;
      const uint64_t total = minute + minutes;
      minute = static_cast<uint32_t>(total % 60);
      hour = static_cast<uint32_t>((hour + total / 60) % 24);
      return;
    }
    seconds += static_cast<uint32_t>(remainder);
    if (seconds > 59) {
      seconds -= 60;
      ++minutes;
    }
    const uint64_t total = minute + minutes;
    minute = static_cast<uint32_t>(total % 60);
    hour = static_cast<uint32_t>(std::min<uint64_t>(hour + total / 60, UINT32_MAX));
  }
};

// The jobs of one printer in the order its despooler takes them: the printing job first, then
// the rushed jobs by sequence number, then the others by sequence number.
std::vector<PrintJobLine*> QueueOf(std::span<PrintJobLine> jobs, uint8_t printer) {
  std::vector<PrintJobLine*> printing, rushed, others;
  for (PrintJobLine& job : jobs) {
    if (job.printer != printer) continue;
    if (job.state == kJobPrinting) {
      printing.push_back(&job);
    } else if (job.state == kJobRush) {
      rushed.push_back(&job);
    } else {
      others.push_back(&job);
    }
  }
  const auto by_sequence = [](const PrintJobLine* a, const PrintJobLine* b) {
    return uint32_t{a->sequence} < uint32_t{b->sequence};
  };
  std::stable_sort(rushed.begin(), rushed.end(), by_sequence);
  std::stable_sort(others.begin(), others.end(), by_sequence);
  printing.insert(printing.end(), rushed.begin(), rushed.end());
  printing.insert(printing.end(), others.begin(), others.end());
  return printing;
}

bool Requested(const PrintJobLine& job) { return (job.time_mode & kRequestedStart) != 0; }

void NoTimes(PrintJobLine& job, bool keep_requested) {
  if (!(keep_requested && Requested(job))) job.start = JobTime{};
  job.finish = JobTime{};
}

}  // namespace

std::optional<uint32_t> TimeSeconds(const TIME_BLOCK& time) {
  const uint32_t year = time.TB_year;
  if (year < 1980 || time.TB_month == 0 || time.TB_month > 12 || time.TB_day == 0) {
    return std::nullopt;
  }
  const uint64_t since = year - 1980;
  const uint64_t days = kDaysBefore[year % 4 == 0 ? 1 : 0][time.TB_month - 1] + time.TB_day - 1 +
                        since * 365 + (since + 3) / 4;
  const uint64_t seconds =
      days * 86'400 + (uint64_t{time.TB_hour} * 60 + time.TB_minutes) * 60 + time.TB_seconds;
  if (seconds > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(seconds);
}

void SetRequestedStart(PrintJobLine& line, const QUEUE_ENTRY& entry, uint32_t now, TimeView view) {
  if ((entry.QE_output_control & kQueuePrintAtTime) == 0) return;
  // The start stands in the comment's last bytes: year, day, month, minute, hour.
  const auto& bytes = entry.QE_comment.chars;
  constexpr size_t at = kQueueCommentTimeOffset;
  TIME_BLOCK start;
  start.TB_year = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                        static_cast<uint8_t>(bytes[at + 1]) << 8);
  start.TB_day = static_cast<uint8_t>(bytes[at + 2]);
  start.TB_month = static_cast<uint8_t>(bytes[at + 3]);
  start.TB_minutes = static_cast<uint8_t>(bytes[at + 4]);
  start.TB_hour = static_cast<uint8_t>(bytes[at + 5]);
  const std::optional<uint32_t> when = TimeSeconds(start);
  line.time_mode = static_cast<uint8_t>(line.time_mode & ~kRequestedStart);
  line.start = JobTime{};
  line.finish = JobTime{};
  if (!when || *when < now) return;
  const uint32_t ahead = *when - now;
  if (ahead >= kTwelveHours) {
    line.start.word = kOverTwelveHours;
    return;
  }
  line.time_mode = static_cast<uint8_t>(line.time_mode | kRequestedStart);
  line.start = view == TimeView::kAbsolute ? JobTime{ClockWord(start.TB_hour, start.TB_minutes), 0}
                                           : Relative(ahead);
}

void EstimateTimes(std::span<PrintJobLine> jobs, std::span<const PrinterLine> printers,
                   TimeView view, uint8_t hour, uint8_t minute) {
  for (const PrinterLine& printer : printers) {
    if (printer.number == kUnassigned) break;
    Cursor cursor{view};
    if (view == TimeView::kAbsolute) {
      cursor.hour = hour;
      cursor.minute = minute;
    }
    uint64_t printed = printer.printed();
    const bool despooling = printer.not_despooling == 0;
    for (PrintJobLine* job : QueueOf(jobs, printer.number)) {
      if (!despooling || job->state == kJobImmediate) {
        NoTimes(*job, true);
        continue;
      }
      switch (job->state) {
        case kJobWaiting:
          if (Requested(*job)) {
            job->finish = JobTime{};
            continue;
          }
          job->start = cursor.Word();
          break;
        case kJobRush:
          job->start = cursor.Word();
          break;
        case kJobPrinting:
          job->start = JobTime{kPrintingNow, 0};
          break;
        default:
          NoTimes(*job, false);
          continue;
      }
      // What is left to print, with what the printer has done of its current job taken off
      // once; a count that the server over-reports leaves nothing, never a wrapped number.
      uint64_t bytes = uint64_t{job->size} * uint16_t{job->copies};
      bytes -= std::min(bytes, printed);
      printed = 0;
      if (printer.speed() == 0) {
        NoTimes(*job, false);
        continue;
      }
      cursor.Advance(bytes / printer.speed());
      job->finish = cursor.Word();
    }
  }
}

}  // namespace qm::net
