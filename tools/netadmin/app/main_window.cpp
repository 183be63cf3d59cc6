#include "tools/netadmin/app/main_window.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

#include "platform/pm/hints.h"
#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/positions.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/help_setup.h"
#include "tools/common/msg.h"
#include "tools/netadmin/app/ctrl_dir_dialog.h"
#include "tools/netadmin/app/ctrl_dir_password.h"
#include "tools/netadmin/app/dialog_parts.h"
#include "tools/netadmin/app/help_panels.h"
#include "tools/netadmin/app/net_paths.h"
#include "tools/netadmin/app/options_dialogs.h"
#include "tools/netadmin/files/commands.h"
#include "tools/netadmin/store/ctrl_dir_password.h"

namespace qm::netadmin {

using namespace app;

namespace {

constexpr std::string_view kProfileApp = "PMADMIN";
constexpr std::string_view kPositionKey = "NB_POS";
constexpr int kPasswordTries = 3;
// The smallest first size of the frame, in characters and lines of its font.
constexpr int kFrameColumns = 96;
constexpr int kFrameLines = 30;

constexpr uint16_t kSelectFirst = 9980;
constexpr uint16_t kNeedsControlDir = 10077;

// The page of a row whose class no source registered: it stays empty but for its hint area.
class EmptyPage : public NotebookPage {
 public:
  EmptyPage(Admin& admin, uint32_t dialog_id, QWidget* parent)
      : NotebookPage(admin, dialog_id, parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    if (has_hint_area()) layout->addWidget(MakeHintArea());
  }
};

const tools::HelpMenu kHelpMenu{.menu = kMenuHelp,
                                .contents = kMenuHelpContents,
                                .index = kMenuHelpIndex,
                                .general = kMenuGeneralHelp,
                                .keys = kMenuKeysHelp,
                                .using_help = kMenuUsingHelp,
                                .about = kMenuAbout,
                                .general_panel = kGeneralHelpPanel,
                                .about_text = "~About Net Manager"};

}  // namespace

MainWindow::MainWindow(Admin& admin, std::string control_dir)
    : admin_(admin), notebook_(new pm::Notebook(this)) {
  admin_.set_frame(this);
  admin_.set_hint_delay(tools::QueryHintDelay());
  admin_.set_help(tools::InitHelp());
  if (admin_.help() != nullptr) admin_.help()->Associate(this);
  setWindowIcon(pm::PmIcon("control-directory"));
  BuildMenu();

  if (std::optional<std::string> share = AppendCtrlDirName(control_dir)) control_dir = *share;
  const bool opened =
      !control_dir.empty() &&
      (!IsCtrlDirProtected(control_dir) || AskCtrlDirPassword(this, control_dir, kPasswordTries)) &&
      [&] {
        const OpenStatus status = SelectAndUpdate(admin_, this, control_dir);
        return status == OpenStatus::kOpened || status == OpenStatus::kOlderVersion;
      }();
  if (!opened) admin_.ClearSelection();

  pm::SetId(notebook_, kNotebookId);
  notebook_->setAccessibleName(tr("Control directory notebook"));
  setCentralWidget(notebook_);
  connect(notebook_, &pm::Notebook::PageSelected, this, &MainWindow::PageChanged);
  connect(notebook_, &pm::Notebook::HelpRequested, this, [this] {
    if (current_ != nullptr) current_->Help();
  });
  connect(&admin_, &Admin::ControlDirectoryChanged, this, &MainWindow::UpdateNotebookState);
  BuildNotebook();
  UpdateNotebookState();

  connect(&timer_, &QTimer::timeout, this, &MainWindow::Tick);
  timer_.start(kTickMs);
  // Room for the pages of the configuration, whichever is loaded first.
  const QFontMetrics metrics = fontMetrics();
  resize(sizeHint().expandedTo(
      QSize(metrics.averageCharWidth() * kFrameColumns, metrics.lineSpacing() * kFrameLines)));
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Placed once it is shown, when its frame (and so the part that must stay on the screen) is
  // known.
  if (positioned_) return;
  positioned_ = true;
  pm::RestoreWindowPos(this, kProfileApp, kPositionKey);
}

MainWindow::~MainWindow() {
  timer_.stop();
  admin_.CloseControlDirectory();
  admin_.FlushServerNotify();
  if (admin_.help() != nullptr) admin_.help()->Dissociate();
  admin_.set_frame(nullptr);
}

QAction* MainWindow::action(uint32_t id) const {
  for (QAction* action : actions_) {
    if (pm::IdOf(action) == id) return action;
  }
  return nullptr;
}

QAction* MainWindow::AddAction(QMenu* menu, uint32_t id, std::string_view text,
                               const QKeySequence& keys) {
  QAction* action = menu->addAction(pm::MnemonicText(text));
  pm::SetId(action, id);
  if (!keys.isEmpty()) action->setShortcut(keys);
  connect(action, &QAction::triggered, this, [this, id] { Command(id); });
  actions_.push_back(action);
  return action;
}

void MainWindow::BuildMenu() {
  QMenu* file = menuBar()->addMenu(pm::MnemonicText("~File"));
  pm::SetId(file, kMenuFile);
  AddAction(file, kMenuSelect, "~Select Control Directory...");
  AddAction(file, kMenuNew, "~New...");
  AddAction(file, kMenuDelete, "~Delete...");
  file->addSeparator();
  AddAction(file, kMenuBackup, "~Backup...");
  AddAction(file, kMenuRestore, "~Restore...");
  file->addSeparator();
  AddAction(file, kMenuImport, "~Import Accounts/Groups...");
  AddAction(file, kMenuExport, "~Export...");

  QMenu* edit = menuBar()->addMenu(pm::MnemonicText("~Edit"));
  pm::SetId(edit, kMenuEdit);
  AddAction(edit, kMenuCut, "Cu~t", QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  AddAction(edit, kMenuCopy, "~Copy", QKeySequence(Qt::CTRL | Qt::Key_Insert));
  AddAction(edit, kMenuPaste, "~Paste", QKeySequence(Qt::SHIFT | Qt::Key_Insert));
  edit->addSeparator();
  AddAction(edit, kMenuUndo, "~Undo", QKeySequence(Qt::ALT | Qt::Key_Backspace));
  connect(edit, &QMenu::aboutToShow, this, &MainWindow::UpdateEditItems);

  QMenu* options = menuBar()->addMenu(pm::MnemonicText("~Options"));
  pm::SetId(options, kMenuOptions);
  AddAction(options, kMenuHints, "~Hints Box...");
  AddAction(options, kMenuIcons, "~Icons...");
  QMenu* mode = options->addMenu(pm::MnemonicText("~Edit Mode"));
  pm::SetId(mode, kMenuEditMode);
  auto* modes = new QActionGroup(this);
  const struct {
    uint32_t id;
    const char* text;
    EditMode mode;
  } kModes[] = {{kMenuOs2Server, "~OS/2 Server", EditMode::kOs2Server},
                {kMenuDosServer, "~DOS Server", EditMode::kDosServer},
                {kMenuKeystrandServer, "~Keystrand Server", EditMode::kKeystrandServer}};
  for (const auto& entry : kModes) {
    QAction* action = AddAction(mode, entry.id, entry.text);
    action->setCheckable(true);
    action->setChecked(entry.mode == admin_.edit_mode());
    modes->addAction(action);
  }

  tools::AddHelpMenu(menuBar(), kHelpMenu,
                     [this](QMenu* menu, uint32_t id, std::string_view text,
                            const QKeySequence& keys) { return AddAction(menu, id, text, keys); });
}

void MainWindow::BuildNotebook() {
  table_ = PageTable(admin_.edit_mode());
  pages_.assign(table_.size(), nullptr);
  current_ = nullptr;
  current_row_ = nullptr;
  for (const PageRow& row : table_) {
    const QString tab = row.tab == 0 ? QString() : pm::FromPm(pm::LoadString(row.tab).value_or(""));
    notebook_->AddPage(tab, pm::FromPm(pm::LoadString(row.status_line).value_or("")));
  }
  notebook_->TurnToPage(0);
  if (current_ == nullptr && !table_.empty()) PageChanged(-1, 0);
}

void MainWindow::RebuildNotebook() {
  for (NotebookPage* page : pages_) {
    if (page != nullptr) page->ClosePage();
  }
  current_ = nullptr;
  current_row_ = nullptr;
  pages_.clear();
  notebook_->Clear();
  BuildNotebook();
}

void MainWindow::PageChanged(int old, int now) {
  if (now < 0 || static_cast<size_t>(now) >= pages_.size()) return;
  if (old >= 0 && static_cast<size_t>(old) < pages_.size() && pages_[old] != nullptr) {
    pages_[old]->PageLeaving();
  }
  const PageRow& row = table_[now];
  if (pages_[now] == nullptr) {
    const uint32_t dialog = row.dialog + (admin_.HintActive() ? 1 : 0);
    const PageFactory factory = FindPageFactory(row.page);
    NotebookPage* page = factory != nullptr ? factory(admin_, dialog, notebook_)
                                            : new EmptyPage(admin_, dialog, notebook_);
    notebook_->SetPageWindow(now, page);
    pages_[now] = page;
    // A page larger than any before widens the frame.
    const QSize wanted = sizeHint();
    if (!isMaximized() && (width() < wanted.width() || height() < wanted.height())) {
      resize(size().expandedTo(wanted));
    }
  }
  current_ = pages_[now];
  current_row_ = &row;
  hint_line_.Forget();
  UpdateEditItems();
  notebook_->setFocus();
  current_->PageEntered();
}

void MainWindow::UpdateEditItems() {
  const bool selected = admin_.has_control_dir();
  const bool serves = current_ != nullptr && current_row_ != nullptr && current_row_->edit_menu;
  const EditItems items = serves && selected ? current_->EditMenuState() : EditItems{};
  action(kMenuCut)->setEnabled(items.cut);
  action(kMenuCopy)->setEnabled(items.copy);
  action(kMenuPaste)->setEnabled(items.paste);
  action(kMenuUndo)->setEnabled(current_row_ != nullptr && current_row_->undo_menu && selected);
}

void MainWindow::UpdateNotebookState() {
  notebook_->setEnabled(admin_.has_control_dir());
  hint_line_.Forget();
  UpdateEditItems();
}

void MainWindow::SetEditMode(EditMode mode) {
  for (const auto& [id, each] : {std::pair{kMenuOs2Server, EditMode::kOs2Server},
                                 std::pair{kMenuDosServer, EditMode::kDosServer},
                                 std::pair{kMenuKeystrandServer, EditMode::kKeystrandServer}}) {
    action(id)->setChecked(each == mode);
  }
  if (mode == admin_.edit_mode()) return;
  admin_.set_edit_mode(mode);
  RebuildNotebook();
}

void MainWindow::AfterSelection() {
  UpdateNotebookState();
  ReloadCurrentPage();
}

void MainWindow::ReloadCurrentPage() {
  if (current_ != nullptr) current_->Reload();
}

bool MainWindow::NeedsControlDir() {
  if (admin_.has_control_dir()) return false;
  tools::Msg(this, kNeedsControlDir);
  return true;
}

void MainWindow::Command(uint32_t id) {
  if (tools::ShowHelpItem(admin_.help(), kHelpMenu, id)) return;
  switch (id) {
    case kMenuSelect:
    case kMenuNew:
    case kMenuDelete: {
      const uint32_t dialog = id == kMenuSelect ? kSelectCtrlDirDialog
                              : id == kMenuNew  ? kCreateCtrlDirDialog
                                                : kDeleteCtrlDirDialog;
      if (RunCtrlDirDialog(admin_, dialog) == 1) AfterSelection();
      return;
    }
    case kMenuBackup:
      BackupCommand(admin_);
      return;
    case kMenuRestore:
      (void)RestoreCommand(admin_);
      AfterSelection();
      return;
    case kMenuImport:
      if (NeedsControlDir()) return;
      // Also after a partial failure: the account files may have been replaced.
      if (ImportCommand(admin_)) ReloadCurrentPage();
      return;
    case kMenuExport:
      if (NeedsControlDir()) return;
      ExportCommand(admin_);
      return;
    case kMenuCut:
    case kMenuCopy:
    case kMenuPaste:
      if (NeedsControlDir() || current_ == nullptr) return;
      if (id == kMenuCut) current_->Cut();
      if (id == kMenuCopy) current_->Copy();
      if (id == kMenuPaste) current_->Paste();
      return;
    case kMenuUndo:
      if (current_ != nullptr) current_->Undo();
      return;
    case kMenuHints:
      if (const std::optional<uint16_t> delay =
              tools::RunHintOptions(this, admin_.hint_delay(), kHintOptionIds)) {
        const bool was_active = admin_.HintActive();
        admin_.set_hint_delay(*delay);
        // The pages with and without hint area are other dialogs.
        if (was_active != admin_.HintActive()) RebuildNotebook();
      }
      return;
    case kMenuIcons:
      if (tools::RunIconOptions(this, kIconOptionIds)) ReloadCurrentPage();
      return;
    case kMenuOs2Server:
      SetEditMode(EditMode::kOs2Server);
      return;
    case kMenuDosServer:
      SetEditMode(EditMode::kDosServer);
      return;
    case kMenuKeystrandServer:
      SetEditMode(EditMode::kKeystrandServer);
      return;
    case kMenuAbout:
      RunAbout(this);
      return;
    default:
      return;
  }
}

void MainWindow::Tick() {
  if (ticking_) return;
  ticking_ = true;
  admin_.Tick();
  UpdateEditItems();
  const uint32_t id = pm::HintIdAt(QCursor::pos());
  const uint32_t ticks = hint_line_.TimeAt(id);
  auto* field = current_ != nullptr ? pm::Item<QLabel>(current_, kHintTextId) : nullptr;
  if (admin_.has_control_dir()) {
    hint_line_.Hint(field, id, ticks, admin_.hint_delay());
  } else {
    // Without a control directory nothing else can be done: the way to one shows at once.
    hint_line_.Hint(field, kSelectFirst, 0, 0);
  }
  ticking_ = false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  (void)tools::StoreHintDelay(admin_.hint_delay());
  pm::SaveWindowPos(this, kProfileApp, kPositionKey);
  event->accept();
}

}  // namespace qm::netadmin
