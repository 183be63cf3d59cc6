// The print job list's F7 and F8: the server's printers, whose despooling a user with queue
// rights starts, halts, stops, pauses or restarts, and the logical streams that route jobs to
// printers, which such a user edits, enables, disables or deletes.

#include "dos/net/jobs/printers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/text.h"
#include "dos/net/files/scoped_block.h"
#include "dos/net/frame/launcher.h"
#include "dos/net/frame/net.h"
#include "dos/net/jobs/queue_calls.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/servers/calls.h"
#include "dos/net/servers/servers.h"

namespace qm::net {
namespace {

constexpr uint16_t kAccessDenied = 0x230;
constexpr uint16_t kAllPrinters = 0xFFFF;

enum : Handler {
  kSelect = kFirstHandler,
  kToggle,
  kDelete,
  kShell,
  kLeave,
  kCommand,  // kCommand + N: despooler command N
};

bool Allowed(Net& net, uint8_t privilege) {
  if ((privilege & (kPrivilegeQueue | kPrivilegeServer)) != 0) return true;
  RaiseEvent(net, kAccessDenied);
  net.dialogs.ShowError("Access Denied for This Operation (Press Enter to Continue)");
  return false;
}

// ---------------------------------------------------------------------------------------------
// Printers. The window's records are the printer lines behind a header line and the "ALL"
// line; the end line closes them.

constexpr uint8_t kHeaderLine = 0xFE, kAllLine = 0xFD;
constexpr int8_t kLine = static_cast<int8_t>(sizeof(PrinterLine));
constexpr int8_t kSpeedAt = static_cast<int8_t>(offsetof(PrinterLine, status) + 3);
constexpr int8_t kCopiesAt = static_cast<int8_t>(offsetof(PrinterLine, status) + 13);

const DisplayProgram kPrinterRows{
    op::Label("line"),
    op::SetWidth(0),
    op::StopIfEqual(kUnassigned),
    op::JumpIfEqual(kHeaderLine, "header"),
    op::JumpIfEqual(kAllLine, "all"),
    op::Skip(1),
    op::Field(8),
    op::TabTo(9),
    op::Lookup(13, "PAUSED       DISABLED     HALT AT EOJ  MULTIPLE JOBS"),
    op::JumpIfEqual(0, "despooling"),
    op::Text(" (NOT DESPOOLING)"),
    op::Skip(static_cast<int8_t>(kLine - offsetof(PrinterLine, not_despooling))),
    op::EndRow(),
    op::Jump("line"),
    op::Label("despooling"),
    op::Skip(static_cast<int8_t>(kSpeedAt - offsetof(PrinterLine, not_despooling))),
    op::TabTo(24),
    op::Decimal(2),
    op::Skip(static_cast<int8_t>(kCopiesAt - kSpeedAt - 2)),
    op::TabTo(40),
    op::Decimal(2),
    op::EndRow(),
    op::Jump("line"),
    op::Label("header"),
    op::Text("Device   Status         CPS             Copies"),
    op::Skip(kLine),
    op::EndRow(),
    op::Jump("line"),
    op::Label("all"),
    op::Text("ALL"),
    op::Skip(kLine),
    op::EndRow(),
    op::Jump("line"),
};

const HotKeys kPrinterKeys{.by_scan = {{scan::kF6, kShell}},
                           .by_character = {{kEnter, kSelect}, {kEsc, kLeave}}};

const DisplayProgram kMenuRows{
    op::HotOn(1),     op::Label("next"), op::JumpIfEqual(0xFF, "end"),
    op::TabTo(1),     op::String(),      op::EndRow(),
    op::Jump("next"), op::Label("end"),  op::Stop(),
};

using namespace std::string_view_literals;
constexpr std::string_view kDespoolerItems =
    "S|t|art    Begins despooling if paused or stopped\0"
    "|H|alt     Halts all despooling\0"
    "|S|top     Stops despooling at end of current job\0"
    "|P|ause    Temporarily suspends despooler\0"
    "|O|ne-Job  One job is despooled, then despooling stops\0"
    "|R|estart  Spools current entry from the beginning\0\xFF"sv;

const HotKeys kDespoolerKeys{
    .by_scan = {{scan::kF6, kShell}},
    .by_character = {{'T', kCommand + 0},
                     {'H', kCommand + 1},
                     {'S', kCommand + 2},
                     {'P', kCommand + 3},
                     {'O', kCommand + 4},
                     {'R', kCommand + 5},
                     {kEsc, kLeave}},
};

// The despooler menu; the command chosen, or nothing.
std::optional<uint8_t> ChooseCommand(Net& net, FarPointer at, std::string_view name) {
  std::optional<MutableBytes> bytes = net.dos.At(at, static_cast<uint32_t>(kDespoolerItems.size()));
  if (!bytes) return std::nullopt;
  CopyBytes(AsBytes(kDespoolerItems), *bytes);
  WindowDescriptor menu{.col = CentredColumn(58),
                        .row = 8,
                        .width = 58,
                        .rows = 6,
                        .data = at,
                        .program = &kMenuRows,
                        .own_records = true,
                        .hot_keys = &kDespoolerKeys,
                        .title = Concat(" Control For ", name),
                        .title_markup = Markup::kNone,
                        .status_line = StatusLine({{"Enter", kEnterKey, "-Select Option"},
                                                   {"Esc", kEscKey, "-Exit"},
                                                   {"F1", kF1Key, "-Help"}}),
                        .help_id = "JM",
                        .enter = EnterMode::kItems,
                        .item_handlers = {kCommand + 0, kCommand + 1, kCommand + 2, kCommand + 3,
                                          kCommand + 4, kCommand + 5}};
  std::optional<uint8_t> chosen;
  for (;;) {
    const Choice choice = net.windows.Draw(menu);
    if (choice.handler == kShell) {
      DosShell(net);
      continue;
    }
    if (choice.handler >= kCommand) chosen = static_cast<uint8_t>(choice.handler - kCommand);
    if (chosen || choice.handler == kLeave) break;
  }
  net.windows.Close(menu);
  return chosen;
}

// ---------------------------------------------------------------------------------------------
// Streams: 20 slots of the record as read (13 bytes), a NUL behind the mask, the enabled
// state as read (0 or 1) and the slot's number; a header slot first, an end slot last.

constexpr size_t kStreams = 20;
constexpr uint8_t kSlot = 16;
constexpr uint8_t kNumberAt = 15, kEndSlot = 0xFF;

struct StreamSlot {
  STREAM_INFO info;
  uint8_t nul = 0;
  uint8_t enabled = 0;
  uint8_t number = 0;
};
static_assert(sizeof(StreamSlot) == kSlot);

const DisplayProgram kStreamRows{
    op::Label("line"),
    op::SetWidth(0),
    op::Skip(kNumberAt),
    op::StopIfEqual(kEndSlot),
    op::JumpIfEqual(kHeaderLine, "header"),
    op::Decimal(1),
    op::Text(": "),
    op::Skip(-kNumberAt),
    op::JumpIfEqual(' ', "blank"),
    op::Field(12),
    op::Skip(1),
    op::TabTo(17),
    op::JumpIfEqual(0, "disabled"),
    op::Text("Enabled"),
    op::Jump("done"),
    op::Label("disabled"),
    op::Text("Disabled"),
    op::Label("done"),
    op::Skip(2),
    op::EndRow(),
    op::Jump("line"),
    op::Label("blank"),
    op::Skip(kNumberAt),
    op::EndRow(),
    op::Jump("line"),
    op::Label("header"),
    op::Text("Logical Streams  Status"),
    op::Skip(1),
    op::EndRow(),
    op::Jump("line"),
};

const HotKeys kStreamKeys{
    .by_scan = {{scan::kF5, kToggle}, {scan::kDel, kDelete}, {scan::kF6, kShell}},
    .by_character = {{kEnter, kSelect}, {kEsc, kLeave}},
};

// The slots read afresh: the table is cleared first, so that no stream of an earlier reading
// (or server) stays in it.
std::array<StreamSlot, kStreams> ReadStreams(Dos& dos, std::string_view server_path) {
  std::array<StreamSlot, kStreams> slots{};
  uint16_t index = 0;
  for (size_t i = 0; i < kStreams; ++i) {
    uint16_t next = 0;
    DosResult<STREAM_INFO> stream = GetStream(dos, server_path, index, &next);
    if (!stream.ok()) break;
    slots[i].info = stream.value;
    slots[i].enabled = stream.value.is_set != 0 ? 1 : 0;
    index = next;
  }
  for (size_t i = 0; i < kStreams; ++i) slots[i].number = static_cast<uint8_t>(i);
  return slots;
}

}  // namespace

std::vector<PrinterLine> ReadPrinterTable(Dos& dos, std::string_view server_path) {
  static constexpr std::string_view kDeviceNames = "LPT1LPT2LPT3COM1COM2COM3COM4KEYB";
  std::vector<PrinterLine> printers;
  for (uint16_t number = 0; printers.size() < 16;) {
    uint16_t next = 0xFFFF;
    const DosResult<EXT_PRINTER_STATUS> extended =
        ExtendedPrinterStatus(dos, server_path, number, &next);
    const DosResult<PRINTER_STATUS> status = PrinterStatus(dos, server_path, number);
    if (!status.ok()) break;
    PrinterLine line;
    line.number = static_cast<uint8_t>(number);
    if (extended.ok()) {
      line.device.Assign(AsText(Bytes(extended.value.bytes.data(), 8)));
    } else {
      // The next printer in order when the server names none.
      next = static_cast<uint16_t>(number + 1);
      if (number < 8) line.device.Assign(kDeviceNames.substr(number * 4u, 4));
    }
    line.status = status.value;
    const uint8_t state = status.value.bytes[0];
    line.state_index = (state & 0x80) != 0 ? 0 : static_cast<uint8_t>((state & 0x7F) + 1);
    line.not_despooling = status.value.bytes[1] == 0xFF && status.value.bytes[2] == 0xFF ? 0xFF : 0;
    printers.push_back(line);
    if (next == 0xFFFF || next <= number) break;
    number = next;
  }
  printers.push_back(PrinterLine{});
  return printers;
}

void ShowPrinters(Net& net, std::string_view server_path, uint8_t privilege) {
  ScopedBlock lines(net.dos, 19 * sizeof(PrinterLine));
  ScopedBlock menu(net.dos, 512);
  if (!lines || !menu) return net.dialogs.ShowDosError(kNotEnoughMemory, kNoMessage);
  WindowDescriptor window;
  for (;;) {
    std::vector<PrinterLine> printers;
    {
      Working working(net);
      printers = ReadPrinterTable(net.dos, server_path);
    }
    PrinterLine header, all;
    header.number = kHeaderLine;
    all.number = kAllLine;
    printers.insert(printers.begin(), {header, all});
    if (std::optional<MutableBytes> area =
            net.dos.At(lines->at, static_cast<uint32_t>(printers.size() * sizeof(PrinterLine)))) {
      std::memcpy(area->data(), printers.data(), area->size());
    }
    const uint16_t current = std::max<uint16_t>(window.cur_item, 1);
    window = WindowDescriptor{
        .col = CentredColumn(56),
        .row = 3,
        .width = 56,
        // Sixteen printers with the header and "ALL" scroll in the rows above the status line.
        .rows = static_cast<uint8_t>(std::min<size_t>(printers.size() - 1, 17)),
        .cur_item = current,
        .data = lines->at,
        .program = &kPrinterRows,
        .hot_keys = &kPrinterKeys,
        .title = Concat(" Printers on ", server_path),
        .title_markup = Markup::kNone,
        .status_line = StatusLine({{"Enter", kEnterKey, "-Select Entry"},
                                   {"Esc", kEscKey, "-Exit"},
                                   {"F1", kF1Key, "-Help"}}),
        .help_id = "JP",
        .enter = EnterMode::kItems};
    window.item_handlers.assign(printers.size() - 1, kSelect);
    window.item_handlers[0] = kNotSelectable;
    const Choice choice = net.windows.Draw(window);
    net.windows.Close(window);
    if (choice.handler == kLeave) return;
    if (choice.handler == kShell) {
      DosShell(net);
      continue;
    }
    if (choice.handler != kSelect || window.cur_item < 1) continue;
    if (!Allowed(net, privilege)) continue;
    const size_t item = window.cur_item;
    const bool every = item == 1;
    const PrinterLine& line = printers[item];
    const std::string name = every ? std::string("ALL") : std::string(line.device.trimmed());
    const std::optional<uint8_t> command = ChooseCommand(net, menu->at, name);
    if (!command) continue;
    DosError error = kNoDosError;
    {
      Working working(net);
      error = ControlQueue(net.dos, server_path, *command, every ? kAllPrinters : line.number);
    }
    if (error != kNoDosError) net.dialogs.ShowDosError(error, kNoMessage);
  }
}

void ShowStreams(Net& net, std::string_view server_path, uint8_t privilege) {
  ScopedBlock block(net.dos, (kStreams + 2) * kSlot);
  if (!block) return net.dialogs.ShowDosError(kNotEnoughMemory, kNoMessage);
  WindowDescriptor window;
  for (;;) {
    std::array<StreamSlot, kStreams> slots;
    {
      Working working(net);
      slots = ReadStreams(net.dos, server_path);
    }
    StreamSlot header, end;
    header.number = kHeaderLine;
    end.number = kEndSlot;
    if (std::optional<MutableBytes> area = net.dos.At(block->at, (kStreams + 2) * kSlot)) {
      std::memcpy(area->data(), &header, kSlot);
      std::memcpy(area->data() + kSlot, slots.data(), kStreams * kSlot);
      std::memcpy(area->data() + (kStreams + 1) * kSlot, &end, kSlot);
    }
    const uint16_t current = std::max<uint16_t>(window.cur_item, 1);
    window = WindowDescriptor{
        .col = CentredColumn(40),
        .row = 1,
        .width = 40,
        // The 20 slots and their header scroll in the rows that the screen has room for.
        .rows = kStreams - 2,
        .cur_item = current,
        .data = block->at,
        .program = &kStreamRows,
        .hot_keys = &kStreamKeys,
        .title = Concat(" Logical Streams on ", server_path),
        .title_markup = Markup::kNone,
        .status_line = StatusLine({{"Enter", kEnterKey, "-Edit Entry"},
                                   {"F5", {0, scan::kF5}, "-Enable/Disable"},
                                   {"Del", {0, scan::kDel}, "-Delete Entry"},
                                   {"F1", kF1Key, "-Help"},
                                   {"Esc", kEscKey, "-Exit"}}),
        .help_id = "JS",
        .enter = EnterMode::kItems};
    window.item_handlers.assign(kStreams + 1, kSelect);
    window.item_handlers[0] = kNotSelectable;
    const Choice choice = net.windows.Draw(window);
    net.windows.Close(window);
    if (choice.handler == kLeave) return;
    if (choice.handler == kShell) {
      DosShell(net);
      continue;
    }
    if (window.cur_item < 1 || window.cur_item > kStreams) continue;
    const uint16_t line = static_cast<uint16_t>(window.cur_item - 1);
    StreamSlot& slot = slots[line];
    STREAM_INFO record = slot.info;
    const bool filled = slot.info.queue_mask.chars[0] != '\0';
    if (choice.handler == kSelect) {
      if (!Allowed(net, privilege)) continue;
      std::optional<std::string> mask =
          PromptText(net, "Enter the Stream Mask (Press Esc to Cancel):",
                     std::string(slot.info.queue_mask.trimmed()), 12, /*allow_empty=*/true,
                     /*hidden=*/false, /*upper_case=*/true);
      if (!mask) continue;
      record.is_set = 1;
      record.queue_mask.AssignBlankPadded(*mask);
    } else if (choice.handler == kToggle) {
      if (!filled) continue;
      if (!Allowed(net, privilege)) continue;
      record.is_set = static_cast<uint8_t>(slot.enabled ^ 1);
    } else if (choice.handler == kDelete) {
      if (!filled) continue;
      if (!Allowed(net, privilege)) continue;
      if (!net.dialogs.Confirm("Press Enter to Delete the Stream Entry (Esc to Cancel Delete)")) {
        continue;
      }
      record.is_set = 0;
      record.queue_mask.AssignBlankPadded("");
    } else {
      continue;
    }
    DosError error = kNoDosError;
    {
      Working working(net);
      error = SetStream(net.dos, server_path, line, record);
    }
    if (error != kNoDosError) net.dialogs.ShowDosError(error, kNoMessage);
  }
}

}  // namespace qm::net
