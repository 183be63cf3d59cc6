// The list of local ports, and copying a server's file to a local file or port.

#include <array>
#include <string>
#include <string_view>

#include "dos/net/files/files.h"
#include "dos/net/files/scoped_block.h"
#include "dos/net/frame/file_text.h"
#include "dos/net/frame/net.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/servers/servers.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

constexpr std::array<std::string_view, 8> kPorts = {"LPT1", "LPT2", "LPT3", "LPT4",
                                                    "COM1", "COM2", "COM3", "COM4"};
constexpr uint32_t kPortRecord = 5;  // "LPT1" and its NUL
constexpr uint8_t kEndOfList = 0xFF;

const DisplayProgram kPortRows{
    op::TabTo(1),           op::Label("port"), op::JumpIfEqual(kEndOfList, "end"),
    op::Field(kPortRecord), op::EndRow(),      op::TabTo(1),
    op::Jump("port"),       op::Label("end"),  op::Stop(),
};

const HotKeys kPortKeys{.by_character = {{kEsc, kReturnHandler}}};

WindowDescriptor PortWindow(FarPointer ports) {
  WindowDescriptor window;
  window.col = 31;
  window.row = 6;
  window.width = 14;
  window.rows = static_cast<uint8_t>(kPorts.size());
  window.title = " Printers";
  window.status_line =
      StatusLine({{"Enter", kEnterKey, "-Select Printer"}, {"Esc", kEscKey, "-Abort Print"}});
  window.help_id = "FP";
  window.program = &kPortRows;
  window.hot_keys = &kPortKeys;
  window.data = ports;
  return window;
}

constexpr std::string_view kCopyPrompt = "Enter the Pathname Where You Want to Copy the File:";
constexpr std::string_view kOverwrite =
    "Filename Already Exists. Press Enter to Overwrite Old File (Esc to Cancel)";
constexpr uint8_t kReadDenyWrite = 0x20;
constexpr uint16_t kPiece = 40960;
constexpr DosError kFileExists = 80;
constexpr DosError kDiskFull = 39;

void NotCopied(Net& net, uint16_t event, DosError error) {
  RaiseEvent(net, event, error);
  net.dialogs.ShowDosError(error, "File not copied");
}

// Copies the source, already open, into the target until a short read; every read, write and
// close is checked, and a write that takes fewer bytes than it was given is a full disk.
DosError CopyOpen(Net& net, OpenFile& source, OpenFile& target) {
  ScopedBlock buffer(net.dos, kPiece);
  if (!buffer) return dos::kDosNoMemory;
  for (;;) {
    const DosResult<uint16_t> read = net.dos.Read(source.handle(), buffer->at, kPiece);
    if (!read.ok()) return read.error;
    if (read.value == 0) break;
    const uint16_t count = std::min(read.value, kPiece);
    const DosResult<uint16_t> written = net.dos.Write(target.handle(), buffer->at, count);
    if (!written.ok()) return written.error;
    if (written.value < count) return kDiskFull;
    if (count < kPiece) break;
  }
  const DosError source_closed = source.Close();
  const DosError target_closed = target.Close();
  return target_closed != kNoDosError ? target_closed : source_closed;
}

// The target: a new file, or an existing one made afresh when the user agrees; a character
// device is switched to raw mode. Nothing after the user declined (`*declined` set) or a
// failure (`*error` set).
std::optional<uint16_t> CreateTarget(Net& net, const std::string& target, bool ask, DosError* error,
                                     bool* declined) {
  DosResult<uint16_t> created = net.dos.CreateNew(target);
  if (created.error == kFileExists) {
    if (ask && !net.dialogs.Confirm(kOverwrite)) {
      *declined = true;
      return std::nullopt;
    }
    created = net.dos.Create(target);
  }
  if (!created.ok()) {
    *error = created.error;
    return std::nullopt;
  }
  if (const DosError raw = net.dos.SetRawMode(created.value); raw != kNoDosError) {
    static_cast<void>(net.dos.Close(created.value));
    *error = raw;
    return std::nullopt;
  }
  return created.value;
}

// The server's file is opened before the target is touched: a source that cannot be read
// leaves the user's file as it was.
bool Copy(Net& net, std::string_view source_path, const std::string& target_path, bool ask,
          uint16_t event) {
  const DosResult<uint16_t> opened = net.dos.Open(source_path, kReadDenyWrite);
  if (!opened.ok()) {
    NotCopied(net, event, opened.error);
    return false;
  }
  OpenFile source(net.dos, opened.value);
  DosError error = kNoDosError;
  bool declined = false;
  const std::optional<uint16_t> created = CreateTarget(net, target_path, ask, &error, &declined);
  if (!created) {
    if (!declined) NotCopied(net, event, error);
    return false;
  }
  OpenFile target(net.dos, *created);
  {
    const Working working(net);
    error = CopyOpen(net, source, target);
  }
  if (error == kNoDosError) return true;
  NotCopied(net, event, error);
  return false;
}

}  // namespace

std::optional<std::string> ChoosePort(Net& net) {
  ScopedBlock ports(net.dos, kPorts.size() * kPortRecord + 1);
  if (!ports) {
    net.dialogs.ShowDosError(dos::kDosNoMemory, kNoMessage);
    return std::nullopt;
  }
  for (size_t i = 0; i < kPorts.size(); ++i) {
    static_cast<void>(
        net.dos.PutString(*ports + static_cast<uint32_t>(i * kPortRecord), kPorts[i]));
  }
  if (std::optional<MutableBytes> end = net.dos.At(*ports + kPorts.size() * kPortRecord, 1)) {
    (*end)[0] = kEndOfList;
  }
  WindowDescriptor window = PortWindow(ports->at);
  std::optional<std::string> port;
  for (;;) {
    const Choice choice = net.windows.Draw(window);
    if (choice.key.character == kEsc) break;
    if (choice.key.character == kEnter && window.cur_item < kPorts.size()) {
      port = std::string(kPorts[window.cur_item]);
      break;
    }
  }
  net.windows.Close(window);
  return port;
}

bool CopyToFile(Net& net, std::string_view source, std::string_view prompt, int maximum,
                uint16_t event) {
  std::string target;
  for (;;) {
    const Key key = net.dialogs.Prompt(prompt.empty() ? kCopyPrompt : prompt, target, maximum,
                                       {.forbidden = kFileNameForbidden});
    if (key.character != kEnter) return false;
    if (!target.empty()) break;
  }
  return Copy(net, source, target, /*ask=*/true, event);
}

bool CopyToPort(Net& net, std::string_view source, uint16_t event) {
  const std::optional<std::string> port = ChoosePort(net);
  if (!port) return false;
  return Copy(net, source, *port, /*ask=*/false, event);
}

}  // namespace qm::net
