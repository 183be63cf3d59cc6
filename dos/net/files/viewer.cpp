// The viewer of a print job's or a mail message's file: its first 4,096 bytes, read once from
// the server, in lines of at most 75 columns.

#include <algorithm>
#include <string>

#include "base/text.h"
#include "dos/net/files/files.h"
#include "dos/net/files/scoped_block.h"
#include "dos/net/files/view_lines.h"
#include "dos/net/frame/launcher.h"
#include "dos/net/frame/net.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/servers/servers.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

constexpr uint16_t kViewBytes = 4096;
constexpr uint8_t kReadDenyWrite = 0x20;
constexpr uint16_t kCannotView = 0x23D;
constexpr DosError kInvalidData = 13;

// Each line is a record of five paragraphs: a mark that the line is there (the page routine
// passes over records whose first byte is 0), its 75 columns and a NUL.
constexpr uint16_t kLineParagraphs = 5;
constexpr uint32_t kLineRecord = kLineParagraphs * 16;
constexpr uint8_t kLineMark = 0xFF;

constexpr Handler kShell = kFirstHandler;

const DisplayProgram kLineRows{
    op::Label("line"),
    op::StopIfEqual(0),
    op::Skip(1),
    op::Field(static_cast<uint8_t>(kViewColumns)),
    op::Skip(static_cast<int8_t>(kLineRecord - 1 - kViewColumns)),
    op::EndRow(),
    op::Jump("line"),
};

const HotKeys kViewerKeys{
    .by_scan = {{scan::kF6, kShell}},
    .by_character = {{kEsc, kReturnHandler}},
};

WindowDescriptor ViewerWindow(std::string title, FarPointer lines, uint16_t count) {
  WindowDescriptor window;
  window.col = 1;
  window.row = 1;
  window.width = 76;
  window.rows = 18;
  window.title = std::move(title);
  window.title_markup = Markup::kNone;  // it names the user
  window.status_line = StatusLine({{"Esc", kEscKey, "-Exit"}, {"F1", kF1Key, "-Help"}});
  window.help_id = "FV";
  window.program = &kLineRows;
  window.hot_keys = &kViewerKeys;
  window.data = lines;
  window.item_count = count;
  window.page = PageRoutine::kParagraphRecords;
  window.record_size = kLineParagraphs;
  return window;
}

void CannotView(Net& net, DosError error) {
  RaiseEvent(net, kCannotView, error);
  net.dialogs.ShowDosError(error, "Cannot view file");
}

}  // namespace

void ViewEntry(Net& net, std::string_view server_path, const QUEUE_ENTRY& entry) {
  const std::optional<std::string> path = SpooledFilePath(server_path, entry);
  if (!path) return CannotView(net, dos::kDosPathNotFound);

  ScopedBlock bytes(net.dos, kViewBytes);
  if (!bytes) return CannotView(net, dos::kDosNoMemory);
  uint16_t read = 0;
  {
    const DosResult<uint16_t> file = net.dos.Open(*path, kReadDenyWrite);
    if (!file.ok()) return CannotView(net, file.error);
    const DosResult<uint16_t> got = net.dos.Read(file.value, bytes->at, kViewBytes);
    static_cast<void>(net.dos.Close(file.value));
    if (!got.ok()) return CannotView(net, got.error);
    read = std::min(got.value, kViewBytes);
  }
  if (read == 0) return CannotView(net, kInvalidData);

  std::optional<MutableBytes> text = net.dos.At(bytes->at, read);
  if (!text) return CannotView(net, kInvalidData);
  const std::vector<std::string> lines = ViewLines(*text);
  ScopedBlock records(net.dos, static_cast<uint32_t>((lines.size() + 1) * kLineRecord));
  if (!records) return CannotView(net, dos::kDosNoMemory);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::optional<MutableBytes> record =
        net.dos.At(*records + static_cast<uint32_t>(i * kLineRecord), kLineRecord);
    if (!record) return CannotView(net, dos::kDosNoMemory);
    (*record)[0] = kLineMark;
    // A NUL of the file would end the field: it is shown as the blank it looks like.
    for (size_t c = 0; c < lines[i].size(); ++c) {
      (*record)[1 + c] = lines[i][c] == '\0' ? ' ' : static_cast<uint8_t>(lines[i][c]);
    }
  }

  const bool mail = (entry.QE_type & 0x01) != 0;
  std::string title =
      mail ? Concat("Viewing the Selected Mail Message to ", entry.QE_destination.trimmed())
           : Concat("Viewing the Selected Print Job from ", entry.QE_user.trimmed());
  WindowDescriptor window =
      ViewerWindow(std::move(title), records->at, static_cast<uint16_t>(lines.size()));
  const uint16_t refresh = net.screen.refresh_ticks();
  net.screen.set_refresh_ticks(0);
  for (;;) {
    const Choice choice = net.windows.Draw(window);
    if (choice.handler == kShell) {
      DosShell(net);
    } else if (choice.key.character == kEsc) {
      break;
    }
  }
  net.windows.Close(window);
  net.screen.set_refresh_ticks(refresh);
}

}  // namespace qm::net
