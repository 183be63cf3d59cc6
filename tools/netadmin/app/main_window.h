#pragma once

#include <QAction>
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/pm/notebook.h"
#include "tools/common/options_dialogs.h"
#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/app/page.h"
#include "tools/netadmin/app/page_tables.h"

// The network manager's frame: its menu, the notebook of the selected control directory's pages,
// the hint line and the timer that drives the hints and the server notification.
namespace qm::netadmin {

// The notebook's id.
constexpr uint32_t kNotebookId = 10;
// The hint text of a page with a hint area.
constexpr uint32_t kHintTextId = 9982;

// Menu ids: the letters of the menu table.
enum MenuId : uint32_t {
  kMenuFile = 'A',
  kMenuImport = 'B',
  kMenuExport = 'C',
  kMenuSelect = 'D',
  kMenuNew = 'E',
  kMenuDelete = 'F',
  kMenuBackup = 'G',
  kMenuRestore = 'H',
  kMenuEdit = 'I',
  kMenuCut = 'J',
  kMenuCopy = 'K',
  kMenuPaste = 'L',
  kMenuUndo = 'M',
  kMenuOptions = 'N',
  kMenuHints = 'O',
  kMenuIcons = 'R',
  kMenuEditMode = 'S',
  kMenuOs2Server = 'T',
  kMenuDosServer = 'U',
  kMenuKeystrandServer = 'V',
  kMenuHelp = 'W',
  kMenuHelpIndex = 'X',
  kMenuGeneralHelp = 'Y',
  kMenuKeysHelp = 'Z',
  kMenuUsingHelp = '[',
  kMenuAbout = '\\',
  kMenuHelpContents = ']',
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Opens `control_dir` when it is not empty (asking for its password when it has one).
  MainWindow(Admin& admin, std::string control_dir);
  ~MainWindow() override;

  pm::Notebook* notebook() const { return notebook_; }
  // The current page's window; nullptr before the first page change.
  NotebookPage* current_page() const { return current_; }
  QAction* action(uint32_t id) const;
  // One tick of the 250 ms timer (public for tests, which drive it themselves).
  void Tick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildMenu();
  QAction* AddAction(QMenu* menu, uint32_t id, std::string_view text,
                     const QKeySequence& keys = {});
  // Inserts the rows of the current table and turns to the first page.
  void BuildNotebook();
  void RebuildNotebook();
  void PageChanged(int old, int now);
  void UpdateEditItems();
  void UpdateNotebookState();
  void SetEditMode(EditMode mode);
  // After a control-directory dialog or a restore: the notebook follows the selection and the
  // current page reloads.
  void AfterSelection();
  void ReloadCurrentPage();
  bool NeedsControlDir();
  void Command(uint32_t id);

  Admin& admin_;
  pm::Notebook* notebook_;
  std::span<const app::PageRow> table_;
  std::vector<NotebookPage*> pages_;  // by notebook index; nullptr until loaded
  NotebookPage* current_ = nullptr;
  const app::PageRow* current_row_ = nullptr;
  std::vector<QAction*> actions_;
  QTimer timer_;
  bool ticking_ = false;
  tools::HintLine hint_line_;
  bool positioned_ = false;
};

}  // namespace qm::netadmin
