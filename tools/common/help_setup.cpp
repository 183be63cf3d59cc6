/*
 * Creates the tool's help instance, builds the Help menu and carries out its help items. The ids
 * that AddHelpMenu hands to the caller's add function are the ones ShowHelpItem compares with, so
 * both need the same HelpMenu.
 */
#include "tools/common/help_setup.h"

#include <QMenu>
#include <QMenuBar>

#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/tool.h"

namespace qm::tools {
namespace {

constexpr size_t kTitleMax = 127;

}  // namespace

std::unique_ptr<pm::HelpInstance> InitHelp() {
  const ToolIdentity& tool = Tool();
  // Falls back to the tool's built-in title when the string cannot be loaded.
  const std::string_view title = pm::LoadString(tool.help_title).value_or(tool.title);
  return std::make_unique<pm::HelpInstance>(pm::FromPm(title.substr(0, kTitleMax)),
                                            tool.help_contents, tool.help_keys);
}

QMenu* AddHelpMenu(QMenuBar* bar, const HelpMenu& menu, const AddMenuItem& add) {
  QMenu* help = bar->addMenu(pm::MnemonicText("~Help"));
  pm::SetId(help, menu.menu);
  add(help, menu.contents, "Help ~Contents", {});
  add(help, menu.index, "Help ~Index", {});
  add(help, menu.general, "~General Help", menu.general_keys);
  if (menu.keys != 0) add(help, menu.keys, "~Keys Help", {});
  add(help, menu.using_help, "~Using Help", {});
  help->addSeparator();
  add(help, menu.about, menu.about_text, {});
  return help;
}

bool ShowHelpItem(pm::HelpInstance* help, const HelpMenu& menu, uint32_t id) {
  // Id 0 is turned away first, because menu.keys is 0 in a menu without Keys Help and would match
  // it. The About item also gives false and is left to the caller.
  if (id == 0 || (id != menu.contents && id != menu.index && id != menu.general &&
                  id != menu.keys && id != menu.using_help)) {
    return false;
  }
  // The id still counts as handled when there is no help instance to show it.
  if (help == nullptr) return true;
  if (id == menu.contents) help->DisplayContents();
  if (id == menu.index) help->DisplayIndex();
  if (id == menu.general) help->DisplayPanel(menu.general_panel);
  if (id == menu.keys) help->DisplayKeysHelp();
  if (id == menu.using_help) help->DisplayHelpForHelp();
  return true;
}

}  // namespace qm::tools
