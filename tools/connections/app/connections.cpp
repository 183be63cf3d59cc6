/*
 * Holds the out-of-line parts of the tool's shared state; icon sizes are not kept here but go
 * through the tools' common routines at each call.
 */
#include "tools/connections/app/connections.h"

#include <cctype>

namespace qm::connections {

Connections::Connections() = default;
Connections::~Connections() = default;

void Connections::set_program_title(std::string title) {
  // Message boxes show the title on one line.
  for (char& c : title) {
    // Bytes from 0x80 up stay, since isprint may reject national letters.
    if (!std::isprint(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
      c = ' ';
    }
  }
  program_title_ = std::move(title);
}

tools::IconSizes Connections::GetIconSize() const {
  return tools::QueryIconSizes(kDefaultIconSizes);
}

bool Connections::SetIconSize(tools::IconSizes sizes) const { return tools::StoreIconSizes(sizes); }

void Connections::ShowDlgHelp(uint32_t dialog_id) const {
  // For example, 1201 and 1200 both open panel 1200.
  if (help_) help_->DisplayPanel(dialog_id & ~1U);
}

void Connections::set_help(std::unique_ptr<pm::HelpInstance> help) { help_ = std::move(help); }

}  // namespace qm::connections
