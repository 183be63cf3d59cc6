// The start time editor of a new print job. The window shows the target as a time and a date
// (absolute) or the delay from now (relative); the target never lies before now, which is read
// from the server when the window opens and about once a minute after.

#include "dos/net/jobs/start_window.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "base/bytes.h"
#include "base/text.h"
#include "dos/net/files/scoped_block.h"
#include "dos/net/frame/launcher.h"
#include "dos/net/frame/net.h"
#include "dos/net/jobs/queue_calls.h"
#include "dos/net/screen/display_program.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/servers/calls.h"
#include "dos/net/servers/servers.h"

namespace qm::net {
namespace {

// What the window's display program reads: the mode, the target laid out as a queue entry's
// requested start (year, day, month, minute, hour), and the delay's text.
#pragma pack(push, 1)
struct StartRecord {
  uint8_t relative = 0;
  Le16 year;
  uint8_t day = 0, month = 0, minute = 0, hour = 0;
  char delay[40] = {};
};
#pragma pack(pop)
static_assert(sizeof(StartRecord) == 47);

const DisplayProgram kStartRows{
    op::SetWidth(0),       op::JumpIfEqual(1, "relative"),
    op::Skip(1),           op::Text("Time: "),
    op::Skip(4),           op::Time(),
    op::EndRow(),          op::Skip(-8),
    op::Text("Date: "),    op::Date(),
    op::EndRow(),          op::Stop(),
    op::Label("relative"), op::Skip(static_cast<int8_t>(offsetof(StartRecord, delay))),
    op::Text("Delay: "),   op::String(),
    op::EndRow(),          op::Stop(),
};

// Tab and Shift-Tab share their scan code: one handler, told apart by the character.
enum : Handler { kSwitch = kFirstHandler, kStep, kEdit, kConfirm, kLeave, kShell, kTick };

const HotKeys kStartKeys{
    .by_scan = {{scan::kF2, kSwitch}, {scan::kShiftTab, kStep}, {scan::kF6, kShell}, {0xFF, kTick}},
    .by_character = {{kTab, kStep}, {'E', kEdit}, {kEnter, kConfirm}, {kEsc, kLeave}},
};

constexpr uint16_t kRefreshTicks = 6;
constexpr int kRefreshesPerClockRead = 180;
constexpr int kSmallSteps = 15;
constexpr uint8_t kDateLine = 1;  // below the time line, 0

StartTime FromBlock(const TIME_BLOCK& time) {
  return {time.TB_year, time.TB_month, time.TB_day, time.TB_hour, time.TB_minutes};
}

bool Later(const StartTime& a, const StartTime& b) {
  return std::tie(a.year, a.month, a.day, a.hour, a.minute) >
         std::tie(b.year, b.month, b.day, b.hour, b.minute);
}

std::string Plural(unsigned count, std::string_view unit) {
  return Concat(std::to_string(count), " ", unit, count == 1 ? "" : "s");
}

std::string DelayText(Delay delay) {
  if (delay.hours == 0 && delay.minutes == 0) return "None";
  std::string text;
  if (delay.hours != 0) text = Plural(delay.hours, "hour");
  if (delay.minutes != 0) {
    if (!text.empty()) text += ' ';
    text += Plural(delay.minutes, "minute");
  }
  return text;
}

class StartWindow {
 public:
  StartWindow(Net& net, std::string_view server_path, FarPointer record)
      : net_(net), server_path_(server_path), record_(record) {
    ReadNow();
    target_ = now_;
  }

  std::optional<StartTime> Run() {
    const uint16_t refresh = net_.screen.refresh_ticks();
    net_.screen.set_refresh_ticks(kRefreshTicks);
    WindowDescriptor window;
    std::optional<StartTime> result;
    for (bool running = true; running;) {
      Layout(window);
      const Choice choice = net_.windows.Draw(window);
      // The repeat count of one step key held down; any other key starts it again.
      if (choice.handler == kStep) {
        repeats_ = choice.key == last_ ? repeats_ + 1 : 1;
        last_ = choice.key;
      } else if (choice.handler != kTick) {
        repeats_ = 0;
        last_ = Key{};
      }
      switch (choice.handler) {
        case kSwitch:
          Switch();
          break;
        case kStep:
          Step(window.cur_item, choice.key.character == kTab ? 1 : -1);
          break;
        case kEdit:
          Edit(window.cur_item);
          break;
        case kConfirm:
          result = Confirmed();
          running = false;
          break;
        case kLeave:
          running = false;
          break;
        case kShell:
          DosShell(net_);
          break;
        case kTick:
          if (++refreshes_ >= kRefreshesPerClockRead) {
            refreshes_ = 0;
            ReadNow();
          }
          break;
        default:
          break;
      }
      if (Later(now_, target_)) target_ = now_;
    }
    net_.windows.Close(window);
    net_.screen.set_refresh_ticks(refresh);
    return result;
  }

 private:
  void ReadNow() { now_ = FromBlock(ServerOrLocalTime(net_.dos, server_path_)); }

  // Relative mode is offered while the target lies at most 96 hours ahead.
  bool CanSwitch() const { return relative_ || DelayUntil(now_, target_).has_value(); }

  void Switch() {
    if (relative_) {
      target_ = AddDelay(now_, delay_);
      relative_ = false;
    } else if (std::optional<Delay> delay = DelayUntil(now_, target_)) {
      delay_ = *delay;
      relative_ = true;
    } else {
      net_.screen.Beep();
    }
  }

  void Step(uint16_t line, int direction) {
    const bool large = repeats_ > kSmallSteps;
    if (relative_) {
      delay_ = StepDelay(delay_, direction * (large ? 20 : 1));
    } else if (line == kDateLine) {
      target_ = StepDays(target_, direction * (large ? 10 : 1), now_);
    } else {
      target_ = StepMinutes(target_, direction * (large ? 20 : 1), now_);
    }
  }

  void Edit(uint16_t line) {
    const char time_separator = net_.screen.time_separator();
    const char date_separator = net_.screen.date_separator();
    if (relative_) {
      const std::string current =
          Concat(std::to_string(delay_.hours), std::string(1, time_separator),
                 delay_.minutes < 10 ? "0" : "", std::to_string(delay_.minutes));
      if (std::optional<std::string> typed =
              Ask("Enter the Time You Want to Wait Before the Job is Printed:", current)) {
        if (std::optional<Delay> delay = ParseDelay(*typed, time_separator)) delay_ = *delay;
      }
    } else if (line == kDateLine) {
      if (std::optional<std::string> typed =
              Ask("Enter the Date You Want the Job Printed:",
                  Trim(DateText(target_.year, target_.month, target_.day, date_separator)))) {
        if (std::optional<StartTime> date = ParseDate(*typed, date_separator, target_)) {
          target_ = *date;
        } else {
          net_.screen.Beep();
        }
      }
    } else {
      if (std::optional<std::string> typed =
              Ask("Enter the Time You Want the Job Printed:",
                  Trim(TimeText(target_.hour, target_.minute, time_separator)))) {
        if (std::optional<ClockTime> time = ParseClockTime(*typed, time_separator)) {
          target_.hour = time->hour;
          target_.minute = time->minute;
        } else {
          net_.screen.Beep();
        }
      }
    }
  }

  std::optional<std::string> Ask(std::string_view prompt, std::string_view current) {
    return PromptText(net_, prompt, current, 15, /*allow_empty=*/true, /*hidden=*/false,
                      /*upper_case=*/true);
  }

  std::optional<StartTime> Confirmed() const {
    const StartTime start = relative_ ? AddDelay(now_, delay_) : target_;
    if (Later(start, now_)) return start;
    return std::nullopt;
  }

  void Layout(WindowDescriptor& window) {
    const uint16_t current = window.cur_item;
    if (window.open) net_.windows.Close(window);
    StartRecord record;
    record.relative = relative_ ? 1 : 0;
    record.year = target_.year;
    record.day = target_.day;
    record.month = target_.month;
    record.minute = target_.minute;
    record.hour = target_.hour;
    const std::string delay = DelayText(delay_);
    std::memcpy(record.delay, delay.data(), std::min(delay.size(), sizeof record.delay - 1));
    if (std::optional<MutableBytes> area = net_.dos.At(record_, sizeof record)) {
      std::memcpy(area->data(), &record, sizeof record);
    }
    std::vector<StatusKey> keys;
    if (CanSwitch()) keys.push_back({"F2", {0, scan::kF2}, relative_ ? "-Abs Time" : "-Rel Time"});
    keys.insert(keys.end(), {{"Tab", {kTab, scan::kShiftTab}, "-Inc"},
                             {"Shift Tab", {0, scan::kShiftTab}, "-Dec"},
                             {"E", {'e', 0x12}, "-Edit"},
                             {"Enter", kEnterKey, "-Confirm"},
                             {"Esc", kEscKey, "-Exit"},
                             {"F1", kF1Key, "-Help"}});
    const std::string status = StatusLine(keys);
    window = WindowDescriptor{
        .col = CentredColumn(36),
        .row = 8,
        .width = 36,
        .rows = static_cast<uint8_t>(relative_ ? 1 : 2),
        .cur_item = relative_ ? uint16_t{0} : std::min<uint16_t>(current, kDateLine),
        .data = record_,
        .program = &kStartRows,
        .hot_keys = &kStartKeys,
        .title = " Start Time for Printing",
        .status_line = status,
        .help_id = "JT",
        .enter = EnterMode::kHotKeys,
    };
  }

  Net& net_;
  const std::string server_path_;
  const FarPointer record_;
  StartTime now_, target_;
  Delay delay_;
  bool relative_ = false;
  Key last_;
  int repeats_ = 0;
  int refreshes_ = 0;
};

}  // namespace

std::optional<StartTime> EditStartTime(Net& net, std::string_view server_path) {
  ScopedBlock record(net.dos, sizeof(StartRecord));
  if (!record) {
    net.dialogs.ShowDosError(kNotEnoughMemory, kNoMessage);
    return std::nullopt;
  }
  return StartWindow(net, server_path, record->at).Run();
}

}  // namespace qm::net
