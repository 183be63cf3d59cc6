#include "tools/common/find_directory.h"

#include <QLineEdit>

#include "platform/pm/file_dialog.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/text.h"

namespace qm::tools {
namespace {

// The directory picker's dialog, and its help panel.
constexpr uint32_t kFindDirectoryDialog = 3800;
// The local path field of the drive resource dialog, where the picker starts.
constexpr uint32_t kLocalPathItem = 2912;
constexpr size_t kPathMax = 259;

// Here rather than in a file of its own, so that every program that uses the picker has it.
const pm::HelpPanels kPanels{
    {3800, "Find Directory",
     "Pick the directory that you want to use.\n\n"
     "Choose its drive in the Drive list: the drives of this computer, and the drives that are "
     "redirected to a network directory, which the list shows beside their letter.\n\n"
     "The Directory list shows the path of the directory from the root of the drive, each "
     "directory one step further in, followed by the directories that it holds. Select a line "
     "to pick that directory; double-click it, or press Enter, to show the directories that it "
     "holds.\n\n"
     "Selected Directory shows the directory picked; you may also type a path there. Select OK "
     "to use it, or Cancel to leave without a choice."},
};

}  // namespace

std::optional<std::string> FindDirectory(QWidget* owner, const QString& title, size_t n) {
  std::string initial;
  if (const auto* field = pm::Item<QLineEdit>(owner, kLocalPathItem)) {
    initial = pm::ToPm(field->text()).substr(0, kPathMax);
  }
  if (initial.empty() || initial.back() != '\\') {
    strrtrim(initial);
    initial += '\\';
  }
  pm::DriveFileDialog dialog(owner, {.title = title,
                                     .mode = pm::FileDialogMode::kDirectory,
                                     .initial = initial,
                                     .filter = "*",
                                     .help_panel = kFindDirectoryDialog});
  pm::SetId(&dialog, kFindDirectoryDialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  std::string chosen = dialog.chosen();
  if (chosen.size() > n) chosen.resize(n);
  return chosen;
}

}  // namespace qm::tools
