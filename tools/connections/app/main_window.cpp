/*
 * Runs the tool's frame: it reads the switches and stored settings, does the start-up work, builds
 * the menu and notebook, and carries out commands. Pages are made when first turned to:
 * PageChanged fills the slot of pages_ that has the same index as the row of kPages, and current_
 * points to the page shown. Menu items and their shortcuts reach Command through AddAction. A
 * timer drives the hints through Tick, and ResetNB discards the pages when hints go on or off.
 */
#include "tools/connections/app/main_window.h"

#include <QCloseEvent>
#include <QCursor>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>

#include "platform/pm/hints.h"
#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/positions.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/help_setup.h"
#include "tools/common/tool.h"
#include "tools/connections/app/about.h"
#include "tools/connections/app/help_panels.h"
#include "tools/connections/app/settings.h"
#include "tools/connections/app/startup.h"

namespace qm::connections {
namespace {

constexpr std::string_view kPositionKey = "NB_POS";
constexpr std::string_view kSaveKey = "SAVECNCT";
constexpr std::string_view kRestoreKey = "RESTCNCT";
// The smallest first size of the frame, in characters and lines of its font: room for the
// pages' containers before any is loaded.
constexpr int kFrameColumns = 96;
constexpr int kFrameLines = 30;

// The page of a row whose class no source registered: empty but for its hint field.
class EmptyPage : public ConnectionsPage {
 public:
  EmptyPage(Connections& state, uint32_t dialog_id, QWidget* parent)
      : ConnectionsPage(state, dialog_id, parent) {
    auto* layout = new QVBoxLayout(this);
    // The stretch pushes the hint frame to the bottom of the page.
    layout->addStretch();
    if (has_hint_field()) layout->addWidget(MakeHintFrame());
  }
  void Refresh() override { ShowHintFrame(); }
};

const tools::HelpMenu kHelpMenu{.menu = kMenuHelp,
                                .contents = kMenuHelpContents,
                                .index = kMenuHelpIndex,
                                .general = kMenuGeneralHelp,
                                .keys = kMenuKeysHelp,
                                .using_help = kMenuUsingHelp,
                                .about = kMenuAbout,
                                .general_panel = kGeneralHelpPanel};

}  // namespace

// Takes single-letter switches in either case and ignores everything else. "-m -S" sets minimize
// and restore, but "-ms" is three characters long and sets nothing.
Switches ReadSwitches(int argc, const char* const* argv) {
  Switches switches;
  for (int k = 1; k < argc; ++k) {
    const std::string_view argument = argv[k];
    if (argument.size() != 2 || argument[0] != '-') continue;
    switch (argument[1]) {
      case 'm':
      case 'M':
        switches.minimize = true;
        break;
      case 's':
      case 'S':
        switches.restore = true;
        break;
      case 'p':
      case 'P':
        switches.start_popup = true;
        break;
      case 'c':
      case 'C':
        switches.close_after_restore = true;
        break;
      default:
        break;
    }
  }
  return switches;
}

MainWindow::MainWindow(Connections& state, Switches switches) : state_(state), switches_(switches) {
  pm::SetId(this, kFrameId);
  setWindowTitle(pm::FromPm(tools::Tool().title));
  setWindowIcon(pm::PmIcon("connections"));
  state_.set_frame(this);
  // Needs the window title set above, since the message box title is derived from it.
  state_.set_program_title(pm::ToPm(windowTitle()));
  state_.set_hint_delay(tools::QueryHintDelay());
  state_.set_help(tools::InitHelp());
  if (state_.help() != nullptr) state_.help()->Associate(this);
  // When nothing is stored, saving on exit is off and restoring at start-up is on.
  save_on_exit_ = QuerySetting(kSaveKey, 0) != 0;
  restore_at_startup_ = QuerySetting(kRestoreKey, 1) != 0;
}

MainWindow::~MainWindow() {
  // Stopped first, so that no tick runs while the rest is taken down.
  timer_.stop();
  if (state_.help() != nullptr) state_.help()->Dissociate();
  if (notebook_ != nullptr) (void)SetDeferred(false);
  // The state is held by reference and can outlive the frame, so its pointer must not stay behind.
  state_.set_frame(nullptr);
}

// Works without the notebook. False means that no window should follow: either the workstation did
// not start, in which case the pop-up and the restore are skipped too, or -c was given.
bool MainWindow::StartUp() {
  (void)SetDeferred(false);
  if (!StartConnectionsWorkstation(this)) return false;
  if (switches_.start_popup) StartMsgPop(this);
  // Both are needed: the stored setting and the -s switch.
  if (restore_at_startup_ && switches_.restore) RestoreConnections(state_, this, true);
  return !switches_.close_after_restore;
}

void MainWindow::CreateNotebook() {
  BuildMenu();
  notebook_ = new pm::Notebook(this);
  pm::SetId(notebook_, kNotebookId);
  notebook_->setAccessibleName(tr("Network connections notebook"));
  setCentralWidget(notebook_);
  // Connected before the pages are inserted, so a selection made during insertion is already
  // handled.
  connect(notebook_, &pm::Notebook::PageSelected, this, &MainWindow::PageChanged);
  connect(notebook_, &pm::Notebook::HelpRequested, this, [this] {
    if (current_ != nullptr) current_->Help();
  });
  InsertPages();
  connect(&timer_, &QTimer::timeout, this, &MainWindow::Tick);
  timer_.start(kTickMs);

  TurnToFirstPage();
  const QFontMetrics metrics = fontMetrics();
  // Takes the larger value in each direction. With characters 7 pixels wide and lines of 16, the
  // frame is at least 672 by 480.
  resize(sizeHint().expandedTo(
      QSize(metrics.averageCharWidth() * kFrameColumns, metrics.lineSpacing() * kFrameLines)));
  if (switches_.minimize) {
    showMinimized();
  } else {
    show();
    activateWindow();
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Placed once it is shown, when its frame (and so the part that must stay on the screen) is
  // known.
  if (positioned_) return;
  // Later show events, as after minimising, leave the window where the user put it.
  positioned_ = true;
  pm::RestoreWindowPos(this, kProfileApp, kPositionKey);
}

// Returns nullptr for an id that AddAction has not registered. The callers here use the result
// unchecked, so an item must be added before it is looked up.
QAction* MainWindow::action(uint32_t id) const {
  const auto found = std::find_if(actions_.begin(), actions_.end(),
                                  [id](const QAction* each) { return pm::IdOf(each) == id; });
  return found == actions_.end() ? nullptr : *found;
}

QAction* MainWindow::AddAction(QMenu* menu, uint32_t id, std::string_view text,
                               const QKeySequence& keys) {
  QAction* added = menu->addAction(pm::MnemonicText(text));
  pm::SetId(added, id);
  if (!keys.isEmpty()) added->setShortcut(keys);
  // The id is captured by value, so one handler serves all items.
  connect(added, &QAction::triggered, this, [this, id] { Command(id); });
  actions_.push_back(added);
  return added;
}

void MainWindow::BuildMenu() {
  QMenu* connections = menuBar()->addMenu(pm::MnemonicText("~Connections"));
  pm::SetId(connections, kMenuConnections);
  AddAction(connections, kMenuSave, "~Save Connections", QKeySequence(Qt::CTRL | Qt::Key_S));
  AddAction(connections, kMenuRestore, "~Restore Connections", QKeySequence(Qt::CTRL | Qt::Key_R));
  connections->addSeparator();
  AddAction(connections, kMenuSaveOnExit, "Save Connections on ~Exit")->setCheckable(true);
  AddAction(connections, kMenuRestoreAtStartup, "Restore Connections at System S~tartup")
      ->setCheckable(true);
  // The check marks follow the settings whenever the menu opens.
  connect(connections, &QMenu::aboutToShow, this, [this] {
    action(kMenuSaveOnExit)->setChecked(save_on_exit_);
    action(kMenuRestoreAtStartup)->setChecked(restore_at_startup_);
  });
  action(kMenuSaveOnExit)->setChecked(save_on_exit_);
  action(kMenuRestoreAtStartup)->setChecked(restore_at_startup_);

  QMenu* options = menuBar()->addMenu(pm::MnemonicText("~Options"));
  pm::SetId(options, kMenuOptions);
  AddAction(options, kMenuHints, "~Hints...");
  AddAction(options, kMenuIcons, "~Icons...");

  tools::AddHelpMenu(menuBar(), kHelpMenu,
                     [this](QMenu* menu, uint32_t id, std::string_view text,
                            const QKeySequence& keys) { return AddAction(menu, id, text, keys); });
}

void MainWindow::InsertPages() {
  // Cleared before the tabs are added, so that a selection made meanwhile finds empty slots and
  // loads its page.
  pages_.fill(nullptr);
  current_ = nullptr;
  // Only the tab is added here; the page window follows at the first turn to it. The order of
  // kPages fixes the notebook index.
  for (const PageRow& row : kPages) notebook_->AddPage(pm::TableText(row.tab), QString());
}

void MainWindow::TurnToFirstPage() {
  // The usual case ends in PageChanged through the signal; the direct call below passes -1 because
  // no page is being left.
  notebook_->TurnToPage(0);
  // The notebook says nothing when the page was current already.
  if (current_ == nullptr) PageChanged(-1, 0);
}

void MainWindow::PageChanged(int old, int now) {
  if (now < 0 || static_cast<size_t>(now) >= pages_.size()) return;
  // A page is told that it is being left only if it was loaded, and not when the change arises
  // while another page is still being put in place.
  if (!changing_page_ && old >= 0 && static_cast<size_t>(old) < pages_.size() &&
      pages_[old] != nullptr) {
    pages_[old]->PageLeaving();
  }
  changing_page_ = true;
  if (pages_[now] == nullptr) {
    const PageRow& row = kPages[now];
    // The variant with a hint field has the next higher id. An even id in the table lets
    // ShowDlgHelp lead both variants to the same panel.
    const uint32_t dialog = row.dialog + (state_.HintActive() ? 1 : 0);
    const PageFactory factory = FindPageFactory(row.page);
    ConnectionsPage* page = factory != nullptr ? factory(state_, dialog, notebook_)
                                               : new EmptyPage(state_, dialog, notebook_);
    notebook_->SetPageWindow(now, page);
    pages_[now] = page;
    FitLargestPage();
  }
  current_ = pages_[now];
  changing_page_ = false;
  // The remembered hint belongs to the page that was left.
  hint_.Forget();
  notebook_->setFocus();
  // Done at every turn, not just the first, so a page loaded earlier shows the present state.
  current_->Refresh();
}

void MainWindow::FitLargestPage() {
  // A page larger than any before widens the frame.
  const QSize wanted = sizeHint();
  if (!isMaximized() && !isMinimized() &&
      (width() < wanted.width() || height() < wanted.height())) {
    // Grows but never shrinks: 800 by 600 with 700 by 650 wanted gives 800 by 650.
    resize(size().expandedTo(wanted));
  }
}

void MainWindow::ResetNB() {
  // Dropped before the pages are destroyed, so that the help handler and Tick find nullptr and not
  // a dead page.
  current_ = nullptr;
  // The notebook destroys the loaded pages; they are loaded again, in the other variant, when
  // shown.
  notebook_->Clear();
  InsertPages();
  hint_.Forget();
  TurnToFirstPage();
}

// Any id but kMenuSaveOnExit counts as the restore setting; Command passes just these two. The new
// value is stored at once, as 1 or 0, without waiting for the window to close.
void MainWindow::ToggleSetting(uint32_t id) {
  bool& setting = id == kMenuSaveOnExit ? save_on_exit_ : restore_at_startup_;
  setting = !setting;
  action(id)->setChecked(setting);
  (void)StoreSetting32(id == kMenuSaveOnExit ? kSaveKey : kRestoreKey, setting ? 1 : 0);
}

void MainWindow::Command(uint32_t id) {
  // Help items come through AddAction as well, so they are offered to the shared routine first;
  // what it does not take goes on to the switch.
  if (tools::ShowHelpItem(state_.help(), kHelpMenu, id)) return;
  switch (id) {
    case kMenuSave:
      SaveConnections(state_, this);
      return;
    case kMenuRestore:
      RestoreConnections(state_, this, false);
      if (current_ != nullptr) current_->Refresh();
      return;
    case kMenuSaveOnExit:
    case kMenuRestoreAtStartup:
      ToggleSetting(id);
      return;
    case kMenuHints:
      if (const std::optional<uint16_t> delay =
              tools::RunHintOptions(this, state_.hint_delay(), kHintOptionIds)) {
        const bool was_active = state_.HintActive();
        state_.set_hint_delay(*delay);
        // Only a switch between on and off needs the other page variant. A change from 2 ticks to
        // 4 takes effect at the next Tick, which reads the delay afresh.
        if (was_active != state_.HintActive()) ResetNB();
      }
      return;
    case kMenuIcons:
      // Refreshing the page shown is enough, since the others are refreshed when they are turned
      // to.
      if (tools::RunIconOptions(this, kIconOptionIds) && current_ != nullptr) current_->Refresh();
      return;
    case kMenuAbout:
      RunAbout(this);
      return;
    default:
      return;
  }
}

void MainWindow::Tick() {
  // A tick that arrives while an earlier one is still at work is dropped.
  if (ticking_) return;
  ticking_ = true;
  auto* field = current_ == nullptr ? nullptr : pm::Item<QLabel>(current_, kHintField);
  if (field == nullptr) {
    // With no page, or one without a hint field, the hint logic is still called, with nothing to
    // show.
    hint_.Hint(nullptr, 0, 0, state_.hint_delay());
  } else {
    const uint32_t id = pm::HintIdAt(QCursor::pos());
    hint_.Hint(field, id, hint_.TimeAt(id), state_.hint_delay());
  }
  ticking_ = false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The event is accepted below whatever comes of the save, so a failure does not keep the window
  // open.
  if (save_on_exit_) SaveConnections(state_, this);
  (void)tools::StoreHintDelay(state_.hint_delay());
  pm::SaveWindowPos(this, kProfileApp, kPositionKey);
  event->accept();
}

}  // namespace qm::connections
