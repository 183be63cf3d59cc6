// The main menu's "Monitor & Manage Network Activity": the computers of the network, a live
// graph of the frames that each sends and receives, and the servers' clocks, set from one of
// them.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/text.h"
#include "dos/net/frame/functions.h"
#include "dos/net/frame/net.h"
#include "dos/net/monitor/activity.h"
#include "dos/net/monitor/computers.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/servers/calls.h"
#include "dos/net/servers/servers.h"

namespace qm::net {
namespace {

constexpr uint16_t kClockNotSet = 0x228;

constexpr uint8_t kSystemPrivilege = 0x04;  // UA_privilege: S
constexpr uint8_t kClockCapability = 0x08;  // features byte 2
constexpr size_t kMostComputers = 128;
// Room for 512 entries of 32 bytes.
constexpr uint16_t kNamesRoom = 0x4000;  // the 5FD6h reply
constexpr uint16_t kSampleTicks = 36;    // about two seconds

enum : Handler {
  kAdd = kFirstHandler,
  kRemove,
  kGraph,
  kClocks,
  kScale,
  kSort,
  kReset,
  kSample,
  kReadAgain,
  kLeave,
};

// What lasts for the run: how the graph scales and orders its rows.
BarScale scale = BarScale::kBusiest;
RowOrder order = RowOrder::kActivity;

// The memory of the function: the rows of its windows, the names' reply, one network control
// block and the adapter status it fills.
struct Monitor {
  explicit Monitor(Net& net)
      : net(net),
        rows(net.dos, 4096),
        names(net.dos, kNamesRoom),
        netbios(net.dos, sizeof(NetworkControlBlock) + kStatusSize),
        block(net.dos, netbios.ok() ? netbios.block().at : FarPointer{}) {}
  bool ok() const { return rows.ok() && names.ok() && netbios.ok(); }
  // The reply lies directly behind the control block in the same allocation, which is why
  // `netbios` is sized for both.
  FarPointer status() const { return netbios.block() + sizeof(NetworkControlBlock); }
  // There is no range check: the index must come from a Watched() taken since the list was last
  // reordered.
  Computer& at(size_t index) { return list.computers()[index]; }

  Net& net;
  // These must stay ahead of `block`: members are initialised in the order of declaration, and
  // `block` takes its address from `netbios`.
  OwnedBlock rows, names, netbios;
  NetbiosBlock block;
  ComputerList list;
};

// Writes the rows of a window into the monitor's row memory, a byte 0xFF behind the last.
void PlaceRecords(Monitor& monitor, std::string records) {
  records.push_back('\xFF');
  const DosBlock& block = monitor.rows.block();
  // Rows beyond the size of the block are cut off rather than written past its end.
  if (std::optional<MutableBytes> to = monitor.net.dos.At(
          block.at, static_cast<uint32_t>(std::min<size_t>(records.size(), block.size)))) {
    CopyBytes(AsBytes(records).first(to->size()), *to);
    if (!to->empty()) to->back() = 0xFF;  // the end, also of rows that did not all fit
  }
}

// ---------------------------------------------------------------------------------------------
// The computer list: each row is a watched computer's name field and adapter.

#pragma pack(push, 1)
struct ComputerLine {
  char name[kNameFieldSize];
  uint8_t adapter;
};
#pragma pack(pop)
static_assert(sizeof(ComputerLine) == 19);

// The program must use up exactly one ComputerLine a row: 16 characters shown, 2 skipped (the last
// character and the NUL), 1 for the adapter, 19 in all. Every name field begins with a backslash,
// so a row's first byte is never taken for the 0xFF of the end.
const DisplayProgram kComputerRows{
    op::Label("next"), op::JumpIfEqual(0xFF, "end"),
    op::TabTo(1),      op::Field(16),
    op::Skip(2),       op::TabTo(18),
    op::SetWidth(3),   op::PadBlank(),
    op::Decimal(1),    op::EndRow(),
    op::Jump("next"),  op::Label("end"),
    op::Stop(),
};

const HotKeys kComputerKeys{
    .by_scan = {{scan::kIns, kAdd},
                {scan::kDel, kRemove},
                {scan::kF4, kGraph},
                {scan::kF9, kClocks}},
    .by_character = {{kEsc, kLeave}},
};

WindowDescriptor ComputerWindow(FarPointer data) {
  return {.col = CentredColumn(26),
          .row = 3,
          .width = 26,
          .rows = 16,
          .data = data,
          .program = &kComputerRows,
          .hot_keys = &kComputerKeys,
          .title = " Computer        Adapter",
          .status_line = StatusLine({{"Ins", {0, scan::kIns}, "-Add"},
                                     {"Del", {0, scan::kDel}, "-Remove"},
                                     {"F4", {0, scan::kF4}, "-Watch"},
                                     {"F9", {0, scan::kF9}, "-Clocks"},
                                     {"Esc", kEscKey, "-Exit"},
                                     {"F1", kF1Key, "-Help"}}),
          .help_id = "NC",
          .enter = EnterMode::kHotKeys};
}

// Row n is the nth watched computer, which lets NetworkActivity use the window's current item as
// an index into Watched().
void PlaceComputers(Monitor& monitor) {
  std::string records;
  for (const size_t index : monitor.list.Watched()) {
    const Computer& computer = monitor.at(index);
    ComputerLine line{};
    const std::string field = computer.NameField();
    // At most 17 of the 18 bytes are copied; the last keeps the zero from `line{}` and ends the
    // text.
    std::copy_n(field.begin(), std::min(field.size(), sizeof line.name - 1), line.name);
    line.adapter = computer.adapter;
    records += AsText(BytesOf(line));
  }
  PlaceRecords(monitor, std::move(records));
}

// Ins: a computer that answers by its name and adapter joins the list, or one that was taken
// off is watched again.
void AddComputer(Monitor& monitor) {
  Net& net = monitor.net;
  const std::optional<std::string> name =
      PromptText(net, "Enter the Name of the Computer You Want to Add to the List:", "",
                 static_cast<int>(kComputerNameSize), false, false, true);
  if (!name) return;
  const std::optional<uint16_t> adapter =
      PromptNumberIn(net, "Enter the Adapter Number of the Computer:", 0, 0, 254, 3, "");
  if (!adapter) return;
  // The prompt's limit of 254 makes the narrowing lossless.
  const auto lana = static_cast<uint8_t>(*adapter);
  // A computer taken off the list is still stored, so it comes back without being asked over the
  // network; one already watched only beeps.
  if (Computer* known = monitor.list.Find(*name, lana)) {
    if (known->watched()) {
      net.screen.Beep();
    } else {
      known->flags = static_cast<uint8_t>(known->flags | computer::kWatched);
    }
    return;
  }
  std::optional<FrameCount> count;
  // With 128 computers stored, watched or not, `count` stays empty, and a full list beeps just as
  // a computer that does not answer.
  if (monitor.list.computers().size() < kMostComputers) {
    Working working(net);
    count = AdapterStatus(monitor.block, net.dos, *name, lana, monitor.status());
  }
  if (!count) {
    net.screen.Beep();
    return;
  }
  Computer& added = monitor.list.Add(*name, lana, computer::kAdded | computer::kWatched);
  // The result is dropped on purpose: a first sample only sets the base, so the graph later counts
  // from this moment and not from the computer's start.
  static_cast<void>(ActivitySince(added.base, count->sent, count->received));
}

// ---------------------------------------------------------------------------------------------
// The activity graph. Its rows are made here as texts, NUL-ended behind each other: the line
// with the full-scale mark, the frame's top, one bar for each watched computer, and the frame's
// bottom.

constexpr uint8_t kGraphRows = 18;
constexpr size_t kFrameColumn = 17;
// 18 rows less the mark line, the frame's top and its bottom leave 15 bars.
constexpr size_t kMostBars = kGraphRows - 3;

const DisplayProgram kGraphText{
    op::Label("next"), op::JumpIfEqual(0xFF, "end"),
    op::String(),      op::EndRow(),
    op::Jump("next"),  op::Label("end"),
    op::Stop(),
};

const HotKeys kGraphKeys{
    .by_scan = {{scan::kF2, kScale}, {scan::kF3, kSort}, {scan::kF8, kReset}, {0xFF, kSample}},
    .by_character = {{kEsc, kLeave}},
};

WindowDescriptor GraphWindow(FarPointer data) {
  // No bar marks a row: the selection has the colour of the text.
  return {.col = CentredColumn(74),
          .row = 1,
          .width = 74,
          .rows = kGraphRows,
          .col_select = 0x4F,
          .col_text = 0x4F,
          .data = data,
          .program = &kGraphText,
          .hot_keys = &kGraphKeys,
          .status_line = StatusLine({{"F2", {0, scan::kF2}, "-Scale"},
                                     {"F3", {0, scan::kF3}, "-Sort"},
                                     {"F8", {0, scan::kF8}, "-Reset"},
                                     {"Esc", kEscKey, "-Exit"},
                                     {"F1", kF1Key, "-Help"}}),
          .help_id = "NG",
          .enter = EnterMode::kHotKeys,
          .mouse_options = kMouseNoSelect};
}

struct ClockTime {
  uint8_t hour = 0, minutes = 0, seconds = 0;
};

// DOS function 2Ch gives the hour in CH, the minutes in CL and the seconds in DH; the hundredths
// in DL are not used.
ClockTime DosTime(Dos& dos) {
  Registers clock;
  clock.set_ah(0x2C);
  dos.Int(0x21, clock);
  return {clock.ch(), clock.cl(), clock.dh()};
}

// Only the last two digits are kept: 7 gives "07", 123 gives "23", so the elapsed hours start
// again at 00 after 99.
std::string TwoDigits(uint32_t value) {
  std::string text = std::to_string(value % 100);
  return text.size() < 2 ? "0" + text : text;
}

// Sample stores the counts in the monitor's computers, Arrange turns them into rows_ and
// greatest_, and Records and Title make the window's text from those. Reset must run first, since
// it sets the start time that Title shows. The graph refers to the monitor, which must outlive it.
class Graph {
 public:
  explicit Graph(Monitor& monitor) : monitor_(monitor) {}

  // F8, and the start: now is the start, and two samples make the next count from now.
  void Reset() {
    start_ = DosTime(monitor_.net.dos);
    // last_ticks_ is set before the samples so that the check in Sample does not find the old,
    // higher value and call Reset again.
    start_ticks_ = last_ticks_ = monitor_.net.screen.Ticks();
    // The first sample still counts everything since the base of the last answer, perhaps from an
    // earlier graph. The second replaces that with the frames between the two calls.
    Sample();
    Sample();
  }

  // Asks every watched computer for its counters. When the tick count ran backwards (past
  // midnight) the graph starts again.
  void Sample() {
    const uint32_t now = monitor_.net.screen.Ticks();
    // For example, 1,573,000 ticks at the last sample and 50 now. The difference would wrap to a
    // huge elapsed time; Reset takes both samples itself, hence the return.
    if (now < last_ticks_) {
      Reset();
      return;
    }
    last_ticks_ = now;
    // The list keeps its order throughout this loop; only Arrange, after it, moves computers.
    for (const size_t index : monitor_.list.Watched()) {
      Computer& computer = monitor_.at(index);
      const std::optional<FrameCount> count = AdapterStatus(
          monitor_.block, monitor_.net.dos, computer.name, computer.adapter, monitor_.status());
      computer.answered = count.has_value();
      // A computer that does not answer shows 0 but keeps its base. With a base of 100 sent and 50
      // received, one missed sample and then 130 and 70, the next count is 30 + 20 = 50, covering
      // the gap too.
      computer.activity = count ? ActivitySince(computer.base, count->sent, count->received) : 0;
    }
    Arrange();
  }

  // The bars from the counts of the last sample, and the computers in the graph's order.
  void Arrange() {
    rows_.clear();
    greatest_ = 0;
    for (const size_t index : monitor_.list.Watched()) {
      const Computer& computer = monitor_.at(index);
      // The name field is cut to 16 characters so that a blank remains before the frame at column
      // 17. The index is the computer's place before the reordering below.
      rows_.push_back(
          {computer.NameField().substr(0, 16), computer.answered, computer.activity, 0, index});
      if (computer.answered) greatest_ = std::max(greatest_, computer.activity);
    }
    // The bars come first, because the order by activity sorts by bar length.
    ComputeBars(rows_, scale);
    SortRows(rows_, order);
    std::vector<size_t> indices;
    for (const MonitoredRow& row : rows_) indices.push_back(row.index);
    // The list takes on the graph's order, so the computer window shows it as well and the next
    // sort starts from it. The indices in rows_ are out of date from here on; Records does not use
    // them, and Arrange makes new ones.
    monitor_.list.Reorder(indices);
  }

  std::string Title() const {
    Net& net = monitor_.net;
    const char separator = net.screen.time_separator();
    std::string title = Concat("STARTED: ", TimeText(start_.hour, start_.minutes, separator, '0'));
    // Padding to fixed columns keeps the parts in place as the times change: ELAPSED starts at
    // column 30, CURRENT at column 56.
    title.resize(30, ' ');
    const Elapsed elapsed = ElapsedOf(net.screen.Ticks() - start_ticks_);
    title += Concat("ELAPSED: ", TwoDigits(elapsed.hours), ":", TwoDigits(elapsed.minutes), ":",
                    TwoDigits(elapsed.seconds));
    title.resize(56, ' ');
    const ClockTime now = DosTime(net.dos);
    title += Concat("CURRENT: ", TimeText(now.hour, now.minutes, separator, '0'));
    return title;
  }

  std::string Records() const {
    std::string records;
    const auto add = [&records](const std::string& row) {
      records += row;
      // The NUL ends one op::String of kGraphText; without it two rows would run together.
      records.push_back('\0');
    };
    const std::string mark = scale == BarScale::kTotal ? "100%" : std::to_string(greatest_);
    std::string first(30, ' ');
    first += "Sends and Receives";
    // The frame takes columns 17 to 67, so "100%" at column 68 stands just past its corner. A
    // count, which can have more digits, starts three columns earlier.
    first.resize(scale == BarScale::kTotal ? 68 : 65, ' ');
    add(first + mark);
    add(std::string(kFrameColumn, ' ') + FrameLine('\xDA', '\xC2', '\xBF'));
    // Rows past the fifteenth are not drawn, though they took part in the scaling. By activity
    // these are the shortest bars, by name the last names.
    for (size_t i = 0; i < rows_.size() && i < kMostBars; ++i) {
      const MonitoredRow& row = rows_[i];
      std::string text = row.name;
      text.resize(kFrameColumn, ' ');
      text += '\xB3';
      if (row.answered) {
        text.append(static_cast<size_t>(std::clamp(row.bar, 0, kBarCells)), '\xDC');
      } else {
        // The text is 18 characters long here, the name and the frame's side, and is padded so
        // that the word stands at the same place in each such row.
        text.resize(38, ' ');
        text += " \xC4 INACTIVE \xC4";
      }
      add(text);
    }
    add(std::string(kFrameColumn, ' ') + FrameLine('\xC0', '\xC1', '\xD9') + mark);
    return records;
  }

 private:
  // 51 cells: the corner, the line with a tick every second cell, the other corner.
  static std::string FrameLine(char left, char tick, char right) {
    std::string line(1, left);
    // Ticks fall on odd values of i, thus on cells 2, 4 and so on to 48 behind the corner. A bar
    // of 10 cells ends in the column of the tick at cell 10, and a full bar of 50 under the right
    // corner.
    for (int i = 0; i < 48; ++i) line += i % 2 == 0 ? '\xC4' : tick;
    line += '\xC4';
    line += right;
    return line;
  }

  Monitor& monitor_;
  ClockTime start_;
  uint32_t start_ticks_ = 0, last_ticks_ = 0;
  uint32_t greatest_ = 0;
  std::vector<MonitoredRow> rows_;
};

void ActivityGraph(Monitor& monitor) {
  Net& net = monitor.net;
  Graph graph(monitor);
  {
    Working working(net);
    graph.Reset();
  }
  // This is the memory that also holds the computer list's rows. They are lost here, and
  // NetworkActivity writes them again when its loop comes round.
  WindowDescriptor window = GraphWindow(monitor.rows.block().at);
  // The refresh interval belongs to the screen, not to this window. It is changed only around Draw
  // and put back at once, so that sampling and whatever runs after the graph keep the outer value.
  const uint16_t outer_ticks = net.screen.refresh_ticks();
  for (bool done = false; !done;) {
    PlaceRecords(monitor, graph.Records());
    window.title = graph.Title();
    // On the first pass the window is not open yet and Draw alone shows it; later passes must
    // redraw because the rows and the title have changed.
    if (window.open) net.windows.Refresh(window);
    net.screen.set_refresh_ticks(kSampleTicks);
    const Choice choice = net.windows.Draw(window);
    net.screen.set_refresh_ticks(outer_ticks);
    switch (choice.handler) {
      case kSample:
        graph.Sample();
        break;
      case kScale:
        scale = scale == BarScale::kBusiest ? BarScale::kTotal : BarScale::kBusiest;
        // A new scale or order works on the counts already held, so nobody is asked again and the
        // sample is not cut short.
        graph.Arrange();
        break;
      case kSort:
        order = order == RowOrder::kActivity ? RowOrder::kName : RowOrder::kActivity;
        graph.Arrange();
        break;
      case kReset:
        graph.Reset();
        break;
      case kLeave:
        done = true;
        break;
      default:
        break;
    }
  }
  net.windows.Close(window);
}

// ---------------------------------------------------------------------------------------------
// The server clocks: each row is a watched computer's name field and, when its clock can be
// set, its date and time.

#pragma pack(push, 1)
struct ClockLine {
  char name[kNameFieldSize];
  uint8_t settable;
  TIME_BLOCK time;
};
#pragma pack(pop)
static_assert(sizeof(ClockLine) == 27);

// Both branches must use up the same 27 bytes. The jump on the settable byte does not pass over
// it, so each branch skips it: one then reads the 8 bytes of date and time, the other skips 1 + 8
// at once.
const DisplayProgram kClockRows{
    op::Label("next"),
    op::JumpIfEqual(0xFF, "end"),
    op::Field(kNameFieldSize),
    op::TabTo(18),
    op::JumpIfEqual(0, "unknown"),
    op::Skip(1),
    op::Date(),
    op::Text("  "),
    op::Time(),
    op::EndRow(),
    op::Jump("next"),
    op::Label("unknown"),
    op::Text("?"),
    op::Skip(1 + sizeof(TIME_BLOCK)),
    op::EndRow(),
    op::Jump("next"),
    op::Label("end"),
    op::Stop(),
};

const HotKeys kClockKeys{
    .by_scan = {},
    .by_character = {{' ', kReadAgain}, {kEsc, kLeave}},
};

WindowDescriptor ClockWindow(FarPointer data) {
  return {.col = CentredColumn(40),
          .row = 4,
          .width = 40,
          .rows = 14,
          .data = data,
          .program = &kClockRows,
          .hot_keys = &kClockKeys,
          .title = "Server               Date        Time",
          .status_line = StatusLine({{"Space", kSpaceKey, "-Refresh"},
                                     {"Enter", kEnterKey, "-Select"},
                                     {"Esc", kEscKey, "-Exit"},
                                     {"F1", kF1Key, "-Help"}}),
          .help_id = "NK",
          .enter = EnterMode::kReturn};
}

void PlaceClocks(Monitor& monitor) {
  std::string records;
  for (const size_t index : monitor.list.Watched()) {
    const Computer& computer = monitor.at(index);
    ClockLine line{};
    const std::string field = computer.NameField();
    std::copy_n(field.begin(), std::min(field.size(), sizeof line.name - 1), line.name);
    // The flag 0x10 becomes a plain 1 or 0, and the 0 sends kClockRows to its "?" branch. The time
    // is copied in either case but then not shown.
    line.settable = (computer.flags & computer::kSettable) != 0 ? 1 : 0;
    line.time = computer.time;
    records += AsText(BytesOf(line));
  }
  PlaceRecords(monitor, std::move(records));
}

bool LoggedInto(Dos& dos, std::string_view name) {
  for (uint16_t index = 0; index < 0x100; ++index) {
    const std::optional<ListedName> login = LoginEntry(dos, index);
    if (!login) return false;
    // The login's name is compared up to its first blank, so padding behind it does not matter;
    // with no blank the whole name counts.
    if (EqualsIgnoreCase(login->name.substr(0, login->name.find(' ')), name)) return true;
  }
  return false;
}

// Runs `calls` on a server and logs out again when they logged the workstation into it.
template <typename Calls>
auto OnServer(Dos& dos, const Computer& computer, Calls calls) {
  // Must be asked before the calls, since they may log the workstation in. Only a login that was
  // not there before is ended, so the user's own logins stay. The result of the logout does not
  // change what is returned.
  const bool before = LoggedInto(dos, computer.name);
  auto result = calls("\\\\" + computer.name);
  if (!before && LoggedInto(dos, computer.name)) {
    static_cast<void>(Logout(dos, "\\\\" + computer.name));
  }
  return result;
}

// May this user set the server's clock: a server of this system, the S privilege, and the
// server's capability (all capabilities count when it does not say).
bool MaySetClock(Net& net, std::string_view server_path) {
  if (QueryServerKind(net, server_path).value_or(kThisSystem) != kThisSystem) return false;
  // Lies clear of the scratch places that SetServerTime uses, 0x000 for the path and 0x200 for the
  // time.
  const FarPointer at = net.dos.scratch() + 0x400;
  if (GetAccount(net.dos, server_path, at) != kNoDosError) return false;
  std::optional<MutableBytes> bytes = net.dos.At(at, sizeof(USER_ACCOUNT));
  if (!bytes) return false;
  const auto account = ByteReader(*bytes).Read<USER_ACCOUNT>();
  if ((account.UA_privilege & kSystemPrivilege) == 0) return false;
  uint8_t features[12] = {};
  if (!QueryServerFeatures(net, server_path, features, sizeof features)) return true;
  return (features[2] & kClockCapability) != 0;
}

// Reads the clock of every server and computer added by the user; one whose clock cannot be read
// is no longer watched. Esc stops the reading.
void ReadClocks(Monitor& monitor) {
  Net& net = monitor.net;
  WindowDescriptor working{.col = CentredColumn(24),
                           .row = 9,
                           .width = 24,
                           .draw_only = true,
                           .color_set = ColorSet::kMessage,
                           .title = "Working, please wait...",
                           .status_line = StatusLine({{"Esc", kEscKey, "-Abort"}})};
  net.windows.Refresh(working);
  // Watched() gives a copy of the indices, so clearing kWatched further down does not disturb the
  // loop.
  for (const size_t index : monitor.list.Watched()) {
    // KeyWaiting is asked first so that WaitKey does not hold up the reading. A key other than Esc
    // is used up and ignored. After Esc the remaining computers keep the flags and times they had.
    if (net.screen.KeyWaiting() && net.screen.WaitKey().character == kEsc) break;
    Computer& computer = monitor.at(index);
    // A computer known only from the network's names stays watched without being asked, and shows
    // "?" in the window.
    if ((computer.flags & (computer::kAdded | computer::kServer)) == 0) continue;
    // Cleared before the attempt, so that a right found in an earlier reading does not outlast a
    // failed one.
    computer.flags &= static_cast<uint8_t>(~computer::kSettable);
    const bool read = OnServer(net.dos, computer, [&](const std::string& path) {
      const DosResult<TIME_BLOCK> time = ServerTime(net.dos, path);
      if (!time.ok()) return false;
      computer.time = time.value;
      if (MaySetClock(net, path)) {
        computer.flags = static_cast<uint8_t>(computer.flags | computer::kSettable);
      }
      return true;
    });
    // The flag is shared with the other windows: the computer also leaves the graph and the
    // computer list until it is added again with Ins.
    if (!read) computer.flags &= static_cast<uint8_t>(~computer::kWatched);
  }
  net.windows.Close(working);
}

void ClockFailed(Net& net, DosError error) {
  RaiseEvent(net, kClockNotSet, error);
  net.dialogs.ShowDosError(error, "Attempt to set clock has failed");
}

// Enter: every other settable server gets the selected one's time, read again for each.
void SetClocksFrom(Monitor& monitor, size_t source_index) {
  Net& net = monitor.net;
  if (!net.dialogs.Confirm("Press Enter to Confirm (Esc to Cancel)")) return;
  const Computer source = monitor.at(source_index);
  for (const size_t index : monitor.list.Watched()) {
    Computer& target = monitor.at(index);
    // Only the targets need kSettable; the source's clock is merely read.
    if (index == source_index || (target.flags & computer::kSettable) == 0) continue;
    // Reading anew for each target keeps the time fresh: an error box for one server may stand for
    // a minute, and the next server would otherwise be set a minute behind.
    DosResult<TIME_BLOCK> time;
    {
      // The block ends before ClockFailed can open its dialog, so the working notice does not last
      // into it.
      Working working(net);
      time = OnServer(net.dos, source,
                      [&](const std::string& path) { return ServerTime(net.dos, path); });
    }
    if (!time.ok()) {
      // Without the source's time of now nothing is set.
      ClockFailed(net, time.error);
      return;
    }
    DosError error = kNoDosError;
    {
      Working working(net);
      error = OnServer(net.dos, target, [&](const std::string& path) {
        const DosError set = SetServerTime(net.dos, path, time.value);
        if (set == kNoDosError) {
          // The row then shows what the server itself reports. If this reading fails the old time
          // stays on show, but the setting still counts as done.
          if (const DosResult<TIME_BLOCK> now = ServerTime(net.dos, path); now.ok()) {
            target.time = now.value;
          }
        }
        return set;
      });
    }
    // Unlike a failure to read the source, this concerns one server only, and the loop goes on to
    // the next.
    if (error != kNoDosError) ClockFailed(net, error);
  }
}

constexpr std::string_view kNotEnoughServers =
    "There were not enough servers found to support this function.";

void ServerClocks(Monitor& monitor) {
  Net& net = monitor.net;
  if (monitor.list.Watched().size() < 2) {
    net.dialogs.ShowError(kNotEnoughServers);
    return;
  }
  ReadClocks(monitor);
  // Counted again because ReadClocks drops computers: of three watched, two that cannot be read
  // leave one, and there is nothing to set it from.
  if (monitor.list.Watched().size() < 2) {
    net.dialogs.ShowError(kNotEnoughServers);
    return;
  }
  WindowDescriptor window = ClockWindow(monitor.rows.block().at);
  for (bool done = false; !done;) {
    PlaceClocks(monitor);
    if (window.open) net.windows.Refresh(window);
    const Choice choice = net.windows.Draw(window);
    const std::vector<size_t> watched = monitor.list.Watched();
    switch (choice.handler) {
      case kReturnHandler:
        // PlaceClocks wrote the rows from the same list in the same order, so the item number
        // picks the right computer; the check covers an item with no row behind it.
        if (window.cur_item < watched.size()) SetClocksFrom(monitor, watched[window.cur_item]);
        break;
      case kReadAgain:
        ReadClocks(monitor);
        break;
      case kLeave:
        done = true;
        break;
      default:
        break;
    }
  }
  net.windows.Close(window);
}

// ---------------------------------------------------------------------------------------------

void NetworkActivity(Net& net) {
  Monitor monitor(net);
  // Must come before any use of the blocks, as each of the three allocations can fail on its own.
  if (!monitor.ok()) {
    net.dialogs.ShowDosError(kNotEnoughMemory, "");
    return;
  }
  {
    Working working(net, "Gathering information, please wait...");
    monitor.list.Gather(net.dos, monitor.names.block().at, kNamesRoom);
  }
  WindowDescriptor window = ComputerWindow(monitor.rows.block().at);
  for (bool done = false; !done;) {
    PlaceComputers(monitor);
    if (window.open) net.windows.Refresh(window);
    const Choice choice = net.windows.Draw(window);
    const std::vector<size_t> watched = monitor.list.Watched();
    switch (choice.handler) {
      case kAdd:
        AddComputer(monitor);
        break;
      case kRemove:
        if (window.cur_item >= watched.size()) {
          net.screen.Beep();
        } else if (net.dialogs.Confirm("Press Enter to Confirm (Esc to Cancel)")) {
          // The computer is only hidden: its entry, counters and other flags remain, which is what
          // lets AddComputer bring it back at once.
          monitor.at(watched[window.cur_item]).flags &= static_cast<uint8_t>(~computer::kWatched);
        }
        break;
      case kGraph:
        ActivityGraph(monitor);
        break;
      case kClocks:
        ServerClocks(monitor);
        break;
      case kLeave:
        done = true;
        break;
      default:
        break;
    }
  }
  net.windows.Close(window);
}

}  // namespace

NET_MENU_FUNCTION(kNetwork, NetworkActivity);

}  // namespace qm::net
