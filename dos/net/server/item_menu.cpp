#include "dos/net/server/item_menu.h"

#include "dos/net/frame/net.h"
#include "dos/net/screen/display_program.h"

namespace qm::net {
namespace {

constexpr uint32_t kItemsSpace = 1024;
constexpr uint8_t kEnd = 0xFF;

const DisplayProgram kItemRows{
    op::HotOn(1),     op::Label("next"), op::JumpIfEqual(kEnd, "end"),
    op::TabTo(1),     op::String(),      op::EndRow(),
    op::Jump("next"), op::Label("end"),  op::Stop(),
};

}  // namespace

ItemMenu::ItemMenu(Net& net, WindowDescriptor window)
    : net_(net), window_(std::move(window)), memory_(net.dos, kItemsSpace) {
  window_.program = &kItemRows;
  window_.own_records = true;
  if (memory_.ok()) window_.data = memory_.block().at;
}

ItemMenu::~ItemMenu() { Close(); }

Choice ItemMenu::Choose(const std::vector<std::string>& items) {
  std::string texts;
  for (const std::string& item : items) {
    texts += item;
    texts += '\0';
  }
  texts += static_cast<char>(kEnd);
  std::optional<MutableBytes> bytes =
      memory_.ok() && texts.size() <= kItemsSpace
          ? net_.dos.At(memory_.block().at, static_cast<uint32_t>(texts.size()))
          : std::nullopt;
  if (!bytes) {
    // As though Esc was pressed.
    Choice escape{.key = Key{kEsc, 0x01}};
    if (window_.hot_keys != nullptr) {
      for (const HotKey& hot : window_.hot_keys->by_character) {
        if (hot.key == kEsc) escape.handler = hot.handler;
      }
    }
    return escape;
  }
  CopyBytes(AsBytes(texts), *bytes);
  window_.rows = static_cast<uint8_t>(items.size());
  if (window_.open) net_.windows.Refresh(window_);
  return net_.windows.Draw(window_);
}

void ItemMenu::Close() { net_.windows.Close(window_); }

}  // namespace qm::net
