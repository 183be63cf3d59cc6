// The main menu's drive and printer connections: every drive letter or printer port with what
// it is connected to; Enter connects one to a shared directory or printer of a server, Del
// cancels connections.

#include <algorithm>
#include <string>

#include "base/bytes.h"
#include "base/text.h"
#include "dos/net/connections/connection_lines.h"
#include "dos/net/connections/redirections.h"
#include "dos/net/connections/resources.h"
#include "dos/net/files/scoped_block.h"
#include "dos/net/frame/functions.h"
#include "dos/net/frame/net.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/servers/servers.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

// Each line is a record of 82 bytes: its name (16), its flags at 16 and the network name at
// 17 (65); a record whose first byte is 0 ends the list.
constexpr uint32_t kRecord = 82;
constexpr uint32_t kNameSize = 16, kNetworkSize = 65;

// Each way through a row must use up exactly the 82 bytes of a record: 16 of name, 1 of flags, 65
// of network name. The flag tests leave the position on the flags byte, so each branch skips that
// byte itself, alone or together with the network name (1 + 65). SUBST is tested before floppy
// because a SUBST drive A: carries both flags.
const DisplayProgram kDriveRows{
    op::Label("line"),
    op::StopIfEqual(0),
    op::TabTo(1),
    op::Field(kNameSize),
    op::TabTo(8),
    op::JumpIfClear(kOtherShellLine, "own"),
    op::Text("N "),
    op::Label("own"),
    op::TabTo(10),
    op::JumpIfClear(kLocalDrive, "remote"),
    op::JumpIfClear(kSubstDriveLine, "not_subst"),
    op::Text("\xAE SUBST Drive \xAF "),
    op::Jump("skip"),
    op::Label("not_subst"),
    op::JumpIfClear(kFloppyDrive, "hard"),
    op::Text("\xAE Floppy Drive \xAF "),
    op::Jump("skip"),
    op::Label("hard"),
    op::Text("\xAE Hard Drive \xAF "),
    op::Jump("skip"),
    op::Label("remote"),
    op::JumpIfClear(kCdRomDrive, "network"),
    op::Text("\xAE CD-ROM Drive \xAF "),
    op::Jump("skip"),
    op::Label("network"),
    op::Skip(1),
    op::JumpIfEqual(0, "available"),
    op::Text("Connected to "),
    op::Field(kNetworkSize),
    op::Jump("end"),
    op::Label("available"),
    op::Text("   \xAE Available \xAF "),
    op::Skip(kNetworkSize),
    op::Jump("end"),
    op::Label("skip"),
    op::Skip(1 + kNetworkSize),
    op::Label("end"),
    op::EndRow(),
    op::Jump("line"),
};

// The same record, without the local drive kinds: after the other shell's mark is tested, the
// flags byte is skipped and the network name alone decides between connected and available.
const DisplayProgram kPrinterRows{
    op::Label("line"),
    op::StopIfEqual(0),
    op::TabTo(1),
    op::Field(kNameSize),
    op::TabTo(8),
    op::JumpIfClear(kOtherShellLine, "own"),
    op::Text("N "),
    op::Label("own"),
    op::TabTo(10),
    op::Skip(1),
    op::JumpIfEqual(0, "available"),
    op::Text("Printer Connected to "),
    op::Field(kNetworkSize),
    op::Jump("end"),
    op::Label("available"),
    op::Text("Printer   \xAE Available \xAF "),
    op::Skip(kNetworkSize),
    op::Label("end"),
    op::EndRow(),
    op::Jump("line"),
};

constexpr Handler kCancel = kFirstHandler;
// The handler carries the line number: "C" gives kFirstLine + 2, which Run turns back into item 2.
constexpr Handler kFirstLine = kFirstHandler + 1;  // a letter or digit typed: its line

// The characters must stand in the order of the window's lines, since a character's place in the
// string is its line.
HotKeys MoveKeys(std::string_view characters) {
  HotKeys keys{.by_scan = {{scan::kDel, kCancel}}, .by_character = {{kEsc, kReturnHandler}}};
  for (size_t i = 0; i < characters.size(); ++i) {
    keys.by_character.push_back(
        {static_cast<uint8_t>(characters[i]), static_cast<Handler>(kFirstLine + i)});
  }
  return keys;
}

const HotKeys kDriveKeys = MoveKeys("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
// The window leaves out PRN, so "1" is item 0, LPT1. The COM ports have no key of their own.
const HotKeys kPrinterKeys = MoveKeys("1234");

// The drive and the printer window differ in their size, texts, rows and keys.
WindowDescriptor ConnectionWindow(Devices devices, FarPointer lines) {
  const bool drives = devices == Devices::kDrives;
  // The descriptor holds just the addresses of the row program and the keys, which is why those
  // are constants of the whole file and not built here.
  return {.col = 1,
          .row = 1,
          .width = 76,
          .rows = static_cast<uint8_t>(drives ? 18 : 8),
          .data = lines,
          .program = drives ? &kDriveRows : &kPrinterRows,
          .hot_keys = drives ? &kDriveKeys : &kPrinterKeys,
          .title = drives ? " Drive Connections to Other Computers"
                          : " Printer Connections to Other Computers",
          .status_line = StatusLine(
              {{"Enter", kEnterKey, drives ? "-Redirect Drive" : "-Connect Printer"},
               {"Del", Key{0, scan::kDel}, drives ? "-Cancel Redirection" : "-Disconnect Printer"},
               {"Esc", kEscKey, "-Exit"},
               {"F1", kF1Key, "-Help"}}),
          .help_id = drives ? "CD" : "CP"};
}

constexpr DosError kFileNotFound = 2, kPathNotFound = 3, kInvalidDrive = 15, kNetworkPassword = 86;

// A password typed for a server of another kind, wiped when it goes.
struct Secret {
  std::string text;
  // Runs on every way out of Connect after the resource is chosen, the early returns included.
  ~Secret() { std::fill(text.begin(), text.end(), '\0'); }
};

// Run repeats read, draw and act. table_ is the state the actions consult, and the records in DOS
// memory are a copy of it for the window. Connect and Disconnect change only DOS's redirections,
// never table_; the next Read brings the result in.
class ConnectionScreen {
 public:
  ConnectionScreen(Net& net, Devices devices, FarPointer records)
      : net_(net), devices_(devices), records_(records) {}

  void Run() {
    WindowDescriptor window = ConnectionWindow(devices_, records_);
    for (;;) {
      // Reading before each draw makes a change show at once. The window is declared outside the
      // loop, so the selected line is kept from one round to the next.
      Read();
      const Choice choice = net_.windows.Draw(window);
      if (choice.key.character == kEsc) break;
      if (choice.handler >= kFirstLine) {
        const size_t line = choice.handler - kFirstLine;
        if (line < shown())
          window.cur_item = static_cast<uint16_t>(line);
        else
          net_.screen.Beep();
      } else if (window.cur_item >= shown()) {
        // The list is read anew each round and may have become shorter than the selected line, or
        // empty when the drive count fails. LineAt checks no bounds, so such an item must not
        // reach the actions below.
        net_.screen.Beep();
      } else if (choice.handler == kCancel) {
        Disconnect(window.cur_item);
      } else if (choice.key.character == kEnter) {
        Connect(window.cur_item);
      }
    }
    net_.windows.Close(window);
  }

 private:
  bool drives() const { return devices_ == Devices::kDrives; }
  // The printer window has no line for "PRN", the table's first.
  size_t first_shown() const { return drives() ? 0 : 1; }
  // The printer table always has its nine names, so this gives 8 and the subtraction cannot go
  // below zero.
  size_t shown() const { return table_.lines.size() - first_shown(); }
  ConnectionLine& LineAt(size_t item) { return table_.lines[first_shown() + item]; }

  void Read() {
    table_ = ReadConnections(net_.dos, devices_, net_.options.other_shell);
    // The lines that could be read are displayed all the same after the message.
    if (table_.error != kNoDosError) net_.dialogs.ShowDosError(table_.error, kNoMessage);
    // One record more than the table has lines, for the end mark. With 26 drives that is 27 * 82 =
    // 2214 bytes, just what Connections allocates.
    std::optional<MutableBytes> area =
        net_.dos.At(records_, static_cast<uint32_t>((table_.lines.size() + 1) * kRecord));
    if (!area) return;
    // The zeros end the strings copied below, and make the record behind the last line begin with
    // 0, where the row program stops.
    std::fill(area->begin(), area->end(), 0);
    for (size_t item = 0; item < shown(); ++item) {
      const ConnectionLine& line = LineAt(item);
      const MutableBytes record = area->subspan(item * kRecord, kRecord);
      // Names are cut to 15 characters, and network names to 64, so that a NUL remains in each
      // field.
      const std::string_view name = std::string_view(line.name).substr(0, kNameSize - 1);
      const std::string_view network = std::string_view(line.network).substr(0, kNetworkSize - 1);
      std::copy(name.begin(), name.end(), record.begin());
      record[kNameSize] = line.flags;
      std::copy(network.begin(), network.end(), record.begin() + kNameSize + 1);
    }
  }

  // The refusals and the choice of server and resource come before anything is changed, so leaving
  // either choice keeps the old connection. Only when the full network name is known is the old
  // redirection cancelled and the new one made.
  void Connect(size_t item) {
    const ConnectionLine line = LineAt(item);
    // A mapping of the other shell is neither replaced nor cancelled from this window; Disconnect
    // leaves such lines alone too.
    if ((line.flags & kOtherShellLine) != 0) return net_.screen.Beep();
    // Our redirector never takes the floppy letters.
    if (drives() && item < 2) {
      // Items 0 and 1 are A: and B:, refused whatever their flags say.
      return net_.dialogs.ShowDosError(kInvalidDrive, "Drive is not available for connection");
    }
    if ((line.flags & (kSubstDriveLine | kCdRomDrive)) != 0) {
      // A CD-ROM line has a network name and so counts as connected; without this test it would be
      // offered for replacement below.
      return net_.dialogs.ShowError("Drive is not available for connection");
    }
    if (line.connected() &&
        !net_.dialogs.Confirm("Press Enter to Replace the Connection (Esc to Cancel)")) {
      return;
    }
    const std::optional<SelectedServer> server = ChooseServer(net_, " Connect to Computer:");
    if (!server) return;
    const ResourceFilter filter = drives() ? ResourceFilter{.directories = true} : PrintJobFilter();
    std::optional<SharedResource> resource = ChooseResource(net_, *server, filter);
    if (!resource) return;
    // The first attempt uses the password that came with the chosen resource, which may be empty.
    Secret password{std::move(resource->password)};

    std::string network = Concat(server->path, "\\", resource->name);
    if (server->kind == kThisSystem) {
      // The server's own name for the resource, asked for a path below it.
      if (std::optional<std::string> translated = TranslatePath(net_.dos, network + "\\?");
          translated && translated->ends_with("\\?")) {
        // A translation that still ends in "\?" loses those two characters: "\\SRV\DATA\?" gives
        // "\\SRV\DATA". With any other answer, or none, the name put together from the choices
        // stands.
        network = translated->substr(0, translated->size() - 2);
      }
    }
    if (line.connected()) {
      // The name has to be free before it can be redirected again. If the old redirection cannot
      // be cancelled, the new one is not tried.
      if (const DosError error = CancelRedirection(net_.dos, line.name, net_.options.other_shell);
          error != kNoDosError) {
        return net_.dialogs.ShowDosError(error, kNoMessage);
      }
    }
    const RedirectionType type = drives() ? RedirectionType::kDisk : RedirectionType::kPrinter;
    DosError error =
        Redirect(net_.dos, type, line.name, network, password.text, net_.options.other_shell);
    // Only a server of another kind leads to a question here, and only once: if the typed password
    // is refused as well, the error is shown below.
    if (error == kNetworkPassword && server->kind != kThisSystem) {
      std::optional<std::string> typed = PromptText(net_, Concat("Password for ", network, ":"), "",
                                                    16, /*allow_empty=*/true, /*hidden=*/true);
      if (!typed) return;
      // Kept in the Secret, so that the typed text is wiped on return like the first password.
      password.text = std::move(*typed);
      error = Redirect(net_.dos, type, line.name, network, password.text, net_.options.other_shell);
    }
    if (error == kFileNotFound || error == kPathNotFound) {
      // Redirect also reports a name too long for its buffers as a path not found, so that case
      // gets this message as well.
      net_.dialogs.ShowError("Specified resource not found.");
    } else if (error != kNoDosError) {
      net_.dialogs.ShowDosError(error, kNoMessage);
    }
  }

  // The selected line only supplies the suggested text; what is typed decides, and may name
  // another line or several. A pattern is matched against the lines shown, while a plain name goes
  // to DOS even when the table has no such line.
  void Disconnect(size_t item) {
    const std::optional<std::string> typed =
        PromptPattern(net_,
                      drives() ? "Enter the Drive You Want to Disconnect:"
                               : "Enter the Printer You Want to Disconnect:",
                      LineAt(item).name, 16);
    if (!typed) return;
    const std::string name = ToUpper(Trim(*typed));
    if (name.empty()) return;
    if (name.find_first_of("*?") != std::string::npos) {
      bool any = false;
      for (size_t i = 0; i < shown(); ++i) {
        const ConnectionLine& line = LineAt(i);
        // Lines without a connection and those of the other shell are passed over, not reported.
        // With "LPT?" the connected ones among LPT1 to LPT4 are cancelled; PRN is not shown and so
        // never tried beside LPT1.
        if (!line.connected() || (line.flags & kOtherShellLine) != 0 ||
            !MatchesPattern(line.name, name)) {
          continue;
        }
        any = true;
        if (const DosError error = CancelRedirection(net_.dos, line.name, net_.options.other_shell);
            error != kNoDosError) {
          // The first failure ends the round; the lines cancelled before it stay cancelled.
          return net_.dialogs.ShowDosError(error, kNoMessage);
        }
      }
      if (!any) net_.screen.Beep();
      return;
    }
    // FindLine searches the whole table, so "PRN" is recognised here although the window does not
    // show it.
    if (const ConnectionLine* line = FindLine(table_, name);
        line != nullptr && (line->flags & kOtherShellLine) != 0) {
      return net_.screen.Beep();
    }
    if (const DosError error = CancelRedirection(net_.dos, name, net_.options.other_shell);
        error != kNoDosError) {
      net_.dialogs.ShowDosError(error, kNoMessage);
    }
  }

  Net& net_;
  const Devices devices_;
  const FarPointer records_;
  ConnectionTable table_;
};

void Connections(Net& net, Devices devices) {
  // Room for 26 drive letters and the end record; the nine printer names need less. The block must
  // outlive Run, whose window reads its rows from it.
  ScopedBlock records(net.dos, 27 * kRecord);
  if (!records) return net.dialogs.ShowDosError(dos::kDosNoMemory, kNoMessage);
  ConnectionScreen(net, devices, records->at).Run();
}

void DriveConnections(Net& net) { Connections(net, Devices::kDrives); }
void PrinterConnections(Net& net) { Connections(net, Devices::kPrinters); }

}  // namespace

NET_MENU_FUNCTION(kDrives, DriveConnections);
NET_MENU_FUNCTION(kPrinters, PrinterConnections);

}  // namespace qm::net
