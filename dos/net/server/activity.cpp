// The main menu's "Monitor & Manage Server Activity": the users logged into a server of this
// system and what each is doing, logging one of them off, the server control menu with the
// shutdown, and the server's detailed information.

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "dos/net/frame/functions.h"
#include "dos/net/frame/launcher.h"
#include "dos/net/frame/net.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/server/console.h"
#include "dos/net/server/item_menu.h"
#include "dos/net/server/server_calls.h"
#include "dos/net/server/server_information.h"
#include "dos/net/server/user_facts.h"
#include "dos/net/servers/calls.h"
#include "dos/net/servers/servers.h"

namespace qm::net {
namespace {

// Event numbers for RaiseEvent. Three go with a DOS error and its box; kShutdownCanceled is raised
// without one, after CancelShutdown has succeeded.
constexpr uint16_t kUserNotTerminated = 0x231;
constexpr uint16_t kSystemCallFailed = 0x232;
constexpr uint16_t kShutdownCanceled = 0x233;
constexpr uint16_t kShutdownNotScheduled = 0x251;

// Masks that ServerActivity tests to fill the may_ flags of Server. The first two look at the
// account on the server, the next two at the server's feature bytes; kLoginsDisabled belongs to
// the control bits that ServerControl reads and flips.
constexpr uint8_t kSystemPrivilege = 0x04;       // UA_privilege: S
constexpr uint8_t kStatisticsPrivilege = 0x10;   // UA_xprivilege
constexpr uint8_t kControlCapability = 0x08;     // features byte 2
constexpr uint8_t kStatisticsCapability = 0x40;  // features byte 5
constexpr uint16_t kLoginsDisabled = 0x01;

// One set of handler numbers serves the windows below, so kLeave and kShell can be bound in more
// than one of them. Values count up from kFirstHandler and must stay distinct, since the key
// tables, the item lists and the switches meet through them.
enum : Handler {
  kStatus = kFirstHandler,
  kControl,
  kTerminate,
  kUpdate,
  kPeriod,
  kShell,
  kLeave,
  kSchedule,
  kCancel,
  kLogins,
  kFlush,
  kOperate,
  kMinutes,
  kAfter,
  kNotify,
  kWarning,
  kExecute,
};

// ---------------------------------------------------------------------------------------------
// The active users. Each line of the work area is one user as the display program shows it:
// the identifier's high digit as a character and its low byte, the user name, the machine (its
// name, or "# " and its network address), the request's name, the scaled byte count and its
// unit, the request count, and the two privilege bytes. A byte 0xFF ends the lines.

struct ActiveUserLine {
  // The user's number is split because the row prints one character and then one byte in hex:
  // 0x12A is stored as '1' and 0x2A. As a hex digit character, this first byte cannot be mistaken
  // for the 0xFF that ends the lines.
  char id_high = 0;
  uint8_t id_low = 0;
  std::array<char, 16> user{};
  std::array<char, 16> machine{};
  std::array<char, 15> request{};
  Le32 bytes;
  char unit = ' ';
  Le24 requests;
  uint8_t privilege = 0;
  uint8_t xprivilege = 0;
};
// kUserRows walks the work area byte by byte and ReadUsers advances by sizeof, so the lines must
// be packed: 1+1+16+16+15+4+1+3+1+1 = 59. A padded or reordered field would shift all that the
// program reads after it.
static_assert(sizeof(ActiveUserLine) == 59);

constexpr uint32_t kWorkArea = 17408;
// One byte is held back for the closing 0xFF: 17407 / 59 gives 295 users, whose lines fill 17405
// bytes and leave the mark at offset 17405, inside the area.
constexpr size_t kMostUsers = (kWorkArea - 1) / sizeof(ActiveUserLine);

// One round consumes exactly one ActiveUserLine. Of the 16 machine bytes 15 are shown and one is
// skipped. The flag operations test a byte without moving on, so Skip(1) goes to the second
// privilege byte, Skip(-1) returns to the first for the R or L, and Skip(2) passes both to reach
// the next line. A change to the struct needs the matching change here.
const DisplayProgram kUserRows{
    op::Label("next"),
    op::JumpIfEqual(0xFF, "end"),
    op::Field(1),
    op::Hex(1),
    op::TabTo(4),
    op::Field(16),
    op::TabTo(21),
    op::Field(15),
    op::Skip(1),
    op::TabTo(36),
    op::Field(15),
    op::TabTo(53),
    op::SetWidth(6),
    op::PadBlank(),
    op::Decimal(4),
    op::Field(1),
    op::TabTo(62),
    op::SetWidth(5),
    op::Decimal(3),
    op::TabTo(68),
    op::Flag('A', 0x80),
    op::Flag('Q', 0x40),
    op::Flag('M', 0x10),
    op::Flag('U', 0x08),
    op::Flag('S', 0x04),
    op::Skip(1),
    op::Flag('O', 0x02),
    op::Flag('D', 0x04),
    op::Flag('N', 0x10),
    op::Skip(-1),
    op::TextIfMasked(0x02, 0x02, "R"),
    op::TextIfMasked(0x02, 0x00, "L"),
    op::Skip(2),
    op::EndRow(),
    op::Jump("next"),
    op::Label("end"),
    op::Stop(),
};

// The keys stay bound whatever the account may do. UsersStatusLine leaves out those that are not
// allowed, and ServerActivity tests the may_ flags again before it acts on one.
const HotKeys kUserKeys{
    .by_scan = {{scan::kF3, kStatus},
                {scan::kF2, kControl},
                {scan::kDel, kTerminate},
                {scan::kF6, kShell},
                {0xFF, kUpdate}},
    .by_character = {{' ', kUpdate}, {'R', kPeriod}, {kEsc, kLeave}},
};

// The words stand over the columns that kUserRows tabs to: Username at 4, Machine at 21, Command
// at 36 and Privs at 68. Move a TabTo and the heading has to move with it.
constexpr std::string_view kUserHeader =
    "ID# Username         Machine        Command         IO Bytes #Reqs  Privs";

// The refresh period of the list, kept for the run.
uint16_t refresh_ticks = 0;

// The chosen server with its account and features, and what they permit. ServerActivity fills the
// flags once, before the list is first drawn, and the functions below take the whole as const.
struct Server {
  SelectedServer selected;
  // Del and the control menu need the S privilege; F2 without it takes over the console.
  bool may_terminate = false, may_control = false, may_manage = false, may_view_status = false;
};

std::string UsersStatusLine(const Server& server) {
  std::vector<StatusKey> keys;
  if (server.may_view_status) keys.push_back({"F3", {0, scan::kF3}, "-Status"});
  if (server.may_control) keys.push_back({"F2", {0, scan::kF2}, "-Control"});
  if (server.may_terminate) keys.push_back({"Del", {0, scan::kDel}, "-Terminate"});
  keys.push_back({"Space", kSpaceKey, "-Update"});
  keys.push_back({"Esc", kEscKey, "-Exit"});
  keys.push_back({"F1", kF1Key, "-Help"});
  return StatusLine(keys);
}

// The text of a NetName: up to its NUL, trailing blanks cut.
std::string NameText(const NetName& name) { return std::string(name.trimmed()); }

// Builds the fixed-width line for one user record. The text fields are filled with blanks first,
// because the display program prints a set number of bytes and knows no end of string; longer
// names are cut to the field.
ActiveUserLine LineOf(const USER_INFO& info) {
  ActiveUserLine line;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const uint16_t id = info.shown_id();
  // Three hex digits of the number are kept: this one from bits 8 to 11 and two more in the low
  // byte. Bits 12 and above are dropped.
  line.id_high = kDigits[(id >> 8) & 0x0F];
  line.id_low = static_cast<uint8_t>(id);
  line.user.fill(' ');
  const std::string user = NameText(info.user);
  std::copy_n(user.begin(), std::min(user.size(), line.user.size()), line.user.begin());
  line.machine.fill(' ');
  std::string machine = NameText(info.machine);
  // A station without a machine name is shown by its address instead. Six bytes make 12 digits, so
  // with "# " the text has 14 characters and fits the 15 that the row shows.
  if (info.machine.chars[0] == '\0') {
    // Bytes 29..34 of the record: the station's network address.
    const auto* record = reinterpret_cast<const uint8_t*>(&info);
    machine = "# ";
    for (size_t i = 29; i < 35; ++i) {
      machine += kDigits[record[i] >> 4];
      machine += kDigits[record[i] & 0x0F];
    }
  }
  std::copy_n(machine.begin(), std::min(machine.size(), line.machine.size()), line.machine.begin());
  std::string request;
  // These two values stand for a connection and not for a request, so they are caught before
  // RequestName is asked for a name.
  if (info.last_request == USER_INFO::kLastRequestSmb) {
    request = "SMB connection";
  } else if (info.last_request == USER_INFO::kLastRequestNcp) {
    request = "NCP connection";
  } else {
    request = RequestName(info.last_request);
  }
  // Resizing both pads a short name with blanks and cuts a long one, which is why the copy after
  // it can take the full field length without a minimum.
  request.resize(line.request.size(), ' ');
  std::copy_n(request.begin(), line.request.size(), line.request.begin());
  // The count is split into a number and a unit character; the row prints the unit directly behind
  // the number's six columns.
  const ScaledCount scaled = ScaleBytes(info.bytes_transferred);
  line.bytes = scaled.value;
  line.unit = scaled.unit;
  line.requests = static_cast<uint32_t>(info.requests);
  // The letters A, Q, M, U, S and the R or L are taken from in_use, the letters O, D, N from
  // privilege. ReadUsers drops records whose in_use is 0, so the first byte is nonzero in the
  // lines that it writes.
  line.privilege = info.in_use;
  line.xprivilege = info.privilege;
  return line;
}

// The names behind one row, as Terminate passes them to the server; the row itself holds padded
// and shortened copies. The vector runs parallel to the rows, so the window's cur_item indexes
// both.
struct Listed {
  std::string user, machine;
};

// Reads the server's users into the work area; a server that refuses 5FB8h gets 5FB0h for its
// first entry.
std::vector<Listed> ReadUsers(Net& net, const Server& server, const DosBlock& area) {
  std::vector<Listed> listed;
  // The call delivers its record through a far pointer, so it needs memory that DOS can address.
  // PlaceInformation uses the same spot of the scratch area for its reply; neither function
  // expects to find anything there afterwards.
  const FarPointer info_at = net.dos.scratch().at + 0x800;
  uint16_t index = 0;
  uint32_t written = 0;
  // The loop's step clears `first` even after a `continue`, so the other form of the call can be
  // tried on the first pass alone. The size test stops at kMostUsers and thereby keeps room for
  // the end mark.
  for (bool first = true; listed.size() < kMostUsers; first = false) {
    DosError error = NextActiveUser(net.dos, server.selected.path, &index, info_at);
    if (error != kNoDosError && first) {
      // The index returns to 0, so the second form also asks for the first entry. Later passes use
      // the ordinary form again, and an error there ends the list.
      index = 0;
      error = NextActiveUser(net.dos, server.selected.path, &index, info_at, true);
    }
    // An error is how the end of the users shows itself here. No box appears, and the lines
    // gathered so far become the list.
    if (error != kNoDosError) break;
    std::optional<MutableBytes> bytes = net.dos.At(info_at, sizeof(USER_INFO));
    if (!bytes) break;
    const auto info = ByteReader(*bytes).Read<USER_INFO>();
    // A record that is not in use adds neither a line nor a Listed entry, which keeps the two in
    // step.
    if (info.in_use == 0) continue;
    const ActiveUserLine line = LineOf(info);
    if (std::optional<MutableBytes> to = net.dos.At(area.at + written, sizeof line)) {
      CopyBytes(BytesOf(line), *to);
    }
    written += sizeof line;
    listed.push_back({NameText(info.user), NameText(info.machine)});
  }
  // Written after the last line, or at offset 0 when there are no users; then the display program
  // jumps straight to its end. Without the mark it would run on into lines left from an earlier,
  // longer list.
  if (std::optional<MutableBytes> end = net.dos.At(area.at + written, 1)) (*end)[0] = 0xFF;
  return listed;
}

// The heading's box stands above the list's, the two as wide as the screen.
WindowDescriptor UsersWindow(const Server& server, FarPointer data) {
  // The data pointer is the work area itself. ReadUsers rewrites that area in place, so a Refresh
  // of the window is enough to show a new list, and the descriptor need not be built again.
  return {.col = 0,
          .row = 4,
          .width = 78,
          .rows = 16,
          .data = data,
          .program = &kUserRows,
          .hot_keys = &kUserKeys,
          .title = std::string(kUserHeader),
          .title_markup = Markup::kNone,
          .status_line = UsersStatusLine(server),
          .help_id = "AU",
          .enter = EnterMode::kHotKeys};
}

WindowDescriptor HeadingWindow(const Server& server) {
  // The server's path goes in without markup, so that its characters are shown as they are.
  return {.col = 0,
          .row = 1,
          .width = 78,
          .draw_only = true,
          .title = Concat("Active Users Logged into Server ", server.selected.path),
          .title_markup = Markup::kNone};
}

// Logs one user off after asking for a delay of 0 to 65535 minutes. Giving up the prompt sends
// nothing to the server. The user name and the machine name go along together to tell which
// session is meant.
void Terminate(Net& net, const Server& server, const Listed& user) {
  const std::optional<uint16_t> minutes = PromptNumberIn(
      net, "Enter the Number of Minutes Before the User is Logged Off:", 0, 0, 65535, 5, "");
  if (!minutes) return;
  DosError error = kNoDosError;
  {
    // The inner braces end the Working object as soon as the call returns, before an error box can
    // come up. The other server calls of this file are bracketed for the same reason.
    Working working(net);
    error = TerminateUser(net.dos, server.selected.path, user.user, user.machine, *minutes);
  }
  if (error == kNoDosError) return;
  RaiseEvent(net, kUserNotTerminated, error);
  net.dialogs.ShowDosError(error, "User not terminated");
}

// ---------------------------------------------------------------------------------------------
// The shutdown window: the request lies in the session's memory as minutes, flags and the
// warning message, one row a field.

constexpr uint16_t kReboot = 0x01, kQuiet = 0x02, kHalt = 0x04;
// One less than the message field, so a text of full length still has its closing NUL.
constexpr size_t kWarningLength = 79;

// The layout that kShutdownRows reads: two bytes of minutes, two of flags, then the message.
// ScheduleShutdownWindow copies the whole struct into DOS memory, hence the fixed little-endian
// fields and the size check.
struct ShutdownRequest {
  Le16 minutes;
  Le16 flags;
  std::array<char, kWarningLength + 1> message{};
};
static_assert(sizeof(ShutdownRequest) == 84);

// The request is kept for the run.
ShutdownRequest shutdown_request = [] {
  ShutdownRequest request;
  // The text keeps its # and $ as typed; ShutdownWarning turns it into the message that is sent
  // when the shutdown is executed. The message starts out all zero, so the copied text is
  // NUL-ended.
  constexpr std::string_view kMessage = "Server will shut down in # minute$";
  std::copy(kMessage.begin(), kMessage.end(), request.message.begin());
  return request;
}();

// Lookup picks one of eight 8-character names by the low flags byte, so the table covers every mix
// of the three bits. Flags 6, quiet and halt, pick the name at offset 48, "Halt", and "No" for the
// users; where reboot and halt are both set, "Reboot" is shown. Skip(-1) goes back to the same
// byte for the Notify row, and Skip(2) then passes both flags bytes.
const DisplayProgram kShutdownRows{
    op::SetWidth(0),
    op::Text("|M|inutes Until Shutdown: "),
    op::Decimal(2),
    op::EndRow(),
    op::Text("|A|fter Shutdown: "),
    op::Lookup(8, "ContinueReboot  ContinueReboot  Halt    Reboot  Halt    Reboot  "),
    op::Skip(-1),
    op::EndRow(),
    op::Text("|N|otify Users: "),
    op::TextIfMasked(kQuiet, 0, "Yes"),
    op::TextIfMasked(kQuiet, kQuiet, "No"),
    op::Skip(2),
    op::EndRow(),
    op::Text("|W|arning Message: "),
    op::EndRow(),
    op::TabTo(1),
    op::Field(kWarningLength),
    op::EndRow(),
    op::Stop(),
};

const HotKeys kShutdownKeys{
    .by_scan = {{scan::kF2, kExecute}},
    .by_character =
        {{'M', kMinutes}, {'A', kAfter}, {'N', kNotify}, {'W', kWarning}, {kEsc, kLeave}},
};

// The warning takes two of the five rows, its label and its text, so kWarning is listed twice and
// Enter on either row edits the message.
WindowDescriptor ShutdownWindow(FarPointer data) {
  return {.col = 0,
          .row = 8,
          .width = 80 - 2,
          .rows = 5,
          .data = data,
          .program = &kShutdownRows,
          .hot_keys = &kShutdownKeys,
          .title = " Schedule Server Shutdown",
          .status_line = StatusLine({{"Enter", kEnterKey, "-Modify Entry"},
                                     {"F2", {0, scan::kF2}, "-Execute"},
                                     {"Esc", kEscKey, "-Exit"}}),
          .help_id = "SD",
          .enter = EnterMode::kItems,
          .item_handlers = {kMinutes, kAfter, kNotify, kWarning, kWarning}};
}

// After Shutdown goes Continue, Reboot, Halt and round again.
uint16_t NextAfter(uint16_t flags) {
  // The quiet bit survives the round: 0, 1, 4, 0 without it and 2, 3, 6, 2 with it. Halt is tested
  // first, so flags that hold both halt and reboot go back to Continue.
  const auto kept = static_cast<uint16_t>(flags & ~(kReboot | kHalt));
  if ((flags & kHalt) != 0) return kept;
  return static_cast<uint16_t>(kept | ((flags & kReboot) != 0 ? kHalt : kReboot));
}

// Edits the kept request row by row until it is executed or left. Changes go to shutdown_request
// at once, so leaving with Esc keeps them for the next visit during the run.
void ScheduleShutdownWindow(Net& net, const Server& server) {
  OwnedBlock memory(net.dos, sizeof(ShutdownRequest));
  if (!memory.ok()) {
    net.dialogs.ShowDosError(kNotEnoughMemory, "");
    return;
  }
  WindowDescriptor window = ShutdownWindow(memory.block().at);
  for (bool done = false; !done;) {
    // The window draws from DOS memory while the handlers change the program's own copy, so the
    // copy is brought over before each drawing. Skipping this would leave the old values on the
    // screen.
    if (std::optional<MutableBytes> bytes =
            net.dos.At(memory.block().at, sizeof shutdown_request)) {
      CopyBytes(BytesOf(shutdown_request), *bytes);
    }
    if (window.open) net.windows.Refresh(window);
    const Choice choice = net.windows.Draw(window);
    switch (choice.handler) {
      case kMinutes:
        if (const std::optional<uint16_t> minutes =
                PromptNumberIn(net, "Enter the Number of Minutes Before the Server Shuts Down:",
                               shutdown_request.minutes, 0, 65535, 5, "")) {
          shutdown_request.minutes = *minutes;
        }
        break;
      case kAfter:
        shutdown_request.flags = NextAfter(shutdown_request.flags);
        break;
      case kNotify:
        shutdown_request.flags = static_cast<uint16_t>(shutdown_request.flags ^ kQuiet);
        break;
      case kWarning:
        if (const std::optional<std::string> text =
                PromptText(net, "Enter a Shutdown Warning Message to Send to Users:",
                           UpToNul(std::string_view(shutdown_request.message.data(),
                                                    shutdown_request.message.size())),
                           static_cast<int>(kWarningLength), true)) {
          // Clearing first removes the tail of a longer earlier message. The copy stops at 79
          // characters, which leaves the last byte zero for UpToNul.
          shutdown_request.message.fill(0);
          std::copy_n(text->begin(), std::min(text->size(), kWarningLength),
                      shutdown_request.message.begin());
        }
        break;
      case kExecute: {
        const std::string message = ShutdownWarning(UpToNul(
            std::string_view(shutdown_request.message.data(), shutdown_request.message.size())));
        DosError error = kNoDosError;
        {
          Working working(net);
          error = ScheduleShutdown(net.dos, server.selected.path, message, shutdown_request.minutes,
                                   shutdown_request.flags);
        }
        // A refusal leaves the window open with the values unchanged, so the user can alter them
        // and try again; success closes it.
        if (error != kNoDosError) {
          RaiseEvent(net, kShutdownNotScheduled, error);
          net.dialogs.ShowDosError(error, "Server shutdown not scheduled");
        } else {
          done = true;
        }
        break;
      }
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
// The server control menu; the logins item says what choosing it does.

const HotKeys kControlKeys{
    .by_scan = {{scan::kF6, kShell}},
    .by_character = {{'S', kSchedule},
                     {'C', kCancel},
                     {'L', kLogins},
                     {'F', kFlush},
                     {'O', kOperate},
                     {kEsc, kLeave}},
};

// With no fixed rows here, ItemMenu gets its texts from ControlItems. The handlers are matched by
// position, so both lists must keep the same order.
WindowDescriptor ControlWindow() {
  return {.col = 24,
          .row = 6,
          .width = 30,
          .hot_keys = &kControlKeys,
          .title = " Server Control Options",
          .status_line = StatusLine({{"Enter", kEnterKey, "-Select Option"},
                                     {"Esc", kEscKey, "-Exit"},
                                     {"F1", kF1Key, "-Help"}}),
          .help_id = "SK",
          .enter = EnterMode::kItems,
          .item_handlers = {kSchedule, kCancel, kLogins, kFlush, kOperate}};
}

std::vector<std::string> ControlItems(bool logins_disabled) {
  return {"Schedule Server Shutdown", "|C|ancel Server Shutdown",
          Concat(logins_disabled ? " Enable" : " Disable", " Server |L|ogins"),
          "|F|lush the Server", "Control the Server"};
}

void SystemCallFailed(Net& net, DosError error) {
  RaiseEvent(net, kSystemCallFailed, error);
  net.dialogs.ShowDosError(error, "A system call has failed");
}

// Runs the control menu. The control bits are read from the server on every round, so the logins
// item follows what the server reports and not what was last asked of it. A failure to read them
// ends the menu, as the item could not be worded.
void ServerControl(Net& net, const Server& server) {
  ItemMenu menu(net, ControlWindow());
  for (bool done = false; !done;) {
    DosResult<uint16_t> bits;
    {
      Working working(net);
      bits = ServerControlBits(net.dos, server.selected.path);
    }
    if (!bits.ok()) {
      SystemCallFailed(net, bits.error);
      break;
    }
    const Choice choice = menu.Choose(ControlItems((bits.value & kLoginsDisabled) != 0));
    DosError error = kNoDosError;
    switch (choice.handler) {
      case kSchedule:
        ScheduleShutdownWindow(net, server);
        break;
      case kCancel: {
        {
          Working working(net);
          error = CancelShutdown(net.dos, server.selected.path);
        }
        if (error == kNoDosError) {
          RaiseEvent(net, kShutdownCanceled);
          net.dialogs.Confirm("Server Shutdown Canceled (Press Enter to Continue)");
        }
        break;
      }
      case kLogins: {
        Working working(net);
        // Flips the one bit in the value read at the start of this round and writes the rest back
        // as it was: 0x0005 becomes 0x0004, and 0x0004 becomes 0x0005.
        error = SetServerControlBits(net.dos, server.selected.path,
                                     static_cast<uint16_t>(bits.value ^ kLoginsDisabled));
        break;
      }
      case kFlush: {
        Working working(net);
        error = FlushServer(net.dos, server.selected.path);
        break;
      }
      case kOperate:
        RemoteConsole(net, server.selected);
        break;
      case kShell:
        DosShell(net);
        break;
      case kLeave:
        done = true;
        break;
      default:
        break;
    }
    // The variable starts at no error on every round, and the case blocks have ended their Working
    // objects by now. Scheduling reports its own failures and leaves it untouched, so no second
    // box follows.
    if (error != kNoDosError) SystemCallFailed(net, error);
  }
}

// ---------------------------------------------------------------------------------------------
// The detailed server information: the rows made from the server's reply, NUL-ended behind
// each other and ended by 0xFF, one row each.

constexpr uint8_t kInformationRows = 16;

// The test for 0xFF is made at the start of a row, just behind the NUL of the row before, where
// PlaceInformation puts the mark.
const DisplayProgram kInformationText{
    op::Label("next"), op::JumpIfEqual(0xFF, "end"),
    op::String(),      op::EndRow(),
    op::Jump("next"),  op::Label("end"),
    op::Stop(),
};

const HotKeys kInformationKeys{
    .by_scan = {{scan::kF6, kShell}},
    .by_character = {{' ', kUpdate}, {kEnter, kUpdate}, {kEsc, kLeave}},
};

WindowDescriptor InformationWindow(FarPointer data) {
  return {
      .col = 3,
      .row = 3,
      .width = 72,
      .rows = kInformationRows,
      .data = data,
      .program = &kInformationText,
      .hot_keys = &kInformationKeys,
      .title = " Detailed Server Information",
      .status_line = StatusLine(
          {{"Space", kSpaceKey, "-Update"}, {"Esc", kEscKey, "-Exit"}, {"F1", kF1Key, "-Help"}}),
      .help_id = "SI",
      .enter = EnterMode::kHotKeys,
      .mouse_options = kMouseNoSelect};
}

// Reads the reply and places its rows; false (after the error box) when the server refused.
bool PlaceInformation(Net& net, const Server& server, const DosBlock& rows) {
  const FarPointer reply = net.dos.scratch().at + 0x800;
  DosError error = kNoDosError;
  {
    Working working(net);
    error = DetailedInformation(net.dos, server.selected.path, reply, kInformationSize);
  }
  std::optional<MutableBytes> bytes = net.dos.At(reply, kInformationSize);
  // A reply that cannot be reached counts as lack of memory. After this test `bytes` is known to
  // be set, which the copy below relies on.
  if (error == kNoDosError && !bytes) error = kNotEnoughMemory;
  if (error != kNoDosError) {
    net.dialogs.ShowDosError(error, "");
    return false;
  }
  // InformationRows works on the program's own copy, so the scratch area is free again before the
  // rows are made.
  std::array<uint8_t, kInformationSize> copy{};
  std::copy(bytes->begin(), bytes->end(), copy.begin());
  std::string text;
  for (const std::string& row :
       InformationRows(copy, net.screen.date_separator(), net.screen.time_separator())) {
    text += row;
    text.push_back('\0');
  }
  text.push_back('\xFF');
  if (std::optional<MutableBytes> to =
          net.dos.At(rows.at, static_cast<uint32_t>(std::min<size_t>(text.size(), rows.size)))) {
    CopyBytes(AsBytes(text), *to);
  }
  return true;
}

void ShowInformation(Net& net, const Server& server) {
  OwnedBlock memory(net.dos, 2048);
  if (!memory.ok()) {
    net.dialogs.ShowDosError(kNotEnoughMemory, "");
    return;
  }
  // The first reading comes before the window exists, so a server that refuses leaves nothing but
  // the error box.
  if (!PlaceInformation(net, server, memory.block())) return;
  WindowDescriptor window = InformationWindow(memory.block().at);
  for (bool done = false; !done;) {
    const Choice choice = net.windows.Draw(window);
    switch (choice.handler) {
      case kShell:
        DosShell(net);
        // The figures may be old after a stay in the shell, so its return is treated like a press
        // of the update key.
        [[fallthrough]];
      case kUpdate:
        // The error box has been shown by then; the window is refreshed once more and the loop
        // ends.
        if (!PlaceInformation(net, server, memory.block())) done = true;
        net.windows.Refresh(window);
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

void ServerActivity(Net& net) {
  std::optional<SelectedServer> chosen;
  Server server;
  // A server whose account cannot be read is put aside after the error box and the choice is
  // offered again. Leaving the choice ends the function before anything on the screen was changed.
  while (!chosen) {
    chosen = ChooseServer(net, " Monitor & Manage Server Activity", Needs::kThisSystem);
    if (!chosen) return;
    DosError error = kNoDosError;
    {
      Working working(net);
      error = ReadAccount(net, chosen->path, &chosen->account);
    }
    if (error != kNoDosError) {
      net.dialogs.ShowDosError(error, "");
      chosen.reset();
    }
  }
  server.selected = *chosen;
  const uint8_t c2 = server.selected.features[2], c5 = server.selected.features[5];
  const bool system_privilege = (server.selected.account.UA_privilege & kSystemPrivilege) != 0;
  const bool controls = (c2 & kControlCapability) != 0;
  server.may_control = controls;
  server.may_manage = system_privilege;
  // Logging a user off needs the privilege on the account and the capability of the server.
  // Control needs the capability alone, and may_manage later decides between the menu and the bare
  // console.
  server.may_terminate = system_privilege && controls;
  server.may_view_status = (server.selected.account.UA_xprivilege & kStatisticsPrivilege) != 0 &&
                           (c5 & kStatisticsCapability) != 0;

  // Taken before the title is set, so this early return has nothing to restore.
  OwnedBlock memory(net.dos, kWorkArea);
  if (!memory.ok()) {
    net.dialogs.ShowDosError(kNotEnoughMemory, "");
    return;
  }
  SetFunctionTitle(net, "Monitoring Server ", server.selected.path);
  WindowDescriptor heading = HeadingWindow(server);
  WindowDescriptor window = UsersWindow(server, memory.block().at);
  const uint16_t outer_ticks = net.screen.refresh_ticks();
  for (bool done = false; !done;) {
    std::vector<Listed> users;
    {
      Working working(net);
      users = ReadUsers(net, server, memory.block());
    }
    // The period is in force while the list waits for input and is set to 0 right after, so
    // prompts, menus and the console opened from here do not inherit it. The value found on entry
    // comes back at the end.
    net.screen.set_refresh_ticks(refresh_ticks);
    net.windows.Refresh(heading);
    if (window.open) net.windows.Refresh(window);
    const Choice choice = net.windows.Draw(window);
    net.screen.set_refresh_ticks(0);
    // On an empty list, or with the bar beyond the last user, there is nobody to log off. The
    // index is tested against the same vector that ReadUsers filled for the rows on the screen.
    const bool have_user = window.cur_item < users.size();
    switch (choice.handler) {
      case kTerminate:
        if (server.may_terminate && have_user) Terminate(net, server, users[window.cur_item]);
        break;
      case kControl:
        // The control menu needs the system privilege as well; an account without it goes directly
        // to the remote console.
        if (server.may_control && server.may_manage) {
          ServerControl(net, server);
        } else if (server.may_control) {
          RemoteConsole(net, server.selected);
        }
        break;
      case kStatus:
        if (server.may_view_status) ShowInformation(net, server);
        break;
      case kPeriod:
        if (const std::optional<uint16_t> ticks = PromptRefreshPeriod(net, refresh_ticks)) {
          refresh_ticks = *ticks;
        }
        break;
      case kShell:
        DosShell(net);
        break;
      case kLeave:
        done = true;
        break;
      // An update request needs no case of its own, since the next round reads the users again
      // anyway.
      default:
        break;
    }
  }
  net.screen.set_refresh_ticks(outer_ticks);
  net.windows.Close(window);
  net.windows.Close(heading);
  RestoreTitle(net);
}

}  // namespace

// The macro ties the function to the kServer entry; ServerActivity sits in the unnamed namespace
// and is not called by name elsewhere in this file.
NET_MENU_FUNCTION(kServer, ServerActivity);

}  // namespace qm::net
