/*
 * Runs a pop-up menu by laying the item texts out in DOS memory and letting a display program draw
 * them row by row. Each item gets a handler number counted up from a base, so the number that
 * comes back from drawing converts straight into an index. RunMenu keeps redrawing until an item
 * or Esc is chosen, then closes the window.
 */
#include "dos/net/jobs/menu.h"

#include <string>

#include "base/bytes.h"
#include "base/text.h"
#include "dos/net/frame/launcher.h"
#include "dos/net/frame/net.h"
#include "dos/net/screen/status_line.h"

namespace qm::net {
namespace {

// NUL-ended item texts behind each other in DOS memory, ended by 0xFF.
const DisplayProgram kMenuRows{
    op::HotOn(1),     op::Label("next"), op::JumpIfEqual(0xFF, "end"),
    op::TabTo(1),     op::String(),      op::EndRow(),
    op::Jump("next"), op::Label("end"),  op::Stop(),
};

// kItem must stay last: item handlers are numbered upward from it without a fixed end.
enum : Handler { kShell = kFirstHandler, kLeave, kItem };

}  // namespace

std::optional<size_t> RunMenu(Net& net, FarPointer at, std::string_view title,
                              std::string_view help_id, const std::vector<MenuItem>& items,
                              uint8_t width, uint8_t row) {
  std::string texts;
  HotKeys keys{.by_scan = {{scan::kF6, kShell}}, .by_character = {{kEsc, kLeave}}};
  std::vector<Handler> handlers;
  for (size_t i = 0; i < items.size(); ++i) {
    texts += items[i].text;
    texts += '\0';
    // The third item, i = 2, gets kItem + 2, and subtracting kItem after the choice gives 2 again.
    const auto handler = static_cast<Handler>(kItem + i);
    keys.by_character.push_back({static_cast<uint8_t>(items[i].key), handler});
    handlers.push_back(handler);
  }
  // The row program stops on this byte. Items "|Hold" and "|Free" take 6 bytes each with their
  // NULs, so 13 with the end mark.
  texts += '\xFF';
  std::optional<MutableBytes> bytes = net.dos.At(at, static_cast<uint32_t>(texts.size()));
  // A block that cannot be reached gives the same empty result as Esc.
  if (!bytes) return std::nullopt;
  CopyBytes(AsBytes(texts), *bytes);
  WindowDescriptor menu{.col = CentredColumn(width),
                        .row = row,
                        .width = width,
                        .rows = static_cast<uint8_t>(items.size()),
                        .data = at,
                        .program = &kMenuRows,
                        .own_records = true,
                        .hot_keys = &keys,
                        .title = std::string(title),
                        .status_line = StatusLine({{"Enter", kEnterKey, "-Select Option"},
                                                   {"Esc", kEscKey, "-Exit"},
                                                   {"F1", kF1Key, "-Help"}}),
                        .help_id = help_id,
                        .enter = EnterMode::kItems,
                        .item_handlers = handlers};
  std::optional<size_t> chosen;
  for (;;) {
    const Choice choice = net.windows.Draw(menu);
    if (choice.handler == kShell) {
      DosShell(net);
      // Going round again redraws the menu after the shell.
      continue;
    }
    if (choice.handler >= kItem) chosen = choice.handler - kItem;
    if (choice.handler == kLeave || chosen) break;
  }
  net.windows.Close(menu);
  return chosen;
}

}  // namespace qm::net
