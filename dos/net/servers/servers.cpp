// The server list that every network function starts from, the queries on the chosen server,
// and the gates of the functions.

#include "dos/net/servers/servers.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "dos/net/frame/launcher.h"
#include "dos/net/frame/net.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/servers/calls.h"
#include "dos/net/servers/list.h"
#include "dos/net/servers/logins.h"

namespace qm::net {
namespace {

// ---------------------------------------------------------------------------------------------
// The screen: a box with the function's title, and under it the list of servers.

enum : Handler {
  // ChooseServer handles these values and kReturnHandler in one switch, so each must stay
  // different from it.
  kLoginKey = kFirstHandler,
  kLogoutKey,
  kDefaultsKey,
  kShellKey,
  kReadAgain,
  kLeave,
};

// ListWindow hands out the address of this table, so it has to outlive the windows that point to
// it.
const HotKeys kListKeys{
    .by_scan = {{scan::kIns, kLoginKey}, {scan::kDel, kLogoutKey}, {scan::kF2, kDefaultsKey}},
    .by_character = {{' ', kReadAgain}, {kEsc, kLeave}},
};

// One digit for each value of an entry's last byte: its adapter, whatever marks it holds.
std::string AdapterDigits() {
  // The row program looks up the raw byte, marks included, so all 256 values need an entry.
  std::string digits(256, '0');
  for (size_t i = 0; i < digits.size(); ++i) {
    digits[i] = static_cast<char>('0' + (i & kAdapterMask));
  }
  return digits;
}

// One pass uses up a whole entry: the text field, then the adapter byte, which is not shown here
// but must still be stepped over to reach the next entry. A 0xFF where an entry would begin ends
// the list.
const DisplayProgram kServerRows{
    op::Label("next"), op::JumpIfEqual(0xFF, "end"),
    op::TabTo(1),      op::Field(kServerTextSize),
    op::Skip(1),       op::EndRow(),
    op::Jump("next"),  op::Label("end"),
    op::Stop(),
};

// Used by the rows and by ListHeader, so that the digit stands under its heading; it has to stay
// inside kListWidth.
constexpr uint8_t kAdapterColumn = 30;
// Lookup uses up the byte that kServerRows skips, so both programs walk the same entries and
// ChooseServer can swap them without touching the data.
const DisplayProgram kServerRowsWithAdapter{
    op::Label("next"),
    op::JumpIfEqual(0xFF, "end"),
    op::TabTo(1),
    op::Field(kServerTextSize),
    op::TabTo(kAdapterColumn),
    op::Lookup(1, AdapterDigits()),
    op::EndRow(),
    op::Jump("next"),
    op::Label("end"),
    op::Stop(),
};

// Both windows take their place and width from here, which keeps the title box and the list
// aligned.
constexpr uint8_t kListColumn = 22, kListWidth = 34;

WindowDescriptor HeadingWindow(std::string_view title) {
  return {.col = kListColumn,
          .row = 3,
          .width = kListWidth,
          .draw_only = true,
          .title = std::string(title)};
}

// The scan codes in the status line repeat those in kListKeys; a key that changes has to change in
// both places.
WindowDescriptor ListWindow() {
  return {.col = kListColumn,
          .row = 8,
          .width = kListWidth,
          .rows = 12,
          .hot_keys = &kListKeys,
          .status_line = StatusLine({{"Enter", kEnterKey, "-Select"},
                                     {"Ins", {0, scan::kIns}, "-Login"},
                                     {"Del", {0, scan::kDel}, "-Logout"},
                                     {"Esc", kEscKey, "-Exit"},
                                     {"F2", {0, scan::kF2}, "-Set Defaults"},
                                     {"F1", kF1Key, "-Help"}}),
          .help_id = "SL",
          .enter = EnterMode::kReturn};
}

// With adapters the 19 characters of the heading are padded to 30, so "A#" begins at index 30, the
// column of the digits.
std::string ListHeader(bool adapters) {
  std::string header = " Server Connections";
  if (adapters) {
    header.resize(kAdapterColumn, ' ');
    header += "A#";
  }
  return header;
}

// The list keeps its place from one use to the next.
uint16_t remembered_item = 0;

// ---------------------------------------------------------------------------------------------

std::string ServerName(std::string_view server_path) {
  // Cuts the bare name out of a path: "\\SRV\SHARE" and "SRV" both give "SRV", since without a
  // further backslash the rest of the text is taken whole.
  std::string_view name = server_path;
  while (name.starts_with('\\')) name.remove_prefix(1);
  return std::string(name.substr(0, name.find('\\')));
}

// Enter on an entry: a logged-in server is selected once its account could be read, an
// available one once the login succeeded.
std::optional<SelectedServer> PickEntry(Net& net, const ServerList& list, size_t index) {
  SelectedServer server;
  server.path = "\\\\" + ServerList::NameOf(list.text(index));
  server.adapter = list.adapter(index);
  if (!list.logged_in(index)) {
    if (!LoginToServer(net, server, server.adapter)) return std::nullopt;
    return server;
  }
  DosError error = kNoDosError;
  {
    // The inner block takes the notice down before the beep and before the function returns.
    Working working(net);
    error = ReadAccount(net, server.path, &server.account);
  }
  if (error != kNoDosError) {
    net.screen.Beep();
    return std::nullopt;
  }
  return server;
}

// Learns what the server is and offers, then lets it through the function's gate or refuses
// it with a message.
bool PassesGate(Net& net, SelectedServer& server, Needs needs) {
  // A server whose kind cannot be read counts as one of this system, so it goes on to the feature
  // query instead of being refused here.
  server.kind = QueryServerKind(net, server.path).value_or(kThisSystem);
  server.features_read = false;
  // A server of another kind is never asked for features and keeps these zeros, so printing() is
  // false for it; the printing gate therefore tests the kind first.
  std::ranges::fill(server.features, 0);
  if (server.kind == kThisSystem) {
    server.features_read =
        QueryServerFeatures(net, server.path, server.features, sizeof server.features);
    // Setting all bits makes printing() true, so a failed query does not shut the server out of
    // printing or mail; features_read still tells callers that the bits are assumed.
    if (!server.features_read) std::ranges::fill(server.features, 0xFF);
  }
  std::string_view refusal;
  switch (needs) {
    case Needs::kNothing:
      break;
    case Needs::kThisSystem:
      if (server.kind != kThisSystem) refusal = "Selected server does not support this function.";
      break;
    case Needs::kPrinting:
      if (server.kind == kThisSystem && !server.printing()) {
        refusal = "Selected server does not support printing.";
      }
      break;
    case Needs::kMail:
      // Unlike printing, mail refuses every server of another kind, whatever its features.
      if (server.kind != kThisSystem || !server.printing()) {
        refusal = "Selected server does not support mail.";
      }
      break;
  }
  if (refusal.empty()) return true;
  net.dialogs.ShowError(refusal);
  return false;
}

}  // namespace

// Loops until a picked server passes the gate or Esc leaves. A key only sets `read` or `picked`;
// the reading is done at the top of the next turn and the gate is tried at the bottom.
std::optional<SelectedServer> ChooseServer(Net& net, std::string_view title, Needs needs) {
  ServerList list(net.dos);
  if (!list.ok()) {
    net.dialogs.ShowDosError(kNotEnoughMemory, "The server list cannot be shown");
    return std::nullopt;
  }
  WindowDescriptor heading = HeadingWindow(title);
  WindowDescriptor window = ListWindow();
  window.cur_item = remembered_item;
  window.data = list.data();
  // Both ways out must pass through here, since this also saves the cursor for the next use of the
  // list.
  const auto close = [&] {
    remembered_item = window.cur_item;
    net.windows.Close(window);
    net.windows.Close(heading);
  };
  bool read = true;
  for (;;) {
    if (read) {
      list.Read(net.screen.collating());
      const bool adapters = list.several_adapters();
      // The number of adapters can change with each reading, so row program and heading are chosen
      // together again.
      window.program = adapters ? &kServerRowsWithAdapter : &kServerRows;
      window.title = ListHeader(adapters);
      read = false;
    }
    net.windows.Refresh(heading);
    if (window.open) net.windows.Refresh(window);
    const Choice choice = net.windows.Draw(window);
    std::optional<SelectedServer> picked;
    switch (choice.handler) {
      case kReturnHandler:
        // The remembered cursor may lie past the end of a list that has become shorter: item 9 of
        // 4 entries picks index 3. The empty list is handled first because size() - 1 would wrap
        // around.
        picked = list.size() == 0
                     ? LoginByName(net, list)
                     : PickEntry(net, list, std::min<size_t>(window.cur_item, list.size() - 1));
        // Read again even when nothing was picked: the attempt may have changed the logins, and a
        // refused server returns to this list.
        read = true;
        break;
      case kLoginKey:
        picked = LoginByName(net, list);
        read = true;
        break;
      case kLogoutKey:
        LogoutByName(net, list, list.text(window.cur_item));
        read = true;
        break;
      case kDefaultsKey:
        SetDefaultLoginByPrompt(net);
        break;
      case kShellKey:
        DosShell(net);
        read = true;
        break;
      case kReadAgain:
        read = true;
        break;
      case kLeave:
        close();
        return std::nullopt;
      default:
        break;
    }
    // A refusal leaves the windows open and the loop running; `picked` starts empty on each turn.
    if (picked && PassesGate(net, *picked, needs)) {
      close();
      return picked;
    }
  }
}

std::optional<ServerKind> QueryServerKind(Net& net, std::string_view server_path) {
  // The path goes to the start of the scratch area and is passed in ES:DI; the kind comes back in
  // BX.
  const FarPointer path = net.dos.scratch().at;
  if (!net.dos.PutString(path, server_path)) return std::nullopt;
  Registers registers;
  registers.ax = 0x5FD8;
  registers.es = path.segment;
  registers.di = path.offset;
  if (net.dos.Call21(registers) != kNoDosError) return std::nullopt;
  return registers.bx;
}

// Lays out path, parameter block and answer in separate parts of the scratch area. `reply` is
// written only on success, so the caller's buffer keeps its contents after a failure.
bool QueryServerFeatures(Net& net, std::string_view server_path, uint8_t* reply, uint16_t length) {
  const DosBlock scratch = net.dos.scratch();
  const FarPointer path = scratch + 0x000;
  const FarPointer block = scratch + 0x100;
  const FarPointer answer = scratch + 0x200;
  // The answer starts at 0x200, so the largest length ends at 0x600, well within the 4 KiB.
  if (length > 0x400 || !net.dos.PutString(path, server_path)) return false;
  std::optional<MutableBytes> parameters = net.dos.At(block, 16);
  std::optional<MutableBytes> area = net.dos.At(answer, length);
  if (!parameters || !area) return false;
  std::ranges::fill(*area, 0);
  // The fields fill the 16 bytes exactly: 4 for the path pointer, 6 zeros, 2 for the length, 4 for
  // the answer pointer.
  ByteWriter writer(*parameters);
  writer.U16(path.offset);
  writer.U16(path.segment);
  writer.Zeros(6);
  writer.U16(length);
  writer.U16(answer.offset);
  writer.U16(answer.segment);
  Registers registers;
  registers.ax = 0x5FD4;
  registers.ds = block.segment;
  registers.si = block.offset;
  if (net.dos.Call21(registers) != kNoDosError) return false;
  std::memcpy(reply, area->data(), length);
  return true;
}

DosError ReadAccount(Net& net, std::string_view server_path, USER_ACCOUNT* account) {
  const FarPointer at = net.dos.scratch() + 0x400;
  if (const DosError error = GetAccount(net.dos, server_path, at)) return error;
  // The record is copied out before the login calls below, because scratch contents last only
  // until the next wrapper call.
  std::optional<MutableBytes> bytes = net.dos.At(at, sizeof(USER_ACCOUNT));
  if (!bytes) return kNotEnoughMemory;
  *account = ByteReader(*bytes).Read<USER_ACCOUNT>();
  // The login's own user name, from the login entry of this server.
  const std::string server = ServerName(server_path);
  for (uint16_t index = 0;; ++index) {
    const std::optional<ListedName> login = LoginEntry(net.dos, index);
    if (!login) break;
    // Just the part of the entry before its first blank is compared; an entry without a blank is
    // compared whole.
    if (!EqualsIgnoreCase(login->name.substr(0, login->name.find(' ')), server)) continue;
    if (const std::optional<std::string> user = LoginUserName(net.dos, index)) {
      account->UA_name.Assign(*user);
    }
    // The first matching entry settles the search. If its user name cannot be read, or no entry
    // matches, the name from the account record stays and the call still succeeds.
    break;
  }
  return kNoDosError;
}

}  // namespace qm::net
