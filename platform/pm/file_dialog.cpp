/*
 * Lets the user walk the drives and directories of the os2 file layer and brings back one full
 * name. The directory shown and the filter are the central state: Start derives them from the
 * options, and Fill draws the lists from them. Activating a line or picking a drive goes through
 * ChangeTo, while OK and an activated file go through Accept, which resolves the typed name and
 * either moves the dialog, refuses, or stores the result and closes. Names are kept in the
 * machine's form and pass through FromPm and ToPm only where they meet the controls.
 */
#include "platform/pm/file_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <vector>

#include "base/bytes.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"
#include "platform/os2/remote.h"
#include "platform/pm/alarm.h"
#include "platform/pm/help.h"
#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/message_box.h"
#include "platform/pm/text.h"

namespace qm::pm {
namespace {

constexpr uint32_t kNameField = 258;
constexpr uint32_t kDriveBox = 259;
constexpr uint32_t kDirectoryList = 260;
constexpr uint32_t kFileList = 261;
constexpr uint32_t kFilterField = 262;

// Data kept on each directory line: its depth, and its name as the file layer gave it. Paths are
// built from the stored name, not from the text converted for display.
constexpr int kLevelRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;

// A directory of the machine: its drive and the components below the root.
struct MachineDir {
  char drive = 'C';
  std::vector<std::string> components;

  std::string Text() const {
    // The root is "C:\" and deeper directories are "C:\A\B": the root supplies the first
    // backslash, so one is added only between components.
    std::string text{drive, ':', '\\'};
    for (size_t i = 0; i < components.size(); ++i) {
      if (i != 0) text += '\\';
      text += components[i];
    }
    return text;
  }
  // The text with a trailing backslash, to which a name is appended.
  std::string Prefix() const {
    std::string text = Text();
    // Only the root already ends in a backslash. "C:\" stays as it is and "C:\DOS" becomes
    // "C:\DOS\", so a name can be appended to either.
    if (text.back() != '\\') text += '\\';
    return text;
  }
};

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string::npos; }

char CurrentDriveLetter() {
  uint32_t drive = 0;
  uint32_t map = 0;
  // Drives are numbered from 1, so 3 gives 'A' + 2 = 'C'. A failed query or a number outside 1 to
  // 26 falls back to C.
  if (os2::DosQueryCurrentDisk(&drive, &map) != NO_ERROR || drive == 0 || drive > 26) return 'C';
  return static_cast<char>('A' + drive - 1);
}

// Cuts a path at its backslashes and drops empty parts, so "\A\\B\" gives A and B. When no
// backslash is left, the end is clamped to the text's size, and the next start lies past it and
// ends the loop.
std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\\', start), text.size());
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Applies steps to a path by text alone, without asking the disk. ".." at the root stays at the
// root; from C:\X the steps "A", "..", "B" lead to C:\X\B.
void Walk(std::vector<std::string>& components, const std::vector<std::string>& steps) {
  for (const std::string& step : steps) {
    if (step == ".") continue;
    if (step == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(step);
  }
}

// The current directory of a drive; its root when the drive cannot say.
MachineDir CurrentDirOf(char drive) {
  MachineDir dir{drive, {}};
  // The call wants the drive's number, so the letter must be upper case: 'C' becomes 3.
  Result<std::string> current = os2::DosQueryCurrentDir(static_cast<uint32_t>(drive - 'A' + 1));
  if (current.ok()) dir.components = Split(*current);
  return dir;
}

// A typed name taken against the directory shown: "X:" names a drive, a leading backslash its
// root, anything else is below the directory. UNC paths are not names of this dialog.
std::optional<std::pair<MachineDir, std::string>> Resolve(const MachineDir& shown,
                                                          std::string_view typed) {
  if (typed.starts_with("\\\\")) return std::nullopt;
  MachineDir dir = shown;
  std::string_view rest = typed;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (!std::isalpha(static_cast<unsigned char>(rest[0]))) return std::nullopt;
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    // "D:" without a backslash means the current directory of D, as on a command line; the drive
    // already shown keeps the directory on display instead.
    dir = drive == shown.drive ? shown : CurrentDirOf(drive);
    rest.remove_prefix(2);
  }
  if (rest.starts_with('\\')) dir.components.clear();
  std::vector<std::string> steps = Split(rest);
  std::string last;
  // The last part is split off as a name unless the text ends in a backslash. With C:\A shown,
  // "B\F.TXT" gives C:\A\B and "F.TXT", while "B\" gives C:\A\B and an empty name. Callers take
  // the empty name to mean that only a directory was typed.
  if (!rest.empty() && !rest.ends_with('\\') && !steps.empty()) {
    last = steps.back();
    steps.pop_back();
  }
  Walk(dir.components, steps);
  // These two can only mean directories, so they are walked and no name is left: ".." from C:\A\B
  // gives C:\A.
  if (last == "." || last == "..") {
    Walk(dir.components, {last});
    last.clear();
  }
  return std::make_pair(dir, last);
}

// A path whose status cannot be read counts as no directory, whether it is missing or its drive
// does not answer.
bool IsDirectory(const std::string& path) {
  Result<os2::FileStatus3> status = os2::QueryPathStatus(path);
  return status.ok() && (status->attributes & os2::kAttrDirectory) != 0;
}

// Not the opposite of IsDirectory: both are false when the path's status cannot be read.
bool IsFile(const std::string& path) {
  Result<os2::FileStatus3> status = os2::QueryPathStatus(path);
  return status.ok() && (status->attributes & os2::kAttrDirectory) == 0;
}

// The network path that a redirected drive stands for; empty for the machine's own drives.
std::string RedirectionOf(char drive) {
  Result<os2::FsAttachment> attachment = os2::DosQueryFSAttach(std::string{drive, ':'});
  if (!attachment.ok() || attachment->type != os2::AttachType::kRemoteDrive) return {};
  const ByteVector& data = attachment->attach_data;
  // The path ends at the first zero byte, or at the end of the data when there is none.
  const auto end = std::find(data.begin(), data.end(), uint8_t{0});
  std::string network(data.begin(), end);
  // What a file system keeps for its drive is its own; only a network path means something to
  // the user.
  if (!network.starts_with("\\\\")) network.clear();
  return network;
}

// Names of one kind in a directory, sorted as the user reads them.
std::vector<std::string> List(const MachineDir& dir, std::string_view pattern, bool directories) {
  // Hidden and system entries are not asked for.
  uint32_t attributes = os2::kAttrReadOnly | os2::kAttrArchived;
  if (directories) attributes |= os2::kAttrDirectory;
  Result<std::vector<os2::FoundEntry>> found =
      os2::FindAll(dir.Prefix() + std::string(pattern), attributes);
  std::vector<std::string> names;
  // A failed search looks like an empty directory; callers get no error to report.
  if (!found.ok()) return names;
  for (const os2::FoundEntry& entry : *found) {
    const bool directory = (entry.status.attributes & os2::kAttrDirectory) != 0;
    // The search may return both kinds when directories are asked for, so the attribute decides
    // here. "." and ".." are left out because the list shows the way up as lines of its own.
    if (directory != directories || entry.name == "." || entry.name == "..") continue;
    names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Letters are compared in upper case, so "apple" comes before "Banana", where plain byte order
    // would put the capital first. The casts matter: toupper is undefined for negative char
    // values, which bytes above 127 can be.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::toupper(static_cast<unsigned char>(x)) <
             std::toupper(static_cast<unsigned char>(y));
    });
  });
  return names;
}

// Enter on a list line activates the line and no more: it must not also press the default button.
class EnterStays : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The cast is unchecked, so this filter may be installed on a QListWidget only.
        auto* list = static_cast<QListWidget*>(watched);
        if (QListWidgetItem* item = list->currentItem()) emit list->itemActivated(item);
        // The key is swallowed even when no line is current; otherwise it would travel on to the
        // dialog and press OK. Since the list never sees it, the activation is emitted by hand
        // above.
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

// Indents each line of the directory list by its level.
class LevelDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const int level = index.data(kLevelRole).toInt();
    // Only the left edge moves, by two average characters a level: with characters 7 pixels wide,
    // level 3 starts 42 pixels in.
    option->rect.adjust(level * Indent(*option), 0, 0, 0);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Asks for the extra width that the shift in initStyleOption takes from the text.
    size.rwidth() += index.data(kLevelRole).toInt() * Indent(option);
    return size;
  }

 private:
  static int Indent(const QStyleOptionViewItem& option) {
    return option.fontMetrics.averageCharWidth() * 2;
  }
};

}  // namespace

// The dialog's state and its controls. The control pointers do not own: each control has the
// dialog as its Qt parent or passes to it through the button box.
struct DriveFileDialog::Impl {
  DriveFileDialog* self = nullptr;
  FileDialogOptions options;
  // The directory the lists are drawn from and against which typed names are resolved. After
  // changing it, call Fill, or the controls keep showing the old one.
  MachineDir shown;
  std::string filter;
  // Stays empty until Accept takes a name, just before the dialog closes.
  std::string chosen;
  QLineEdit* name = nullptr;
  QComboBox* drives = nullptr;
  QListWidget* directories = nullptr;
  QListWidget* files = nullptr;
  QLineEdit* filter_field = nullptr;
  QPushButton* ok = nullptr;
  QLabel* directory_label = nullptr;

  bool picking_directory() const { return options.mode == FileDialogMode::kDirectory; }

  // Makes the same controls in both modes and merely hides the file and filter ones when a
  // directory is picked, so the other methods can use the pointers without null checks. Runs once,
  // before Start, which fills the controls.
  void Build() {
    const bool directory_mode = picking_directory();
    name = new QLineEdit(self);
    SetId(name, kNameField);
    name->setMaxLength(259);
    auto* name_label =
        new QLabel(directory_mode ? tr("&Selected Directory:") : tr("File &name:"), self);
    name_label->setBuddy(name);
    name->setAccessibleName(directory_mode ? tr("Selected Directory") : tr("File name"));

    drives = new QComboBox(self);
    SetId(drives, kDriveBox);
    drives->setAccessibleName(tr("Drive"));
    auto* drive_label = new QLabel(tr("&Drive:"), self);
    drive_label->setBuddy(drives);

    directories = new QListWidget(self);
    SetId(directories, kDirectoryList);
    directories->setItemDelegate(new LevelDelegate(directories));
    directories->setAccessibleName(tr("Directory"));
    directories->setUniformItemSizes(true);
    directories->installEventFilter(new EnterStays(directories));
    directory_label = new QLabel(tr("Di&rectory:"), self);
    directory_label->setBuddy(directories);

    files = new QListWidget(self);
    SetId(files, kFileList);
    files->setAccessibleName(tr("File"));
    files->setUniformItemSizes(true);
    files->installEventFilter(new EnterStays(files));
    auto* file_label = new QLabel(tr("&File:"), self);
    file_label->setBuddy(files);

    filter_field = new QLineEdit(self);
    SetId(filter_field, kFilterField);
    filter_field->setAccessibleName(tr("Type of file"));
    auto* filter_label = new QLabel(tr("&Type of file:"), self);
    filter_label->setBuddy(filter_field);

    auto* buttons = new QDialogButtonBox(self);
    ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("ok"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancel"));
    // OK does not close the dialog by itself: Accept may move to a typed directory, set a filter
    // or refuse the name, and the dialog stays open in each case.
    connect(ok, &QPushButton::clicked, self, [this] { Accept(); });
    connect(cancel, &QPushButton::clicked, self, &QDialog::reject);
    if (options.help_panel != 0) {
      QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
      help->setObjectName(QStringLiteral("help"));
      // Push buttons in a dialog become the default when they take the focus; Help must not take
      // over Enter from OK.
      help->setAutoDefault(false);
      connect(help, &QPushButton::clicked, self, [this] { Help(); });
    }
    // F1 is connected even without a Help button; Help then does nothing, as the panel is 0.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), self);
    connect(f1, &QShortcut::activated, self, [this] { Help(); });

    auto* grid = new QGridLayout(self);
    grid->addWidget(name_label, 0, 0, 1, 2);
    grid->addWidget(name, 1, 0, 1, 2);
    grid->addWidget(filter_label, 2, 0);
    grid->addWidget(filter_field, 3, 0);
    // When picking a directory, the drive and directory controls move to the left column. They
    // share its cells with the file and filter controls, which are hidden below and take no room.
    grid->addWidget(drive_label, 2, directory_mode ? 0 : 1);
    grid->addWidget(drives, 3, directory_mode ? 0 : 1);
    grid->addWidget(file_label, 4, 0);
    grid->addWidget(files, 5, 0);
    grid->addWidget(directory_label, 4, directory_mode ? 0 : 1);
    grid->addWidget(directories, 5, directory_mode ? 0 : 1);
    grid->addWidget(buttons, 6, 0, 1, 2);
    grid->setRowStretch(5, 1);
    if (directory_mode) {
      for (QWidget* hidden :
           {static_cast<QWidget*>(file_label), static_cast<QWidget*>(files),
            static_cast<QWidget*>(filter_label), static_cast<QWidget*>(filter_field)}) {
        hidden->hide();
      }
    } else {
      grid->setColumnStretch(0, 1);
      grid->setColumnStretch(1, 1);
    }
    const int character = self->fontMetrics().averageCharWidth();
    const int line = self->fontMetrics().lineSpacing();
    directories->setMinimumSize(character * 24, line * 8);
    files->setMinimumSize(character * 24, line * 8);

    // This signal comes from the user's choice only, not from setCurrentIndex, so Fill can select
    // the drive without starting another change.
    connect(drives, &QComboBox::activated, self, [this](int index) {
      const char drive = drives->itemData(index).toChar().toLatin1();
      // Picking the drive already shown keeps the directory instead of jumping to the drive's
      // current one.
      if (drive != shown.drive) ChangeTo(CurrentDirOf(drive));
    });
    connect(directories, &QListWidget::itemActivated, self,
            [this](QListWidgetItem* item) { ChangeTo(DirOfLine(directories->row(item))); });
    connect(directories, &QListWidget::currentRowChanged, self, [this](int row) {
      // The row is -1 when no line is current, and DirOfLine needs a real one. In the file modes,
      // moving through the directories leaves the typed file name alone.
      if (!picking_directory() || row < 0) return;
      // The line's directory becomes the one picked, as the walk up its levels spells it.
      name->setText(FromPm(DirOfLine(row).Text()));
      ok->setEnabled(true);
    });
    connect(files, &QListWidget::currentItemChanged, self,
            [this](QListWidgetItem* item, QListWidgetItem*) {
              // The item is null when the list loses its current line, as when Fill clears it; the
              // name field then keeps its text.
              if (item != nullptr) name->setText(item->text());
            });
    connect(files, &QListWidget::itemActivated, self, [this](QListWidgetItem* item) {
      // An activated file takes the same path as a typed name followed by OK, with the same
      // checks.
      name->setText(item->text());
      Accept();
    });
    // Sent on Enter and when the field loses the focus. An empty pattern counts as "*", so
    // clearing the field brings back the unfiltered list.
    connect(filter_field, &QLineEdit::editingFinished, self, [this] {
      const std::string typed = ToPm(filter_field->text().trimmed());
      filter = typed.empty() ? "*" : typed;
      Fill();
    });
  }

  // Impl is no QObject; this puts its texts in the dialog's translation context.
  static QString tr(const char* text) { return DriveFileDialog::tr(text); }

  // Fills the drive box once, from Start. Bit 0 of the maps stands for A, so bit 2 is C; a drive
  // is listed when either map has it.
  void FillDrives() {
    drives->clear();
    uint32_t current = 0;
    uint32_t map = 0;
    (void)os2::DosQueryCurrentDisk(&current, &map);
    // Local drives are added to the system's map, so they are listed even if the query above gives
    // nothing.
    map |= os2::LocalDriveMap();
    const uint32_t local = os2::LocalDriveMap();
    for (int bit = 0; bit < 26; ++bit) {
      if ((map & (1U << bit)) == 0) continue;
      const char letter = static_cast<char>('A' + bit);
      QString text = QStringLiteral("%1:").arg(QLatin1Char(letter));
      // A drive that is not local is taken for a redirected one and shown with its network path,
      // if it has one.
      if ((local & (1U << bit)) == 0) {
        const std::string network = RedirectionOf(letter);
        if (!network.empty()) text += QStringLiteral("  ") + FromPm(network);
      }
      // The bare letter goes along as item data, because the text may carry a network path; drives
      // are looked up by letter with findData.
      drives->addItem(PmIcon((local & (1U << bit)) != 0 ? "folder" : "share"), text,
                      QChar::fromLatin1(letter));
    }
  }

  MachineDir DirOfLine(int row) const {
    MachineDir dir{shown.drive, {}};
    const int level = directories->item(row)->data(kLevelRole).toInt();
    // Lines 0 .. n are the shown path's components; below them its subdirectories.
    const int depth = static_cast<int>(shown.components.size());
    const int upto = std::min(level, depth);
    dir.components.assign(shown.components.begin(), shown.components.begin() + upto);
    if (level > depth) {
      dir.components.push_back(directories->item(row)->data(kNameRole).toByteArray().toStdString());
    }
    return dir;
  }

  // Moves the dialog only once the directory has proved readable, so a failed change leaves the
  // lists and the path as they were.
  void ChangeTo(const MachineDir& dir) {
    if (!IsDirectory(dir.Text())) {
      // A drive that cannot be read (a server that is gone) leaves the dialog where it was.
      WinAlarm(Alarm::kError);
      // The box may already show the drive the user picked, so it is set back to the one still on
      // display.
      drives->setCurrentIndex(drives->findData(QChar::fromLatin1(shown.drive)));
      return;
    }
    shown = dir;
    Fill();
  }

  // Redraws drive, directories and files from the shown directory and the filter. It does not
  // check that the directory exists; callers do that first where it matters.
  void Fill() {
    const int drive_row = drives->findData(QChar::fromLatin1(shown.drive));
    // A drive that is not in the box leaves the selection alone.
    if (drive_row >= 0) drives->setCurrentIndex(drive_row);
    // Clearing and refilling would send currentRowChanged, whose handler calls DirOfLine and
    // writes the name field while the list is only half built.
    directories->blockSignals(true);
    directories->clear();
    auto add_line = [this](const QString& text, const std::string& stored, int level,
                           const char* icon) {
      auto* item = new QListWidgetItem(PmIcon(icon), text, directories);
      item->setData(kLevelRole, level);
      item->setData(kNameRole, QByteArray::fromStdString(stored));
    };
    // The root line stores no name; its level 0 means that DirOfLine never asks for one.
    add_line(QStringLiteral("%1:\\").arg(QLatin1Char(shown.drive)), {}, 0, "folder-open");
    for (size_t i = 0; i < shown.components.size(); ++i) {
      add_line(FromPm(shown.components[i]), shown.components[i], static_cast<int>(i + 1),
               "folder-open");
    }
    const int sub_level = static_cast<int>(shown.components.size()) + 1;
    for (const std::string& sub : List(shown, "*", true)) {
      add_line(FromPm(sub), sub, sub_level, "folder");
    }
    // The root is row 0, so the row equal to the number of components is the directory shown: for
    // C:\A\B, row 2 is B.
    directories->setCurrentRow(static_cast<int>(shown.components.size()));
    directories->blockSignals(false);
    directory_label->setToolTip(FromPm(shown.Text()));
    if (picking_directory()) {
      // The signals were blocked, so the row handler did not write the name; it is done here.
      name->setText(FromPm(shown.Text()));
      return;
    }
    files->clear();
    for (const std::string& file : List(shown, filter, false)) {
      files->addItem(FromPm(file));
    }
  }

  // Works out the first directory, filter and name from the options. The drives come first,
  // because Fill selects among them.
  void Start() {
    FillDrives();
    filter = options.filter.empty() ? "*" : options.filter;
    MachineDir start = CurrentDirOf(CurrentDriveLetter());
    std::string start_name;
    // An empty initial name resolves to the current directory with no name left; one that cannot
    // be resolved, such as a UNC path, leaves the current directory too.
    if (auto resolved = Resolve(start, options.initial)) {
      start = resolved->first;
      start_name = resolved->second;
    }
    if (!start_name.empty() && IsDirectory(start.Prefix() + start_name)) {
      start.components.push_back(start_name);
      start_name.clear();
    }
    // A missing directory falls back to the root of its drive; the name is kept.
    if (!IsDirectory(start.Text())) start = MachineDir{start.drive, {}};
    // A pattern in the initial name wins over the filter option: "C:\DOS\*.TXT" opens C:\DOS with
    // the filter "*.TXT" and an empty name.
    if (HasWildcards(start_name)) {
      filter = start_name;
      start_name.clear();
    }
    shown = start;
    filter_field->setText(FromPm(filter));
    Fill();
    // When picking a directory, Fill has already put the path here, and a leftover name would
    // overwrite it.
    if (!picking_directory()) name->setText(FromPm(start_name));
    name->selectAll();
    name->setFocus();
  }

  // Tells the user why a name was not taken; the dialog stays open with the typed text unchanged,
  // to be corrected.
  void Refuse(const QString& text) {
    WinAlarm(Alarm::kError);
    (void)WinMessageBox(self, text, self->windowTitle(), 0, MbButtons::kOk, MbIcon::kError);
  }

  // Decides what the typed name means. The order counts: first the directory part must exist, then
  // a bare directory, a pattern and a name that turns out to be a directory each have their turn,
  // and only what remains is taken as a file.
  void Accept() {
    const std::string typed = ToPm(name->text().trimmed());
    if (typed.empty()) {
      WinAlarm(Alarm::kError);
      return;
    }
    const auto resolved = Resolve(shown, typed);
    if (!resolved) {
      Refuse(tr("Type a name on one of the drives listed."));
      return;
    }
    const auto& [dir, last] = *resolved;
    // Checked in each mode, so a name to save under also needs an existing directory.
    if (!IsDirectory(dir.Text())) {
      Refuse(tr("The directory %1 does not exist.").arg(FromPm(dir.Text())));
      return;
    }
    if (picking_directory()) {
      MachineDir picked = dir;
      if (!last.empty()) {
        if (!IsDirectory(dir.Prefix() + last)) {
          Refuse(tr("The directory %1 does not exist.").arg(FromPm(dir.Prefix() + last)));
          return;
        }
        picked.components.push_back(last);
      }
      // Prefix supplies the trailing backslash promised for directories: C:\DOS is returned as
      // "C:\DOS\".
      chosen = picked.Prefix();
      self->accept();
      return;
    }
    // Only a directory was typed, such as "..\" or "D:", so the dialog goes there instead of
    // closing.
    if (last.empty()) {
      ChangeTo(dir);
      name->clear();
      return;
    }
    // A pattern names no single file: "B\*.TXT" shows directory B with that filter. The directory
    // was checked above, so it is set without ChangeTo.
    if (HasWildcards(last)) {
      filter = last;
      filter_field->setText(FromPm(filter));
      shown = dir;
      Fill();
      name->clear();
      return;
    }
    const std::string full = dir.Prefix() + last;
    // Must come before the file is accepted: in save mode, "DOS" would otherwise be returned as a
    // file name although it is a directory.
    if (IsDirectory(full)) {
      MachineDir inner = dir;
      inner.components.push_back(last);
      ChangeTo(inner);
      name->clear();
      return;
    }
    // Only opening needs an existing file; saving takes the name whether it exists or not.
    if (options.mode == FileDialogMode::kOpen && !IsFile(full)) {
      Refuse(tr("The file %1 does not exist.").arg(FromPm(full)));
      return;
    }
    chosen = full;
    self->accept();
  }

  void Help() {
    if (options.help_panel != 0) ShowHelpPanel(self, options.help_panel);
  }
};

DriveFileDialog::DriveFileDialog(QWidget* owner, FileDialogOptions options)
    : QDialog(owner), impl_(std::make_unique<Impl>()) {
  // Build uses the dialog pointer and the options, and Start uses the controls that Build makes,
  // so this order must stay.
  impl_->self = this;
  impl_->options = std::move(options);
  setWindowTitle(impl_->options.title);
  impl_->Build();
  impl_->Start();
}

// Defined here, where Impl is complete; the unique_ptr cannot delete it from the header.
DriveFileDialog::~DriveFileDialog() = default;

std::string DriveFileDialog::chosen() const { return impl_->chosen; }

std::optional<std::string> PickFile(QWidget* owner, FileDialogOptions options) {
  DriveFileDialog dialog(owner, std::move(options));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Returned by value, so the name outlives the dialog on the stack.
  return dialog.chosen();
}

}  // namespace qm::pm
