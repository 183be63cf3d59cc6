// The main menu's "View Print Jobs": the jobs queued on a server, their details and control,
// viewing, copying and printing their files, and from there the server's printers and
// streams and the creation of new jobs.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/text.h"
#include "dos/net/files/files.h"
#include "dos/net/files/scoped_block.h"
#include "dos/net/frame/functions.h"
#include "dos/net/frame/launcher.h"
#include "dos/net/frame/net.h"
#include "dos/net/jobs/create_job.h"
#include "dos/net/jobs/job_list.h"
#include "dos/net/jobs/menu.h"
#include "dos/net/jobs/other_queues.h"
#include "dos/net/jobs/printers.h"
#include "dos/net/jobs/queue_calls.h"
#include "dos/net/jobs/queue_walk.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/servers/calls.h"
#include "dos/net/servers/servers.h"

namespace qm::net {
namespace {

// Event numbers for RaiseEvent and for the copy functions; the text shown to the user is given
// separately at the call.
constexpr uint16_t kNoPrintersShared = 0x22E;
constexpr uint16_t kNotValidOption = 0x237;
constexpr uint16_t kFileNotCopied = 0x22F;
// DOS error 2, which Reread also reports when a queue slot now holds a different job.
constexpr DosError kFileNotFound = 2;

// ---------------------------------------------------------------------------------------------
// The list. Its rows are the shown job lines, laid out one after another in DOS memory; the
// byte kShownMark of a line is 1, and a line whose mark is 0 ends the table (a count, not a
// name, so that no user name can end it).

constexpr uint8_t kShownMark = offsetof(PrintJobLine, reserved);
// Differs from both 0 (end of table) and 1 (job line), so the row programs can tell the heading
// from a job by the mark alone.
constexpr uint8_t kHeaderMark = 2;
// From the mark to the start of the next line: the mark is at offset 78 of 96 bytes, so 18. The
// distances skipped have to fit an int8_t, which matters if PrintJobLine grows.
constexpr int8_t kFromMark = static_cast<int8_t>(sizeof(PrintJobLine) - kShownMark);

// Ten names of exactly eleven characters, indexed by JobState without separators: state 3 starts
// at character 33, "WAITING". "SPOOL ERROR" fills its eleven, so it runs straight into "*RUSH*"
// across the two literals. A new or changed name must keep the width, or the names behind it
// shift.
constexpr std::string_view kStateNames =
    "FREE       UPDATING   HELD       WAITING    PRINTING   DELETED    FILE ERROR SPOOL ERROR"
    "*RUSH*     IMMEDIATE  ";

// Rows of the sequence view. The mark lies near the end of a line, so the program skips to it
// first, tests it, then goes back 76 bytes to the sequence number at offset 2. From there the
// fields are read in storage order, which leaves the position at `size`; the last skip of 32 bytes
// reaches the next line. Reordering PrintJobLine breaks this walk.
const DisplayProgram kSequenceRows{
    op::Label("line"),
    op::Skip(kShownMark),
    op::StopIfEqual(0),
    op::JumpIfEqual(kHeaderMark, "header"),
    op::Skip(static_cast<int8_t>(2 - kShownMark)),
    op::TabTo(0),
    op::Decimal(4),
    op::TabTo(11),
    op::Field(16),
    op::TabTo(29),
    op::Lookup(11, kStateNames),
    op::TabTo(42),
    op::Field(16),
    op::TabTo(59),
    op::Field(25),
    op::Skip(static_cast<int8_t>(sizeof(PrintJobLine) - offsetof(PrintJobLine, size))),
    op::EndRow(),
    op::Jump("line"),
    op::Label("header"),
    op::Text("Sequence # Destination       Status       User             Comment"),
    op::Skip(kFromMark),
    op::EndRow(),
    op::Jump("line"),
};

// The time views: destination, state, user, then the start and the finish, each a word and
// a seconds byte.
constexpr int8_t kToStart =
    static_cast<int8_t>(offsetof(PrintJobLine, start) - offsetof(PrintJobLine, comment));
// Measured from `printer`, because the two calls of "time" consume the start and the finish, three
// bytes each, and stop there: 96 - 77 = 19.
constexpr int8_t kToNextLine =
    static_cast<int8_t>(sizeof(PrintJobLine) - offsetof(PrintJobLine, printer));

// A time view's rows, with `clock` the operations that show one time word (and its seconds
// byte) that is neither a marker nor "no time".
DisplayProgram TimeRows(std::vector<Op> clock) {
  // The routine "time" must move on exactly three bytes, a word and a seconds byte, on whichever
  // path it takes, or the second call and the skip to the next line read from the wrong place.
  // Loading the word takes two, so the marker paths skip one more, while the clock path first goes
  // back two and reads the time afresh.
  std::vector<Op> ops{
      op::Label("line"),
      op::Skip(kShownMark),
      op::StopIfEqual(0),
      op::JumpIfEqual(kHeaderMark, "header"),
      op::Skip(static_cast<int8_t>(6 - kShownMark)),
      op::TabTo(0),
      op::Field(16),
      op::TabTo(17),
      op::Lookup(11, kStateNames),
      op::TabTo(29),
      op::Field(16),
      op::Skip(kToStart),
      op::TabTo(45),
      op::Call("time"),
      op::TabTo(61),
      op::Call("time"),
      op::Skip(kToNextLine),
      op::EndRow(),
      op::Jump("line"),

      op::Label("time"),
      op::Load(0, 2),
      op::JumpIfSame(0, "\xFF\xFF", "none"),
      op::JumpIfSame(0, "\xFE\xFE", "now"),
      op::JumpIfSame(0, "\xFD\xFD", "over"),
      op::Skip(-2),
  };
  // The clock operations go between the step back and the return, so they have to consume three
  // bytes net and fall through at their end. Their labels share one program with the ones here and
  // must not reuse "line", "time", "none", "now", "over" or "header".
  ops.insert(ops.end(), clock.begin(), clock.end());
  // The path "now" writes nothing: a printing job has an empty start column, and its state column
  // already says PRINTING.
  ops.insert(ops.end(), {
                            op::Return(),
                            op::Label("none"),
                            op::Text("N/A"),
                            op::Skip(1),
                            op::Return(),
                            op::Label("now"),
                            op::Skip(1),
                            op::Return(),
                            op::Label("over"),
                            op::Text("> 12 hrs"),
                            op::Skip(1),
                            op::Return(),
                            op::Label("header"),
                            op::Text("Destination      Status      User            Start           "
                                     "Finish"),
                            op::Skip(kFromMark),
                            op::EndRow(),
                            op::Jump("line"),
                        });
  return DisplayProgram(std::move(ops));
}

// The clock's word holds the minute low and the hour high, as the time operation reads.
const DisplayProgram kAbsoluteRows = TimeRows({op::Time(), op::Skip(-1)});

// Hours in the low byte, minutes in the high one, then the seconds. Hours take two digits,
// or three from 100 on (0x64: bit 0x80, or bits 0x40 and 0x20 with one of 0x10, 0x08, 0x04).
const DisplayProgram kRelativeRows = TimeRows({
    op::Load(2, 1),
    op::Skip(-1),
    op::JumpIfBit(2, 0x80, "wide"),
    op::JumpIfNoBit(2, 0x40, "narrow"),
    op::JumpIfNoBit(2, 0x20, "narrow"),
    op::JumpIfBit(2, 0x1C, "wide"),
    op::Label("narrow"),
    op::SetWidth(2),
    op::PadZero(),
    op::Decimal(1),
    op::Jump("hours"),
    op::Label("wide"),
    op::SetWidth(0),
    op::Decimal(1),
    op::Label("hours"),
    op::Text("hr "),
    op::SetWidth(2),
    op::PadZero(),
    op::Decimal(1),
    op::Text("mn "),
    op::SetWidth(2),
    op::PadZero(),
    op::Decimal(1),
    op::Text("sc "),
    op::SetWidth(0),
    op::PadBlank(),
});

// The list and the detail window share these numbers; the detail window uses just kShell and
// kLeave.
enum : Handler {
  kSelect = kFirstHandler,
  kUpdate,
  kAdd,
  kDelete,
  kViewOptions,
  kPrinters,
  kStreams,
  kShell,
  kLeave,
};

// Streams get their key only where the server has them. ListStatusLine takes the same flag, so the
// keys offered and the keys handled change together.
HotKeys ListKeys(bool streams) {
  HotKeys keys{
      .by_scan = {{scan::kIns, kAdd},
                  {scan::kDel, kDelete},
                  {scan::kF3, kViewOptions},
                  {scan::kF7, kPrinters},
                  {scan::kF6, kShell}},
      .by_character = {{kEnter, kSelect}, {' ', kUpdate}, {kEsc, kLeave}},
  };
  if (streams) keys.by_scan.push_back({scan::kF8, kStreams});
  return keys;
}
// Both tables are built once at namespace scope, since a window holds a pointer to its keys and
// not a copy.
const HotKeys kListKeys = ListKeys(true);
const HotKeys kListKeysWithoutStreams = ListKeys(false);

// Names the main keys of ListKeys; F6 and Esc work in the list too but are not named here.
std::string ListStatusLine(bool streams) {
  std::vector<StatusKey> keys = {{"Enter", kEnterKey, "-Select"},
                                 {"Space", kSpaceKey, "-Update"},
                                 {"Ins/Del", {0, scan::kIns}, "-Add/Delete"},
                                 {"F3", {0, scan::kF3}, "-View"},
                                 {"F7", {0, scan::kF7}, "-Printers"}};
  if (streams) keys.push_back({"F8", {0, scan::kF8}, "-Streams"});
  return StatusLine(keys);
}

// ---------------------------------------------------------------------------------------------
// The detailed job window: the queue entry as the server gave it.

constexpr uint16_t kDetailStart = 154;

// Unlike the list rows, this program jumps to the offset of each field, so the rows need not
// follow the layout of QUEUE_ENTRY. The requested start is read only under kQueuePrintAtTime, its
// date first and its time four bytes on, after the year word, the day and the month. Eleven rows
// end here, matching the window's `rows` in ShowDetails.
const DisplayProgram kDetailRows{
    op::SetWidth(0),
    op::Text("Sequence Number: "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_sequence)),
    op::Decimal(4),
    op::EndRow(),
    op::Text("Comment: "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_comment)),
    op::Field(48),
    op::EndRow(),
    op::Text("Sent By: "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_user)),
    op::Field(16),
    op::EndRow(),
    op::Text("Machine: "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_machine)),
    op::Field(16),
    op::EndRow(),
    op::Text("Destination: "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_destination)),
    op::Field(16),
    op::EndRow(),
    op::Text("Date & Time Spooled: "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_date)),
    op::DosDate(),
    op::Text(" "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_time)),
    op::DosTime(),
    op::EndRow(),
    op::Text("Despool Date & Time: "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_output_control)),
    op::JumpIfClear(kQueuePrintAtTime, "no start"),
    op::RecordAt(kDetailStart),
    op::Date(),
    op::Text(" "),
    op::RecordAt(kDetailStart + 4),
    op::Time(),
    op::Jump("size"),
    op::Label("no start"),
    op::Text("N/A"),
    op::Label("size"),
    op::EndRow(),
    op::Text("Size in Bytes: "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_status)),
    op::JumpIfEqual(kJobImmediate, "no size"),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_size)),
    op::Decimal(4),
    op::Jump("copies"),
    op::Label("no size"),
    op::Text("N/A"),
    op::Label("copies"),
    op::EndRow(),
    op::Text("Copies: "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_copies)),
    op::Decimal(2),
    op::EndRow(),
    op::Text("Status: "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_status)),
    op::Lookup(11, kStateNames),
    op::EndRow(),
    op::Text("Delete after despooling? "),
    op::RecordAt(offsetof(QUEUE_ENTRY, QE_output_control)),
    op::JumpIfClear(kQueueKeepAfterPrinting, "deleted"),
    op::Text("No "),
    op::Jump("end"),
    op::Label("deleted"),
    op::Text("Yes"),
    op::Label("end"),
    op::EndRow(),
    op::Stop(),
};

// There is nothing to select in this window, so Enter leaves it just as Esc does.
const HotKeys kDetailKeys{.by_scan = {{scan::kF6, kShell}},
                          .by_character = {{kEsc, kLeave}, {kEnter, kLeave}}};

// Shows whatever entry lies at `entry` in DOS memory, so the caller fills that block first: Reread
// does it for this system's servers, OtherControl for the others.
void ShowDetails(Net& net, FarPointer entry) {
  WindowDescriptor window{
      .col = 10,
      .row = 5,
      .width = 58,
      .rows = 11,
      .data = entry,
      .program = &kDetailRows,
      .hot_keys = &kDetailKeys,
      .title = " Detailed Print Job Information",
      .status_line = StatusLine({{"Esc", kEscKey, "-Exit"}, {"F1", kF1Key, "-Help"}}),
      .help_id = "JD",
      .mouse_options = kMouseNoSelect};
  // The window stays open across the DOS shell and is drawn again afterwards; it is closed once,
  // after the loop.
  for (;;) {
    const Choice choice = net.windows.Draw(window);
    if (choice.handler == kShell) {
      DosShell(net);
      continue;
    }
    if (choice.handler == kLeave) break;
  }
  net.windows.Close(window);
}

// ---------------------------------------------------------------------------------------------
// The screen.

// The lines that fit one segment with the header line and the end mark.
constexpr size_t kMostJobs = 680;
// 682 lines of 96 bytes are 65472 bytes; a 683rd would make 65568 and pass the 65536 of one
// segment.
constexpr uint32_t kLinesBytes = (kMostJobs + 2) * sizeof(PrintJobLine);

// The words used in the window's title. The return behind the switch covers a value that is none
// of the three.
std::string_view ViewName(TimeView view) {
  switch (view) {
    case TimeView::kSequence:
      return "Sequence";
    case TimeView::kRelative:
      return "Relative Time";
    case TimeView::kAbsolute:
      return "Absolute Time";
  }
  return {};
}

constexpr std::string_view kNotValid = "Not a valid option for this queue entry.";

// One visit to a server's job list. Start finds out what the server offers; Run then repeats Read
// (fetch the jobs and lay them in DOS memory), Layout (describe the window) and the handling of
// the key. A job is known by its index in jobs_, and shown_ leads from a row to that index. The
// three DOS blocks belong to the caller and must outlive the object.
class JobScreen {
 public:
  JobScreen(Net& net, SelectedServer server, FarPointer lines, FarPointer entry, FarPointer menu)
      : net_(net), server_(std::move(server)), lines_(lines), entry_(entry), menu_(menu) {}

  // Must run before Run, as it sets the privilege, the views and the kind of queue that Read and
  // the menus rely on. False means that there is nothing to list and that the user has been told.
  bool Start() {
    Working working(net_);
    if (server_.kind != kThisSystem) {
      // Another network's server: its queues as its redirector gives them, in sequence.
      other_ = true;
      times_offered_ = false;
      view_ = TimeView::kSequence;
      queue_list_ = HasQueueList(net_.dos, server_.path);
      return true;
    }
    // A failed read is not reported: the privilege stays 0, which takes away the view of all jobs
    // and the Rush command.
    if (ReadAccount(net_, server_.path, &server_.account) == kNoDosError) {
      privilege_ = server_.account.UA_privilege;
    }
    // The buffer starts zeroed and is looked at only after a successful query. A server that does
    // not answer keeps the defaults: time views offered, no reading by sequence number. Time views
    // are withdrawn for exactly one pair of values, 0x00 and 0x03 in the last two bytes.
    uint8_t features[14] = {};
    if (QueryServerFeatures(net_, server_.path, features, sizeof features)) {
      times_offered_ = !(features[12] == 0x00 && features[13] == 0x03);
      by_sequence_ = (features[10] | features[11]) != 0;
    }
    if (!times_offered_) view_ = TimeView::kSequence;
    return SharesPrinters();
  }

  // Loops until Esc. The window is laid out anew on each pass, but the queue is read again only
  // when a handler asks for it.
  void Run() {
    WindowDescriptor window;
    Read();
    for (;;) {
      Layout(window);
      const Choice choice = net_.windows.Draw(window);
      // Row 0 is the heading, so row n belongs to shown_[n - 1]: with shown_ holding 0 and 2, row
      // 2 gives job 2. In an empty list the selection stands at 1, the test 0 < 0 fails, and Enter
      // or Del just beeps.
      const std::optional<size_t> line =
          window.cur_item >= 1 && size_t{window.cur_item} - 1 < shown_.size()
              ? std::optional<size_t>(shown_[window.cur_item - 1])
              : std::nullopt;
      // Handlers that leave the queue alone clear this, which saves reading it from the server
      // again; the lines already in DOS memory are then drawn once more. Space needs no code of
      // its own, since it merely leaves the flag set.
      bool again = true;
      switch (choice.handler) {
        case kSelect:
          if (!line) {
            net_.screen.Beep();
            again = false;
          } else {
            // The line is passed by reference into jobs_ or other_jobs_. Read clears both, so it
            // has to wait until the handler has returned.
            again = other_ ? OtherControl(other_jobs_[*line]) : Control(jobs_[*line]);
          }
          break;
        case kDelete:
          if (!line) {
            net_.screen.Beep();
            again = false;
          } else if (other_) {
            again = OtherDelete(other_jobs_[*line]);
          } else {
            again = DeleteWithConfirmation(jobs_[*line]);
          }
          break;
        case kAdd:
          // The list is closed before another screen takes over; Layout opens it again with the
          // same row selected. The queue is read again whether or not a job was made.
          net_.windows.Close(window);
          static_cast<void>(CreatePrintJob(net_, server_, menu_));
          break;
        case kViewOptions:
          net_.windows.Close(window);
          // Changed options need a new Read, because the filter and the choice of users are
          // applied while reading, not while drawing.
          again = ViewOptions();
          break;
        case kPrinters:
          net_.windows.Close(window);
          ShowPrinters(net_, server_.path, privilege_);
          break;
        case kStreams:
          net_.windows.Close(window);
          ShowStreams(net_, server_.path, privilege_);
          break;
        case kShell:
          DosShell(net_);
          again = false;
          break;
        // Returns from inside the switch, as a break would only lead back to the loop.
        case kLeave:
          net_.windows.Close(window);
          return;
        case kUpdate:
        default:
          break;
      }
      if (again) Read();
    }
  }

 private:
  // Either privilege is enough for the Rush command, whereas seeing other users' jobs takes the
  // queue privilege itself.
  bool privileged() const { return (privilege_ & (kPrivilegeQueue | kPrivilegeServer)) != 0; }
  // The setting lives in Net and may be on from elsewhere, so the privilege on this server is
  // checked with it each time.
  bool all_jobs() const { return net_.all_jobs && (privilege_ & kPrivilegeQueue) != 0; }

  // A printer resource among the server's names.
  bool SharesPrinters() {
    // Attribute 0x16 makes DOS return hidden and system files and directories as well. One name
    // with '@' is enough, except @MAIL, which does not count as a printer. A search that fails at
    // once ends the same way as one that finds nothing.
    for (DosResult<FoundFile> file = net_.dos.FindFirst(Concat(server_.path, "\\@*.*"), 0x16);
         file.ok(); file = net_.dos.FindNext()) {
      const std::string name = ToUpper(file.value.name);
      if (name.starts_with('@') && name != "@MAIL") return true;
    }
    RaiseEvent(net_, kNoPrintersShared);
    net_.dialogs.ShowError("This server isn't sharing any printers.");
    return false;
  }

  // Nothing when the date cannot be expressed as seconds since 1980; Read then skips the requested
  // starts.
  std::optional<uint32_t> Now() { return TimeSeconds(ServerOrLocalTime(net_.dos, server_.path)); }

  // Rebuilds jobs_ and the lines in DOS memory. The printers come first because Estimate needs
  // them, and Place comes last because it copies the finished lines, times included.
  void Read() {
    Working working(net_);
    if (other_) return ReadOther();
    printers_ = ReadPrinterTable(net_.dos, server_.path);
    jobs_.clear();
    const std::optional<uint32_t> now = Now();
    const std::string user(server_.account.UA_name.view());
    QueueWalk walk;
    // The limit counts the jobs kept, not the entries looked at, so a narrow filter can walk a
    // long queue to its end.
    while (jobs_.size() < kMostJobs) {
      uint16_t next = 0;
      // An error ends the walk without a message, and the jobs gathered so far are shown.
      DosResult<QUEUE_ENTRY> entry = QueueEntryInOrder(net_.dos, server_.path, walk.index(), &next);
      if (!entry.ok()) break;
      const QUEUE_ENTRY& e = entry.value;
      // Kept are entries of type 0 whose destination passes the filter and which belong to the
      // user, unless all jobs are shown.
      if (e.QE_type == 0 && FilterMatches(filter_, e.QE_destination.trimmed()) &&
          (all_jobs() || SameName(e.QE_user.view(), user))) {
        PrintJobLine line;
        // `next` points one past the entry just read: when it is 6, the entry is number 5. Reread
        // later uses this index to find the job.
        line.queue_index = static_cast<uint16_t>(next - 1);
        line.sequence = e.QE_sequence;
        line.destination.Assign(e.QE_destination.view());
        // The immediate bit outranks the status, so such a job counts as kJobImmediate in the
        // menus and in the estimate, whatever status the entry holds.
        line.state =
            (e.QE_output_control & kQueueImmediate) != 0 ? uint8_t{kJobImmediate} : e.QE_status;
        line.user.Assign(e.QE_user.view());
        line.comment.Assign(e.QE_comment.view());
        line.size = e.QE_size;
        line.copies = e.QE_copies;
        // Has to precede the estimate, which reads the time-mode bit set here and leaves the start
        // of such a waiting job alone.
        if (now) SetRequestedStart(line, e, *now, view_);
        jobs_.push_back(line);
      }
      // Outside the test above, so that entries left out by the filter still move the walk on.
      if (!walk.Next(next)) break;
    }
    // The sequence view has no time columns, so the calls that look up destinations are spared
    // there.
    if (view_ != TimeView::kSequence) Estimate();
    Place();
  }

  // Fills other_jobs_ from the redirector's queue list, or from the printers redirected to this
  // server when there is no such list. A missing buffer or a failed read leaves the list empty,
  // without a message.
  void ReadOther() {
    other_jobs_.clear();
    if (queue_list_) {
      ScopedBlock buffer(net_.dos, kQueueListSize);
      if (buffer) {
        if (std::optional<std::vector<OtherJob>> jobs =
                ReadQueueList(net_.dos, server_.path, buffer->at, filter_)) {
          other_jobs_ = std::move(*jobs);
        }
      }
    } else {
      other_jobs_ = JobsOfRedirections(net_.dos, RedirectedPrinters(net_.dos, server_.path),
                                       filter_, kMostJobs);
    }
    // The queue list is read without a limit, so it is cut here; Place relies on there being at
    // most kMostJobs lines.
    if (other_jobs_.size() > kMostJobs) other_jobs_.resize(kMostJobs);
    jobs_.clear();
    // Copied one for one, so that an index from shown_ picks the same job in either vector.
    for (const OtherJob& job : other_jobs_) jobs_.push_back(job.line);
    Place();
  }

  // Each destination is looked up once; a job whose destination the server does not know
  // stays without a printer.
  void Estimate() {
    for (size_t i = 0; i < jobs_.size(); ++i) {
      if (jobs_[i].printer != kUnassigned) continue;
      DosResult<uint16_t> printer =
          PrinterOfDestination(net_.dos, server_.path, jobs_[i].destination.view());
      // Numbers from kUnassigned (0x69) on are refused, since that value stands for "no printer"
      // in a line and for the end of the printer table.
      if (!printer.ok() || printer.value >= kUnassigned) continue;
      // Gives the answer to the later jobs of the same destination too: if jobs 0 and 3 go to one
      // printer, the call for job 0 serves both.
      for (size_t j = i; j < jobs_.size(); ++j) {
        if (jobs_[j].destination == jobs_[i].destination) {
          jobs_[j].printer = static_cast<uint8_t>(printer.value);
        }
      }
    }
    // DOS function 2Ch returns the time of day with the hour in CH and the minute in CL. This is
    // the local clock, whereas requested starts are compared with the time from Now.
    Registers clock;
    clock.set_ah(0x2C);
    net_.dos.Int(0x21, clock);
    EstimateTimes(jobs_, printers_, view_, clock.ch(), clock.cl());
  }

  // The shown lines in DOS memory behind the header line, then the end mark.
  void Place() {
    // Cleared before the memory is reached, so that a failure leaves no row that could be
    // selected.
    shown_.clear();
    std::optional<MutableBytes> area = net_.dos.At(lines_, kLinesBytes);
    if (!area) return;
    // The zeros supply the end mark behind the last line, and they wipe the marks of a longer list
    // shown before.
    std::ranges::fill(*area, 0);
    PrintJobLine header;
    // Apart from its mark this line keeps its defaults; the row programs print the heading from
    // their own text.
    header.reserved[0] = kHeaderMark;
    std::memcpy(area->data(), &header, sizeof header);
    size_t at = sizeof(PrintJobLine);
    // With 680 jobs behind the heading, 681 lines are used and the 682nd stays zero as the end
    // mark.
    for (size_t i = 0; i < jobs_.size(); ++i) {
      // A job without a user name gets no row. If job 1 of three has none, shown_ becomes 0 and 2,
      // which is why rows and indexes into jobs_ can differ.
      if (jobs_[i].user.empty()) continue;
      // The mark is set in a copy; jobs_ keeps the line without it.
      PrintJobLine line = jobs_[i];
      line.reserved[0] = 1;
      std::memcpy(area->data() + at, &line, sizeof line);
      at += sizeof line;
      shown_.push_back(i);
    }
  }

  // Describes the window from scratch, carrying over just the selected row and the top row.
  void Layout(WindowDescriptor& window) {
    const uint16_t current = window.cur_item;
    const uint16_t top = window.top_item;
    const bool was_open = window.open;
    // Closing comes before the reset below, which would wipe the descriptor's record that the
    // window is open.
    if (was_open) net_.windows.Close(window);
    window = WindowDescriptor{};
    window.col = 0;
    window.row = 2;
    window.width = 78;
    window.rows = 18;
    const std::string printers = filter_.empty() ? std::string("All Printers") : filter_;
    // Another network's server has no choice of user or view in its title, since neither is
    // applied to its jobs.
    window.title = other_
                       ? Concat("Viewing Jobs For ", printers, " on Computer ", server_.path)
                       : Concat("Viewing ", all_jobs() ? "All Jobs" : "My Jobs", " For ", printers,
                                " in ", ViewName(view_), " on Computer ", server_.path);
    // Printer and server names go into the title as they are, so no character in them may be taken
    // for markup.
    window.title_markup = Markup::kNone;
    window.status_line = ListStatusLine(streams());
    window.help_id = "JL";
    window.program = view_ == TimeView::kSequence   ? &kSequenceRows
                     : view_ == TimeView::kAbsolute ? &kAbsoluteRows
                                                    : &kRelativeRows;
    window.hot_keys = streams() ? &kListKeys : &kListKeysWithoutStreams;
    window.data = lines_;
    window.enter = EnterMode::kItems;
    // One handler for the heading and one for each shown job, in row order.
    window.item_handlers.assign(shown_.size() + 1, kSelect);
    window.item_handlers[0] = kNotSelectable;
    // Keeps the selection inside a list that may have shrunk: row 5 becomes row 3 when three jobs
    // are left. The inner maximum keeps the upper bound at 1 for an empty list, because std::clamp
    // requires it not to lie below the lower one.
    window.cur_item =
        std::clamp<uint16_t>(current, 1, static_cast<uint16_t>(std::max<size_t>(shown_.size(), 1)));
    // The top row may not lie below the selected one, which would then be out of sight.
    window.top_item = std::min(top, window.cur_item);
  }

  bool streams() const { return server_.streams(); }

  // The entry of a line read again by its index (or its sequence number), as long as it is
  // still the same job; otherwise error 2 and the list is read again.
  std::optional<QUEUE_ENTRY> Reread(const PrintJobLine& line, bool by_sequence) {
    // Reading by sequence number happens only if the caller wants it and the server announced it
    // in Start; otherwise the index is used.
    DosResult<QUEUE_ENTRY> entry = by_sequence && by_sequence_
                                       ? QueueEntryBySequence(net_.dos, line.sequence)
                                       : QueueEntryAt(net_.dos, server_.path, line.queue_index);
    // An index can come to hold another job once the queue moves on. Comparing sequence numbers
    // keeps the menu from showing or copying a job that the user did not choose.
    if (entry.ok() && uint32_t{entry.value.QE_sequence} != uint32_t{line.sequence}) {
      entry.error = kFileNotFound;
    }
    if (!entry.ok()) {
      net_.dialogs.ShowDosError(entry.error, kNoMessage);
      return std::nullopt;
    }
    // The copy in DOS memory is what ShowDetails displays; the other commands use the returned
    // entry.
    if (std::optional<MutableBytes> area = net_.dos.At(entry_, sizeof(QUEUE_ENTRY))) {
      std::memcpy(area->data(), &entry.value, sizeof(QUEUE_ENTRY));
    }
    return entry.value;
  }

  // Addresses the job by its sequence number. The result is true even after an error, since the
  // list may be out of date and is then read again. The inner block ends Working before an error
  // is shown.
  bool Command(const PrintJobLine& line, uint8_t command) {
    DosError error = kNoDosError;
    {
      Working working(net_);
      error = ControlQueue(net_.dos, server_.path, command, line.sequence);
    }
    if (error != kNoDosError) net_.dialogs.ShowDosError(error, kNoMessage);
    return true;
  }

  // Behind the Del key, and asks first; Delete in the control menu goes straight to Command.
  bool DeleteWithConfirmation(const PrintJobLine& line) {
    if (line.state == kJobImmediate) {
      Refuse();
      return false;
    }
    if (!net_.dialogs.Confirm("Press Enter to Delete the Print Job (Esc to Cancel Delete)")) {
      return false;
    }
    return Command(line, kDeleteJob);
  }

  void Refuse() {
    RaiseEvent(net_, kNotValidOption);
    net_.dialogs.ShowError(kNotValid);
  }

  // The job control menu; true when the list is to be read again.
  bool Control(const PrintJobLine& line) {
    std::vector<MenuItem> items{
        {'S', "|S|how    More information about selected job"},
        {'D', "|D|elete  Remove the selected job from queue"},
        {'H', "|H|old    Suspend printing of the selected job"},
        {'R', "|R|elease Allow the selected job to be printed"},
        {'V', "|V|iew    View the contents of the selected job"},
        {'C', "|C|opy    Copy the selected job to a file"},
        {'P', "|P|rint   Print the selected job"},
    };
    // Choices are told apart by their key and not by their position, so an optional item needs no
    // change in the switch.
    if (privileged()) items.push_back({'U', "R|u|sh    Give the selected job top priority"});
    const std::optional<size_t> chosen =
        RunMenu(net_, menu_, " Controlling the Selected Print Job", "JC", items, 50, 6);
    if (!chosen) return false;
    const char key = items[*chosen].key;
    // An immediate job can only be shown. A printing job can be shown, deleted or held, but not
    // released, rushed, viewed, copied or printed.
    const bool refused = (line.state == kJobImmediate && key != 'S') ||
                         (line.state == kJobPrinting && key != 'S' && key != 'D' && key != 'H');
    if (refused) {
      Refuse();
      return false;
    }
    switch (key) {
      case 'S':
        // A failed read returns true: the job is gone or replaced, so the list needs a fresh look.
        if (!Reread(line, false)) return true;
        ShowDetails(net_, entry_);
        return false;
      case 'D':
        return Command(line, kDeleteJob);
      case 'H':
        return Command(line, kHoldJob);
      case 'R':
        return Command(line, kReleaseJob);
      case 'U':
        return Command(line, kRushJob);
      default:
        break;
    }
    // View, Copy and Print arrive here. Only View asks for the entry by sequence number; the other
    // two go by the index.
    const std::optional<QUEUE_ENTRY> entry = Reread(line, key == 'V');
    if (!entry) return true;
    if (key == 'V') {
      ViewEntry(net_, server_.path, *entry);
      return false;
    }
    // An entry from which no path can be formed is reported as an event and an error, and nothing
    // is copied.
    const std::optional<std::string> source = SpooledFilePath(server_.path, *entry);
    if (!source) {
      RaiseEvent(net_, kFileNotCopied);
      net_.dialogs.ShowError("File not copied");
      return false;
    }
    if (key == 'C') {
      static_cast<void>(CopyToFile(net_, *source,
                                   "Enter the Pathname Where You Want to Copy the File:", 64,
                                   kFileNotCopied));
    } else {
      static_cast<void>(CopyToPort(net_, *source, kFileNotCopied));
    }
    return false;
  }

  // A job of another network's server: shown, deleted, held or released as its state allows
  // (a beep otherwise); true when the list is to be read again.
  bool OtherControl(const OtherJob& job) {
    // A shorter menu than in Control: the files of these jobs cannot be viewed, copied or printed
    // from here, nor can a job be rushed.
    const std::vector<MenuItem> items{
        {'S', "|S|how    More information about selected job"},
        {'D', "|D|elete  Remove the selected job from queue"},
        {'H', "|H|old    Suspend printing of the selected job"},
        {'R', "|R|elease Allow the selected job to be printed"},
    };
    const std::optional<size_t> chosen =
        RunMenu(net_, menu_, " Controlling the Selected Print Job", "JC", items, 50, 6);
    if (!chosen) return false;
    const uint8_t state = job.line.state;
    switch (items[*chosen].key) {
      case 'S':
        if (std::optional<MutableBytes> area = net_.dos.At(entry_, sizeof(QUEUE_ENTRY))) {
          // EntryOf puts the job into the form of a queue entry, so the same detail window serves
          // both kinds of server.
          const QUEUE_ENTRY entry = EntryOf(job);
          std::memcpy(area->data(), &entry, sizeof entry);
        }
        ShowDetails(net_, entry_);
        return false;
      case 'D':
        // Waiting or held jobs can be deleted, waiting ones held and held ones released;
        // OtherCommand beeps for the rest.
        return OtherCommand(job, kDeleteJob, state == kJobWaiting || state == kJobHeld);
      case 'H':
        return OtherCommand(job, kHoldJob, state == kJobWaiting);
      default:
        return OtherCommand(job, kReleaseJob, state == kJobHeld);
    }
  }

  // Tests the state before asking, so nobody confirms a deletion that would be refused; that is
  // why `allowed` is simply true below.
  bool OtherDelete(const OtherJob& job) {
    if (job.line.state != kJobWaiting && job.line.state != kJobHeld) {
      net_.screen.Beep();
      return false;
    }
    if (!net_.dialogs.Confirm("Press Enter to Delete the Print Job (Esc to Cancel Delete)")) {
      return false;
    }
    return OtherCommand(job, kDeleteJob, true);
  }

  // A queue list's job is named by its number on the server; a redirected printer's by its
  // sequence number on the local device.
  bool OtherCommand(const OtherJob& job, uint8_t command, bool allowed) {
    if (!allowed) {
      net_.screen.Beep();
      return false;
    }
    DosError error = kNoDosError;
    {
      Working working(net_);
      error = job.entry ? ControlQueue(net_.dos, job.device, command, job.entry->QE_sequence)
                        : ControlQueue(net_.dos, server_.path, command, job.number);
    }
    // The error is translated for another network's server before it is shown; as in Command, the
    // list is read again either way.
    if (error != kNoDosError) net_.dialogs.ShowDosError(OtherServerError(error), kNoMessage);
    return true;
  }

  // The view options; true when something changed.
  bool ViewOptions() {
    // Gathers changes over several choices: the menu comes back after each one and ends only when
    // it is left, so one Read covers them all.
    bool changed = false;
    for (;;) {
      // Built inside the loop, so the menu shows the new setting when it returns.
      const std::string jobs = Concat("Show |J|obs: ", net_.all_jobs ? "All" : "Mine");
      // 0xAE and 0xAF are the double angle quotes of the DOS character set; they set the words
      // apart from a typed printer name.
      const std::string printers = Concat(
          "Show |P|rinters: ", filter_.empty() ? std::string("\xAE All Printers \xAF") : filter_);
      std::vector<MenuItem> items{{'J', jobs}, {'P', printers}};
      if (times_offered_) items.push_back({'D', "|D|isplay: "});
      const std::optional<size_t> chosen =
          RunMenu(net_, menu_, " Print Job View Options", "JV", items, 40, 6);
      if (!chosen) return changed;
      switch (items[*chosen].key) {
        case 'J':
          // Without the queue privilege the setting would have no effect in all_jobs(), so the key
          // beeps and changes nothing.
          if ((privilege_ & kPrivilegeQueue) == 0) {
            net_.screen.Beep();
          } else {
            net_.all_jobs = !net_.all_jobs;
            changed = true;
          }
          break;
        case 'P':
          // A cancelled prompt keeps the old filter, while an empty answer clears it and shows all
          // printers.
          if (std::optional<std::string> typed = PromptPattern(
                  net_, "Enter the Name of the Printer Where You Want to View Jobs:", filter_,
                  12)) {
            std::string name = ToUpper(Trim(*typed));
            // An empty name is left alone, because empty is the filter's form for all printers; a
            // typed one is adapted for this system's servers only.
            if (!name.empty() && server_.kind == kThisSystem) name = FilterForThisSystem(name);
            filter_ = name;
            changed = true;
          }
          break;
        case 'D':
          if (const std::optional<size_t> view = RunMenu(
                  net_, menu_, " Display Options", "JO",
                  {{'S', "|S|equence #"}, {'R', "|R|elative Time"}, {'A', "|A|bsolute Time"}}, 24,
                  9)) {
            // RunMenu returns the position in the list above, so the order of those three items
            // and this mapping must change together.
            view_ = *view == 0   ? TimeView::kSequence
                    : *view == 1 ? TimeView::kRelative
                                 : TimeView::kAbsolute;
            changed = true;
          }
          break;
        default:
          break;
      }
    }
  }

  Net& net_;
  SelectedServer server_;
  // Places for the list's lines, one queue entry and the menus' texts; this class neither
  // allocates nor frees them.
  const FarPointer lines_, entry_, menu_;
  uint8_t privilege_ = 0;
  bool times_offered_ = true;
  bool by_sequence_ = false;
  bool other_ = false;       // a server of another kind
  bool queue_list_ = false;  // whose redirector gives a queue list
  std::vector<OtherJob> other_jobs_;
  TimeView view_ = TimeView::kSequence;
  std::string filter_;
  // For another network's server these are the lines of other_jobs_, in the same order.
  std::vector<PrintJobLine> jobs_;
  // Indexes into jobs_, row by row without the heading; valid until the next Read.
  std::vector<size_t> shown_;
  std::vector<PrinterLine> printers_;
};

void ViewPrintJobs(Net& net) {
  std::optional<SelectedServer> server =
      ChooseServer(net, " Viewing Print Jobs at:", Needs::kPrinting);
  // Leaving the choice of server ends the function before the title is touched, so there is
  // nothing to restore.
  if (!server) return;
  // The path is used here before the server is moved away in the next call.
  SetFunctionTitle(net, "Viewing Print Jobs on Server ", server->path);
  ShowPrintJobs(net, std::move(*server));
  RestoreTitle(net);
}

}  // namespace

// The blocks are declared before the screen and so outlive it, as its far pointers require. They
// are allocated once per visit and reused by each Read and menu. If one of the three is missing,
// an error is shown and no server call is made.
void ShowPrintJobs(Net& net, SelectedServer server) {
  ScopedBlock lines(net.dos, kLinesBytes);
  ScopedBlock entry(net.dos, sizeof(QUEUE_ENTRY));
  ScopedBlock menu(net.dos, 512);
  if (!lines || !entry || !menu) return net.dialogs.ShowDosError(kNotEnoughMemory, kNoMessage);
  JobScreen screen(net, std::move(server), lines->at, entry->at, menu->at);
  // Start has already explained a refusal, so nothing more is shown here.
  if (screen.Start()) screen.Run();
}

NET_MENU_FUNCTION(kJobs, ViewPrintJobs);

}  // namespace qm::net
