#include "tools/utilities/audit/viewer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTextCursor>
#include <array>
#include <cstdio>

#include "base/endian.h"
#include "platform/os2/files.h"
#include "platform/os2/profile.h"
#include "platform/pm/file_dialog.h"
#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/message_box.h"
#include "platform/pm/positions.h"
#include "platform/pm/text.h"
#include "tools/common/ctrl_dir_names.h"
#include "tools/common/error_log.h"
#include "tools/common/help_setup.h"
#include "tools/common/msg.h"
#include "tools/utilities/audit/dialogs.h"
#include "tools/utilities/audit/ids.h"
#include "tools/utilities/audit/trail.h"

namespace qm::audit {
namespace {

constexpr std::string_view kProfileApp = "PMQMAUD";
constexpr std::string_view kPositionKey = "POSITION";
constexpr std::string_view kSizeKey = "SIZE";
constexpr size_t kTitleMax = 323;
constexpr int kFrameColumns = 100;
constexpr int kFrameLines = 30;

// The frame's size as the profile keeps it: cx and cy, signed 32-bit each.
#pragma pack(push, 1)
struct StoredSize {
  LeSigned32 cx;
  LeSigned32 cy;
};
#pragma pack(pop)
static_assert(sizeof(StoredSize) == 8);

std::optional<QSize> QueryFrameSize() {
  Result<ByteVector> stored = os2::PrfQueryProfileData(os2::kUserProfile, kProfileApp, kSizeKey);
  if (!stored.ok()) return std::nullopt;
  ByteReader reader(*stored);
  const auto size = reader.Read<StoredSize>();
  if (!reader.ok() || size.cx <= 0 || size.cy <= 0) return std::nullopt;
  return QSize(size.cx, size.cy);
}

void StoreFrameSize(QSize size) {
  StoredSize stored{};
  stored.cx = size.width();
  stored.cy = size.height();
  (void)os2::PrfWriteProfileData(os2::kUserProfile, kProfileApp, kSizeKey, BytesOf(stored));
}

// The trail's CR LF line ends as the pane's.
QString PaneText(Bytes text) {
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines.push_back(static_cast<char>(text[i]));
  }
  return pm::FromPm(lines);
}

// The pane's text with CR LF line ends again, in the code page of the trail.
std::string FileText(QString text) {
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  std::string lines;
  for (const char c : pm::ToPm(text)) {
    if (c == '\n') lines.push_back('\r');
    lines.push_back(c);
  }
  return lines;
}

const tools::HelpMenu kHelpMenu{.menu = kMenuHelp,
                                .contents = kMenuHelpContents,
                                .index = kMenuHelpIndex,
                                .general = kMenuGeneralHelp,
                                .keys = kMenuKeysHelp,
                                .using_help = kMenuUsingHelp,
                                .about = kMenuAbout,
                                .general_panel = kFrame,
                                .about_text = "~About Audit Viewer",
                                .general_keys = QKeySequence(Qt::Key_F1)};

}  // namespace

const tools::ToolIdentity& AuditViewerIdentity() {
  static const tools::ToolIdentity identity{
      .title = "Quillmesh Audit Viewer",
      .log_file = "audit.log",
      .log_backup = "audit.bak",
      .open_failure = "ERRORLOG.C file open failure.\r\n",
      .profile_app = "PMQMAUD",
      .program = "PMQMAUD.C",
      .help_title = kHelpTitle,
      .help_contents = kHelpTable,
      .help_keys = kKeysPanel,
  };
  return identity;
}

AuditViewer::AuditViewer(std::string control_dir)
    : pane_(new QPlainTextEdit(this)), control_dir_(std::move(control_dir)) {
  pm::SetId(this, kFrame);
  setObjectName(QStringLiteral("QUILLMESH_AUDIT"));
  setWindowIcon(pm::PmIcon("audit"));
  setWindowTitle(pm::TableText(kTitle));
  help_ = tools::InitHelp();
  if (help_ != nullptr) help_->Associate(this);

  pm::SetId(pane_, kPane);
  pane_->setReadOnly(true);
  // Read-only, but the cursor still moves and selects, for Copy and Save as.
  pane_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  pane_->setLineWrapMode(QPlainTextEdit::NoWrap);
  pane_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pane_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pane_->setAccessibleName(tr("Audit trail"));
  setCentralWidget(pane_);
  BuildMenu();
  connect(pane_, &QPlainTextEdit::copyAvailable, this, [this] { UpdateMenu(kMenuEdit); });
  connect(pane_, &QPlainTextEdit::textChanged, this, [this] { UpdateMenu(kMenuFile); });

  const QFontMetrics metrics(tools::DefaultMonospacedFont());
  resize(metrics.averageCharWidth() * kFrameColumns, metrics.lineSpacing() * kFrameLines);
  if (std::optional<QSize> size = QueryFrameSize()) resize(*size);

  const std::array<QPlainTextEdit*, 1> panes{pane_};
  colors_ = tools::LoadPaneStyle(panes, tools::DefaultMonospacedFont());

  const std::optional<std::string> resolved = ResolveControlDir(control_dir_);
  if (resolved && TrailExists(*resolved)) {
    created_ = Load(*resolved);
  } else {
    created_ = RunCtrlDirDialog(this) == 1;
  }
  UpdateMenu(kMenuFile);
  UpdateMenu(kMenuEdit);
  if (created_) SetTitle();
}

AuditViewer::~AuditViewer() {
  if (help_ != nullptr) help_->Dissociate();
}

QAction* AuditViewer::action(uint32_t id) const {
  for (QAction* action : actions_) {
    if (pm::IdOf(action) == id) return action;
  }
  return nullptr;
}

QAction* AuditViewer::AddAction(QMenu* menu, uint32_t id, std::string_view text,
                                const QKeySequence& keys) {
  QAction* action = menu->addAction(pm::MnemonicText(text));
  pm::SetId(action, id);
  if (!keys.isEmpty()) action->setShortcut(keys);
  connect(action, &QAction::triggered, this, [this, id] { Command(id); });
  actions_.push_back(action);
  return action;
}

void AuditViewer::BuildMenu() {
  QMenu* file = menuBar()->addMenu(pm::MnemonicText("~File"));
  pm::SetId(file, kMenuFile);
  AddAction(file, kMenuSelect, "~Select Control Directory...");
  AddAction(file, kMenuClear, "~Clear Audit File...");
  AddAction(file, kMenuSaveAs, "Save ~as...");
  file->addSeparator();
  AddAction(file, kMenuExit, "E~xit", QKeySequence(Qt::Key_F3));
  connect(file, &QMenu::aboutToShow, this, [this] { UpdateMenu(kMenuFile); });

  QMenu* edit = menuBar()->addMenu(pm::MnemonicText("~Edit"));
  pm::SetId(edit, kMenuEdit);
  QAction* copy = AddAction(edit, kMenuCopy, "~Copy", QKeySequence(Qt::CTRL | Qt::Key_Insert));
  copy->setShortcutContext(Qt::WindowShortcut);
  connect(edit, &QMenu::aboutToShow, this, [this] { UpdateMenu(kMenuEdit); });

  QMenu* options = menuBar()->addMenu(pm::MnemonicText("~Options"));
  pm::SetId(options, kMenuOptions);
  AddAction(options, kMenuFont, "~Font...");
  AddAction(options, kMenuColors, "C~olors...");

  tools::AddHelpMenu(menuBar(), kHelpMenu,
                     [this](QMenu* menu, uint32_t id, std::string_view text,
                            const QKeySequence& keys) { return AddAction(menu, id, text, keys); });
}

void AuditViewer::UpdateMenu(uint32_t menu) {
  if (menu == kMenuFile) {
    if (QAction* clear = action(kMenuClear)) {
      clear->setEnabled(!control_dir_.empty() && TrailExists(control_dir_));
    }
    if (QAction* save = action(kMenuSaveAs)) save->setEnabled(!pane_->document()->isEmpty());
  } else if (menu == kMenuEdit) {
    if (QAction* copy = action(kMenuCopy)) copy->setEnabled(pane_->textCursor().hasSelection());
  }
}

void AuditViewer::SetTitle() {
  std::string title = pm::ToPm(pm::TableText(kTitle));
  title += " - ";
  title += tools::MapCtrlDirSharePath(control_dir_);
  if (title.size() > kTitleMax) title.resize(kTitleMax);
  setWindowTitle(pm::FromPm(title));
}

bool AuditViewer::Load(std::string_view typed) {
  pane_->setUpdatesEnabled(false);
  pane_->clear();
  pane_->setUpdatesEnabled(true);
  const std::optional<std::string> resolved = ResolveControlDir(typed);
  if (!resolved) {
    tools::Msg(this, kMsgInvalidCtrlDir);
    return false;
  }
  TrailFailure failure{TrailStep::kOpen, NO_ERROR};
  Result<ByteVector> text = ReadTrail(*resolved, &failure);
  if (!text.ok()) {
    const auto code = static_cast<uint16_t>(failure.status);
    switch (failure.step) {
      case TrailStep::kOpen:
        tools::erLog(tools::Tool().program, __LINE__, code, tools::Msg(nullptr, kMsgNoTrail));
        tools::Msg(this, kMsgNoTrail);
        break;
      case TrailStep::kMemory:
        tools::Msg(this, kMsgNoMemory);
        break;
      case TrailStep::kSize:
      case TrailStep::kRead:
        tools::Msg(this, kMsgReadError, static_cast<unsigned>(failure.status));
        break;
    }
    return false;
  }
  pane_->setUpdatesEnabled(false);
  pane_->setPlainText(PaneText(*text));
  pane_->moveCursor(QTextCursor::Start);
  pane_->setUpdatesEnabled(true);
  control_dir_ = *resolved;
  SetTitle();
  UpdateMenu(kMenuFile);
  return true;
}

void AuditViewer::Command(uint32_t id) {
  if (tools::ShowHelpItem(help_.get(), kHelpMenu, id)) return;
  const std::array<QPlainTextEdit*, 1> panes{pane_};
  switch (id) {
    case kMenuSelect:
      (void)RunCtrlDirDialog(this);
      break;
    case kMenuClear:
      ClearTrailFile();
      break;
    case kMenuSaveAs:
      if (!pane_->document()->isEmpty()) SaveAs();
      break;
    case kMenuExit:
      close();
      break;
    case kMenuCopy:
      if (pane_->textCursor().hasSelection()) pane_->copy();
      break;
    case kMenuFont:
      (void)tools::RunFontDialog(this, panes, true, kFontPanel);
      break;
    case kMenuColors:
      (void)tools::RunColorDialog(this, panes, colors_);
      break;
    case kMenuAbout:
      RunAbout(this);
      break;
    default:
      break;
  }
}

void AuditViewer::ShowHelp(uint32_t id) {
  if (help_ != nullptr) help_->DisplayPanel(id);
}

void AuditViewer::ClearTrailFile() {
  if (control_dir_.empty() || ClearTrail(control_dir_) != NO_ERROR) {
    tools::Msg(this, kMsgClearFailed);
  } else {
    tools::Msg(this, kMsgCleared);
    pane_->clear();
  }
  UpdateMenu(kMenuFile);
}

std::string AuditViewer::TextToSave() const {
  const QTextCursor cursor = pane_->textCursor();
  if (cursor.hasSelection() && cursor.anchor() < cursor.position()) {
    return FileText(cursor.selectedText());
  }
  return FileText(pane_->toPlainText());
}

void AuditViewer::SaveAs() {
  uint32_t disk = 0;
  uint32_t map = 0;
  char drive = 'C';
  if (os2::DosQueryCurrentDisk(&disk, &map) == NO_ERROR && disk >= 1 && disk <= 26) {
    drive = static_cast<char>('A' + disk - 1);
  }
  std::array<char, 8> start{};
  std::snprintf(start.data(), start.size(), "%c:", drive);
  const std::string initial = std::string(start.data()) + "\\*.*";
  for (;;) {
    pm::DriveFileDialog dialog(this, {.title = tr("Save as"),
                                      .mode = pm::FileDialogMode::kSaveAs,
                                      .initial = initial,
                                      .filter = "*.*",
                                      .help_panel = kSaveAsPanel});
    pm::SetId(&dialog, kSaveAsPanel);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string path = dialog.chosen();
    if (os2::QueryPathStatus(path).ok()) {
      const pm::MbAnswer answer = tools::Ask(this, pm::MbButtons::kYesNo, kMsgOverwrite);
      if (answer == pm::MbAnswer::kNo) continue;
      if (answer != pm::MbAnswer::kYes) return;
    }
    const std::string text = TextToSave();
    if (text.empty()) return;
    SaveStep failed = SaveStep::kOpen;
    const Status status = WriteTextFile(path, AsBytes(text), &failed);
    if (status == NO_ERROR) {
      tools::Msg(this, kMsgWritten);
      return;
    }
    if (failed == SaveStep::kOpen) {
      tools::Msg(this, kMsgOpenFailed);
      continue;
    }
    const auto code = static_cast<unsigned>(status);
    tools::erLog(tools::Tool().program, __LINE__, static_cast<uint16_t>(code),
                 tools::Msg(nullptr, kMsgWriteError, code));
    tools::Msg(this, kMsgWriteError, code);
    return;
  }
}

void AuditViewer::focusInEvent(QFocusEvent* event) {
  QMainWindow::focusInEvent(event);
  pane_->setFocus();
}

void AuditViewer::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (positioned_) return;
  positioned_ = true;
  pm::RestoreWindowPos(this, kProfileApp, kPositionKey);
  activateWindow();
  pane_->setFocus();
}

void AuditViewer::closeEvent(QCloseEvent* event) {
  (void)tools::SavePaneStyle(pane_, colors_);
  pm::SaveWindowPos(this, kProfileApp, kPositionKey);
  const bool restored = !(isMinimized() || isMaximized() || isFullScreen());
  StoreFrameSize(restored ? size() : normalGeometry().size());
  event->accept();
}

}  // namespace qm::audit
