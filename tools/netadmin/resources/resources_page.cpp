/*
 * Shows the resources of the control directory as a list and runs adding, deleting, editing and
 * the clipboard commands on them. Row n of container_ shows items_[n], so a change to one must be
 * matched in the other. Reload reads everything from disk again, while a command writes the files
 * first and then brings the list in line. Once a command has changed both, it ends with
 * ScheduleServerNotify. The buttons follow the selection through SelectionChanged.
 */
#include "tools/netadmin/resources/resources_page.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/netadmin/app/options_dialogs.h"
#include "tools/netadmin/resources/access_editor.h"
#include "tools/netadmin/resources/add_dialog.h"
#include "tools/netadmin/resources/resource_dialog.h"
#include "tools/netadmin/resources/resource_editor.h"
#include "tools/netadmin/resources/resource_icons.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/resource_list.h"
#include "tools/netadmin/store/resources.h"

namespace qm::netadmin {

namespace {

constexpr uint32_t kContainer = 201;
constexpr uint32_t kAdd = 202;
constexpr uint32_t kDelete = 203;
constexpr uint32_t kModify = 204;
constexpr uint32_t kAccess = 206;

constexpr uint16_t kMsgNoControlDir = 10077;
constexpr uint16_t kMsgReadFailure = 10046;
constexpr uint16_t kMsgWriteFailure = 10051;
constexpr uint16_t kMsgDisplayError = 10055;
constexpr uint16_t kMsgNoSelection = 10056;
constexpr uint16_t kMsgReallyDelete = 10057;
constexpr uint16_t kMsgClipboard = 10092;
constexpr uint16_t kMsgReplace = 10094;

constexpr char kSource[] = "RESCPM.C";
constexpr std::string_view kRoot = ".";

constexpr int kIconNone = 0;
constexpr int kIconSmall = 1;
constexpr int kIconLarge = 2;

const QString& ClipFormat() {
  static const QString format = QString::fromLatin1(kResourceClipFormat);
  return format;
}

// Shows the message and logs what it said.
void Report(QWidget* owner, uint16_t line, uint16_t id, unsigned code) {
  // Msg runs first, as an argument, and what it returns is logged. Callers pass __LINE__, which
  // tells apart the several places that report the same id.
  tools::erLog(kSource, line, 0, tools::Msg(owner, id, code));
}
void Report(QWidget* owner, uint16_t line, uint16_t id) {
  tools::erLog(kSource, line, 0, tools::Msg(owner, id));
}

}  // namespace

bool ClipboardHasResource() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  return data != nullptr && data->hasFormat(ClipFormat());
}

dpResources::dpResources(Admin& admin, uint32_t dialog_id, QWidget* parent)
    : NotebookPage(admin, dialog_id, parent) {
  auto* label = new QLabel(pm::MnemonicText("~Resources:"), this);
  container_ = new QListWidget(this);
  pm::SetId(container_, kContainer);
  label->setBuddy(container_);
  container_->setAccessibleName(tr("Resources"));
  container_->setSelectionMode(QAbstractItemView::SingleSelection);
  container_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  container_->setUniformItemSizes(false);
  container_->setWordWrap(false);
  container_->installEventFilter(this);

  add_ = MakeButton(this, kAdd, "~Add...");
  delete_ = MakeButton(this, kDelete, "D~elete");
  modify_ = MakeButton(this, kModify, "~Modify...");
  access_ = MakeButton(this, kAccess, "A~ccess...");
  connect(add_, &QPushButton::clicked, this, [this] { Add(); });
  connect(delete_, &QPushButton::clicked, this, [this] { Delete(); });
  connect(modify_, &QPushButton::clicked, this, [this] { EditResource(OpenResourceEditor); });
  connect(access_, &QPushButton::clicked, this, [this] { EditResource(OpenAclEditor); });
  connect(container_, &QListWidget::currentRowChanged, this, [this] { SelectionChanged(); });
  connect(container_, &QListWidget::itemActivated, this, [this] {
    // Activating a row bypasses the button, so the button's state is checked here; otherwise the
    // root would open in the editor.
    if (modify_->isEnabled()) EditResource(OpenResourceEditor);
  });

  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {add_, delete_, modify_, access_}) buttons->addWidget(button);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(container_, 1);
  layout->addLayout(buttons);
  if (has_hint_area()) {
    hints_ = MakeHintArea();
    layout->addWidget(hints_);
  }
  SelectionChanged();
}

void dpResources::PageEntered() { Reload(); }

void dpResources::Reload() {
  if (hints_ != nullptr) hints_->setVisible(admin().HintActive());
  FillResourceContainer();
}

bool dpResources::NeedControlDir() {
  if (admin().has_control_dir()) return true;
  tools::Msg(this, kMsgNoControlDir);
  return false;
}

// A row can be current without being selected, for example after Ctrl+click. Only a row that is
// both counts, and -1 means none.
int dpResources::Selected() const {
  const QListWidgetItem* current = container_->currentItem();
  if (current == nullptr || !current->isSelected()) return -1;
  return container_->row(current);
}

int dpResources::SelectedOrComplain() {
  const int index = Selected();
  if (index < 0) Report(this, __LINE__, kMsgNoSelection);
  return index;
}

// The selected row number is used as an index into items_, so items_ must not be shorter than the
// list when this runs.
void dpResources::SelectionChanged() {
  const int index = Selected();
  const bool some = index >= 0;
  // The root can only have its access rights edited.
  const bool editable = some && items_[static_cast<size_t>(index)].name != kRoot;
  delete_->setEnabled(editable);
  modify_->setEnabled(editable);
  access_->setEnabled(some);
  add_->setEnabled(admin().has_control_dir());
}

QString dpResources::RecordText(const ResourceItem& item) const {
  return pm::FromPm(ResourceRecordText(item, icon_size_ == kIconLarge));
}

void dpResources::FillResourceContainer() {
  // The rows go before items_, so a signal sent while clearing cannot lead SelectionChanged past
  // the end of items_.
  container_->clear();
  items_.clear();
  icon_size_ = app::IconSize(app::kResourceIcons);
  switch (icon_size_) {
    case kIconNone:
      container_->setIconSize(QSize(0, 0));
      break;
    case kIconSmall:
      container_->setIconSize(QSize(16, 16));
      break;
    default:
      // Any other setting is stored as large, so later comparisons of icon_size_ see one of the
      // three known values; a setting of 3 becomes 2.
      icon_size_ = kIconLarge;
      container_->setIconSize(QSize(32, 32));
      break;
  }
  if (admin().has_control_dir()) {
    if (Status status = LoadResourceList(admin().control_dir(), items_)) {
      Report(this, __LINE__, kMsgReadFailure, status);
    }
  }
  // The binary search in InsertItem relies on this same order.
  std::stable_sort(items_.begin(), items_.end(), ResourceBefore);
  for (const ResourceItem& item : items_) {
    auto* row = new QListWidgetItem(RecordText(item), container_);
    if (icon_size_ != kIconNone) row->setIcon(ResourceIcon(item.icon_id));
  }
  if (container_->count() > 0) {
    container_->setCurrentRow(0);
    container_->scrollToTop();
  }
  SelectionChanged();
}

// Keeps the order of ResourceBefore: upper_bound puts the item behind those that rank equal to it.
// With items ranking 10, 20 and 30, another 20 goes to row 2. items_ grows before the list does,
// so the signal from setCurrentRow finds its entry.
void dpResources::InsertItem(ResourceItem item) {
  const auto place = std::upper_bound(items_.begin(), items_.end(), item, ResourceBefore);
  // Taken as a number now, because the insert below invalidates place.
  const int row = static_cast<int>(place - items_.begin());
  items_.insert(place, std::move(item));
  const ResourceItem& inserted = items_[static_cast<size_t>(row)];
  auto* entry = new QListWidgetItem(RecordText(inserted));
  if (icon_size_ != kIconNone) entry->setIcon(ResourceIcon(inserted.icon_id));
  container_->insertItem(row, entry);
  if (container_->item(row) != entry) Report(this, __LINE__, kMsgDisplayError);
  container_->setCurrentRow(row);
  SelectionChanged();
}

void dpResources::UpdateRow(int index) {
  const ResourceItem& item = items_[static_cast<size_t>(index)];
  QListWidgetItem* row = container_->item(index);
  row->setText(RecordText(item));
  row->setIcon(icon_size_ != kIconNone ? ResourceIcon(item.icon_id) : QIcon());
}

// Two dialogs fill the same item, and nothing is written until both are accepted. The inner block
// destroys the first dialog before the editor opens. If the files cannot be created, the list
// stays as it was.
void dpResources::Add() {
  if (!NeedControlDir()) return;
  ResourceItem item;
  item.mode = kItemAdding;
  {
    dpAddRscDlgProc add(this, admin(), item);
    if (add.exec() != QDialog::Accepted) return;
  }
  if (!OpenResourceEditor(this, admin(), item)) return;
  if (Status status = CreateResourceFiles(admin().control_dir(), item.name, item.header, false)) {
    Report(this, __LINE__, kMsgWriteFailure, status);
    return;
  }
  item.mode = kItemModifying;
  InsertItem(std::move(item));
  admin().ScheduleServerNotify(true);
}

void dpResources::Delete() {
  if (!NeedControlDir()) return;
  const int index = SelectedOrComplain();
  if (index < 0) return;
  pm::WinAlarm(pm::Alarm::kWarning);
  if (tools::Ask(this, pm::MbButtons::kYesNoHelp, kMsgReallyDelete) != pm::MbAnswer::kYes) return;
  if (DeleteResource(index)) admin().ScheduleServerNotify(true);
}

// Returns true when the record file is gone; status only supplies the code for the message. If the
// record is still there although status reports no error, ERROR_ACCESS_DENIED is shown instead.
bool dpResources::DeleteResource(int index) {
  const ResourceItem& item = items_[static_cast<size_t>(index)];
  const Status status = DeleteResourceFiles(admin().control_dir(), item.name);
  // A resource whose record file stays is still shared: it stays in the list.
  if (ResourceRecordExists(admin().control_dir(), item.name)) {
    Report(this, __LINE__, kMsgWriteFailure, status != NO_ERROR ? status : ERROR_ACCESS_DENIED);
    return false;
  }
  // takeItem hands over ownership of the row, hence the delete. Removing the row can send
  // currentRowChanged while items_ still has the old entry, so SelectionChanged runs again once
  // both match. item refers into items_ and must not be used after the erase.
  delete container_->takeItem(index);
  items_.erase(items_.begin() + index);
  SelectionChanged();
  return true;
}

// Runs the given editor on a copy, so Cancel or a failed write leaves items_ as it was. The name
// in the copy picks the file to write, and the list changes only after the header has been saved.
void dpResources::EditResource(const Editor& editor) {
  if (!NeedControlDir()) return;
  const int index = SelectedOrComplain();
  if (index < 0) return;
  ResourceItem copy = items_[static_cast<size_t>(index)];
  copy.mode = kItemModifying;
  if (!editor(this, admin(), copy)) return;
  const std::string path = BuildResourceRecordPath(admin().control_dir(), copy.name);
  if (Status status = WriteResourceHeader(path, copy.header)) {
    Report(this, __LINE__, kMsgWriteFailure, status);
    return;
  }
  // The item is what the header now says, as a reload would read it.
  ResourceItem edited = MakeResourceItem(copy.name, copy.header);
  edited.mode = kItemModifying;
  items_[static_cast<size_t>(index)] = std::move(edited);
  UpdateRow(index);
  admin().ScheduleServerNotify(true);
}

// Puts the resource on the clipboard both as text and in the page's own format, and returns true
// only if the latter reads back at its full length. Cut waits for that answer before it deletes
// anything.
bool dpResources::CopyResource(int index) {
  const ResourceItem& item = items_[static_cast<size_t>(index)];
  ResourceClip clip;
  clip.control_dir = admin().control_dir();
  clip.name = item.name;
  clip.header = item.header;
  if (item.resource_class == kClassDirectory && item.header.template_count != 0) {
    if (Status status = ReadResourceTemplates(admin().control_dir(), item.name, clip.templates)) {
      Report(this, __LINE__, kMsgClipboard, status);
      return false;
    }
  } else {
    // No templates go into this clip, so its header must not count any.
    clip.header.template_count = 0;
  }
  const ByteVector bytes = EncodeResourceClip(clip);
  auto* data = new QMimeData;
  data->setText(pm::FromPm(ResourceClipText(clip, item.resource_class == kClassDirectory)));
  data->setData(ClipFormat(), QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<qsizetype>(bytes.size())));
  // The clipboard takes ownership of data, so it is not deleted here.
  QApplication::clipboard()->setMimeData(data);
  // The window system may refuse the data; only what the clipboard then holds counts.
  const QMimeData* held = QApplication::clipboard()->mimeData();
  if (held == nullptr || held->data(ClipFormat()).size() != static_cast<qsizetype>(bytes.size())) {
    QApplication::clipboard()->clear();
    Report(this, __LINE__, kMsgClipboard, 0U);
    return false;
  }
  return true;
}

void dpResources::Cut() {
  if (!NeedControlDir()) return;
  const int index = SelectedOrComplain();
  if (index < 0) return;
  // Deleted only once it is safely on the clipboard.
  if (!CopyResource(index)) return;
  if (DeleteResource(index)) admin().ScheduleServerNotify(true);
}

void dpResources::Copy() {
  if (!NeedControlDir()) return;
  const int index = SelectedOrComplain();
  if (index >= 0) (void)CopyResource(index);
}

void dpResources::Paste() {
  if (!NeedControlDir()) return;
  PasteResource();
}

// Decodes the clip, settles on a name, writes the files and then updates the list. clip is what
// gets written and item is what gets listed, so a name chosen through item is copied to clip
// before the write.
void dpResources::PasteResource() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (data == nullptr || !data->hasFormat(ClipFormat())) {
    Report(this, __LINE__, kMsgClipboard, 0U);
    return;
  }
  const QByteArray raw = data->data(ClipFormat());
  Result<ResourceClip> decoded = DecodeResourceClip(
      Bytes(reinterpret_cast<const uint8_t*>(raw.constData()), static_cast<size_t>(raw.size())));
  if (!decoded.ok()) {
    Report(this, __LINE__, kMsgClipboard, decoded.status());
    return;
  }
  ResourceClip clip = std::move(*decoded);
  ResourceItem item = MakeResourceItem(clip.name, clip.header);

  bool replace = false;
  // Skipped when the clip's name is free. Otherwise the name dialog returns until there is a free
  // name or a decision: with A and B taken, changing A to B asks whether to replace B. Yes leaves
  // with replace set, No shows the dialog again, and Cancel gives up with nothing written.
  while (ResourceRecordExists(admin().control_dir(), item.name)) {
    item.mode = kItemModifying;
    {
      dpAddRscDlgProc rename(this, admin(), item);
      if (rename.exec() != QDialog::Accepted) return;
    }
    if (!ResourceRecordExists(admin().control_dir(), item.name)) break;
    pm::WinAlarm(pm::Alarm::kWarning);
    const pm::MbAnswer answer =
        tools::Ask(this, pm::MbButtons::kYesNoCancel, kMsgReplace, item.name.c_str());
    if (answer == pm::MbAnswer::kCancel) return;
    if (answer == pm::MbAnswer::kYes) {
      replace = true;
      break;
    }
  }
  clip.name = item.name;
  if (Status status = PasteResourceFiles(admin().control_dir(), clip, replace)) {
    Report(this, __LINE__, kMsgWriteFailure, status);
    // What the files now hold is what the list shows.
    FillResourceContainer();
    return;
  }
  if (replace) {
    // The replaced resource may still have its row; if it stayed, InsertItem would list the name
    // twice.
    if (const std::optional<size_t> old = FindResourceItem(items_, item.name)) {
      delete container_->takeItem(static_cast<int>(*old));
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*old));
    }
  }
  item.mode = kItemModifying;
  // CopyResource decides by this count whether to read a directory's templates, so it is set to
  // the number just pasted.
  item.header.template_count = static_cast<uint8_t>(clip.templates.size());
  InsertItem(std::move(item));
  admin().ScheduleServerNotify(true);
}

// The first two values follow the Delete button, so both are off for the root and when nothing is
// selected; the third depends on the clipboard alone.
EditItems dpResources::EditMenuState() const {
  const bool deletable = delete_->isEnabled();
  return {deletable, deletable, ClipboardHasResource()};
}

bool dpResources::eventFilter(QObject* watched, QEvent* event) {
  if (watched == container_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only Shift, Ctrl and Alt are kept, so the keypad flag does not stop Insert and Delete on the
    // keypad from matching.
    const Qt::KeyboardModifiers mods =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (mods == Qt::NoModifier && key->key() == Qt::Key_Insert) {
      // click does nothing on a disabled button, so the keys obey the same limits as the buttons.
      add_->click();
      return true;
    }
    if (mods == Qt::NoModifier && key->key() == Qt::Key_Delete) {
      delete_->click();
      return true;
    }
    if (key->key() == Qt::Key_F1) {
      Help();
      return true;
    }
  }
  return NotebookPage::eventFilter(watched, event);
}

QM_NOTEBOOK_PAGE(dpResources);

}  // namespace qm::netadmin
