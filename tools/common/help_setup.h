#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include <QKeySequence>

#include "platform/pm/help.h"

class QAction;
class QMenu;
class QMenuBar;

namespace qm::tools {

// The help instance of the tool: its title is the tool's string help_title.
std::unique_ptr<pm::HelpInstance> InitHelp();

// The Help menu of a tool, by the ids of the tool's own numbering: Help Contents, Help Index,
// General Help (which shows `general_panel`), Keys Help (none when its id is 0), Using Help, a
// separator and About.
struct HelpMenu {
  uint32_t menu = 0, contents = 0, index = 0, general = 0, keys = 0, using_help = 0, about = 0;
  uint32_t general_panel = 0;
  std::string_view about_text = "~About";
  QKeySequence general_keys = {};
};

// A tool's own way of adding a command to a menu.
using AddMenuItem =
    std::function<QAction*(QMenu* menu, uint32_t id, std::string_view text, const QKeySequence&)>;

QMenu* AddHelpMenu(QMenuBar* bar, const HelpMenu& menu, const AddMenuItem& add);
// Shows the help that the menu's item `id` asks for; false for About and for ids of no help item.
bool ShowHelpItem(pm::HelpInstance* help, const HelpMenu& menu, uint32_t id);

}  // namespace qm::tools
