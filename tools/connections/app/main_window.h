#pragma once

#include <QAction>
#include <QMainWindow>
#include <QTimer>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/pm/notebook.h"
#include "tools/common/options_dialogs.h"
#include "tools/connections/app/connections.h"
#include "tools/connections/app/page.h"

// The connections tool's frame: the start-up work, the notebook of the Drives, Printers and
// Computers pages, the menu, and the timer that drives the hint line.
namespace qm::connections {

constexpr uint32_t kFrameId = 100;
constexpr uint32_t kNotebookId = 110;

enum MenuId : uint32_t {
  kMenuConnections = 200,
  kMenuSave = 202,
  kMenuRestore = 204,
  kMenuSaveOnExit = 205,
  kMenuRestoreAtStartup = 206,
  kMenuOptions = 208,
  kMenuHints = 212,
  kMenuIcons = 214,
  kMenuHelp = 216,
  kMenuHelpContents = 217,
  kMenuHelpIndex = 218,
  kMenuGeneralHelp = 220,
  kMenuKeysHelp = 222,
  kMenuUsingHelp = 224,
  kMenuAbout = 226,
};

// The ids of the Options dialogs.
constexpr tools::HintOptionIds kHintOptionIds{
    .dialog = 1400, .enable = 1410, .delay = 1414, .delay_label = 1412};
constexpr tools::IconOptionIds kIconOptionIds{
    .dialog = 1300,
    .first_radio = 1310,
    .containers = {"~Drives", "~Printers", "~Computers"},
    .defaults = kDefaultIconSizes,
};

// The command-line switches, each compared without regard to case; others are ignored.
struct Switches {
  bool minimize = false;             // -m
  bool restore = false;              // -s: restore the saved connections now
  bool start_popup = false;          // -p: start the message pop-up program
  bool close_after_restore = false;  // -c: the start-up work only, no window
};
Switches ReadSwitches(int argc, const char* const* argv);

// One row of the notebook: the page class by name, its tab text and its dialog without hints
// (the one with hints is the next id).
struct PageRow {
  const char* page;
  uint16_t tab;
  uint32_t dialog;
};
constexpr std::array<PageRow, 3> kPages = {{
    {"dpDrives", 8000, 400},
    {"dpPrinters", 8001, 402},
    {"dpServers", 8002, 500},
}};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow(Connections& state, Switches switches);
  ~MainWindow() override;

  // The work before the notebook: the deferred-login bit, the workstation, the pop-up program
  // and the restore of saved connections. False when the program is to end without a window
  // (-c, or the workstation does not run).
  bool StartUp();
  // The notebook, its three pages and the timer; then the first page, the stored position and
  // the size. Shows the frame (minimised with -m).
  void CreateNotebook();

  pm::Notebook* notebook() const { return notebook_; }
  // The page shown; nullptr before the first.
  ConnectionsPage* current_page() const { return current_; }
  QAction* action(uint32_t id) const;
  bool save_on_exit() const { return save_on_exit_; }
  bool restore_at_startup() const { return restore_at_startup_; }
  // Rebuilds the notebook in the other variant after hints were switched on or off.
  void ResetNB();
  // One tick of the 250 ms timer (public for tests, which drive it themselves).
  void Tick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildMenu();
  QAction* AddAction(QMenu* menu, uint32_t id, std::string_view text,
                     const QKeySequence& keys = {});
  void InsertPages();
  void TurnToFirstPage();
  void PageChanged(int old, int now);
  void FitLargestPage();
  void Command(uint32_t id);
  void ToggleSetting(uint32_t id);

  Connections& state_;
  Switches switches_;
  pm::Notebook* notebook_ = nullptr;
  std::array<ConnectionsPage*, kPages.size()> pages_{};
  ConnectionsPage* current_ = nullptr;
  std::vector<QAction*> actions_;
  QTimer timer_;
  tools::HintLine hint_;
  bool save_on_exit_ = false;
  bool restore_at_startup_ = true;
  bool ticking_ = false;
  bool changing_page_ = false;
  bool positioned_ = false;
};

}  // namespace qm::connections
