#include "tools/netadmin/accounts/groups_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/pm/icons.h"
#include "platform/pm/text.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/netadmin/accounts/clipboard.h"
#include "tools/netadmin/accounts/group_dialogs.h"
#include "tools/netadmin/accounts/ui_kit.h"
#include "tools/netadmin/app/options_dialogs.h"
#include "tools/netadmin/store/group_names.h"

namespace qm::netadmin {
namespace {

constexpr char kLogSource[] = "GRPPM.C";

constexpr uint32_t kContainer = 310, kAddButton = 312, kDetailsButton = 314;
constexpr uint32_t kDeleteButton = 316, kModifyButton = 318, kMembersButton = 320;
constexpr uint16_t kMsgGroupRead = 10034, kMsgGroupWrite = 10035, kMsgSelection = 10037;
constexpr uint16_t kMsgAliasWrite = 10039, kMsgTableFull = 10043, kMsgDeleteGroup = 10045;
constexpr uint16_t kMsgNoControlDir = 10077, kMsgPasteError = 10091, kMsgClipboard = 10092;
constexpr uint16_t kMsgReplaceGroup = 10093;

constexpr int kNameRole = Qt::UserRole;  // the name in code-page bytes

void LogStatus(int line, Status status, const char* text) {
  tools::erLog(kLogSource, static_cast<uint16_t>(line), static_cast<uint16_t>(status), text);
}

}  // namespace

dpGroups::dpGroups(Admin& admin, uint32_t dialog_id, QWidget* parent)
    : NotebookPage(admin, dialog_id, parent), book_(admin, this) {
  list_ = Tagged(new QListWidget(this), kContainer);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setAccessibleName(tr("ACL groups"));
  list_->installEventFilter(this);
  list_->setMinimumHeight(list_->fontMetrics().lineSpacing() * 8);

  auto* add = Tagged(new QPushButton(tr("&Add..."), this), kAddButton);
  delete_ = Tagged(new QPushButton(tr("&Delete"), this), kDeleteButton);
  modify_ = Tagged(new QPushButton(tr("&Modify..."), this), kModifyButton);
  details_ = Tagged(new QPushButton(tr("De&tails..."), this), kDetailsButton);
  members_ = Tagged(new QPushButton(tr("M&embers..."), this), kMembersButton);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {add, delete_, modify_, details_, members_}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  connect(add, &QPushButton::clicked, this, &dpGroups::AddCommand);
  connect(delete_, &QPushButton::clicked, this, &dpGroups::DeleteCommand);
  connect(modify_, &QPushButton::clicked, this, &dpGroups::ModifyCommand);
  connect(details_, &QPushButton::clicked, this, &dpGroups::DetailsCommand);
  connect(members_, &QPushButton::clicked, this, &dpGroups::MembersCommand);
  connect(list_, &QListWidget::currentItemChanged, this, [this] {
    const bool any = list_->currentItem() != nullptr;
    for (QPushButton* button : {modify_, details_, members_, delete_}) button->setEnabled(any);
  });
  connect(list_, &QListWidget::itemDoubleClicked, this, &dpGroups::ModifyCommand);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  if (has_hint_area()) {
    hints_ = MakeHintArea();
    layout->addWidget(hints_);
  }
  Fill();
}

void dpGroups::PageEntered() { Reload(); }

void dpGroups::Reload() {
  if (hints_ != nullptr) hints_->setVisible(admin().HintActive());
  Fill();
}

void dpGroups::Fill(const std::string& select) {
  list_->clear();
  table_.fill(AclGroupRecord{});
  const int16_t size = app::IconSize(app::kGroupIcons);
  if (size >= 2) {
    list_->setViewMode(QListView::IconMode);
    list_->setIconSize(QSize(32, 32));
    list_->setResizeMode(QListView::Adjust);
    list_->setMovement(QListView::Static);
    list_->setWordWrap(true);
    list_->setGridSize(
        QSize(fontMetrics().averageCharWidth() * 18, 32 + fontMetrics().height() * 2 + 8));
  } else {
    list_->setViewMode(QListView::ListMode);
    list_->setIconSize(QSize(16, 16));
    list_->setGridSize(QSize());
  }
  if (!admin().has_control_dir()) return;
  // The account list is read again with the groups, so that membership always acts on the
  // accounts of this control directory.
  book_.Load();
  if (Status status = LoadAclGroups(admin().control_dir(), table_);
      status && status != kGroupTableFull) {
    LogStatus(__LINE__, status, "Group file read failure");
    tools::Msg(this, kMsgGroupRead, static_cast<unsigned>(status));
    return;
  }
  std::vector<std::string> names;
  for (const AclGroupRecord& group : table_) {
    if (!group.IsFree()) names.emplace_back(group.name.view());
  }
  std::sort(names.begin(), names.end());
  const QIcon icon = pm::PmIcon("group");
  for (const std::string& name : names) {
    auto* item = new QListWidgetItem(pm::FromPm(name), list_);
    item->setData(kNameRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    if (size != 0) item->setIcon(icon);
  }
  QListWidgetItem* current = list_->count() > 0 ? list_->item(0) : nullptr;
  for (int i = 0; !select.empty() && i < list_->count(); ++i) {
    if (list_->item(i)->data(kNameRole).toByteArray().toStdString() == select) {
      current = list_->item(i);
    }
  }
  list_->setCurrentItem(current);
  if (current != nullptr) list_->scrollToItem(current);
  const bool any = current != nullptr;
  for (QPushButton* button : {modify_, details_, members_, delete_}) button->setEnabled(any);
}

bool dpGroups::NeedControlDir() {
  if (admin().has_control_dir()) return true;
  tools::Msg(this, kMsgNoControlDir);
  return false;
}

std::optional<size_t> dpGroups::FindGroup(std::string_view name) const {
  for (size_t i = 0; i < table_.size(); ++i) {
    if (!table_[i].IsFree() && table_[i].name.view() == name) return i;
  }
  return std::nullopt;
}

std::optional<size_t> dpGroups::SelectedGroup() {
  QListWidgetItem* item = list_->currentItem();
  std::optional<size_t> entry;
  if (item != nullptr) entry = FindGroup(item->data(kNameRole).toByteArray().toStdString());
  if (!entry) {
    tools::erLog(kLogSource, __LINE__, 0, "Group selection error");
    tools::Msg(this, kMsgSelection);
  }
  return entry;
}

size_t dpGroups::MemberCount(std::string_view name) const {
  return static_cast<size_t>(
      std::count_if(book_.nodes().begin(), book_.nodes().end(), [&](const AccountNode& node) {
        return !node.account.IsFree() && HasGroupName(node.alias, name);
      }));
}

bool dpGroups::WriteTable() {
  if (Status status = WriteAclGroups(admin().control_dir(), 0, table_)) {
    LogStatus(__LINE__, status, "Group file write failure");
    tools::Msg(this, kMsgGroupWrite, static_cast<unsigned>(status));
    return false;
  }
  admin().ScheduleServerNotify(true);
  return true;
}

bool dpGroups::AddGroup(const AclGroupRecord& group) {
  const auto free = std::find_if(table_.begin(), table_.end(),
                                 [](const AclGroupRecord& record) { return record.IsFree(); });
  if (free == table_.end()) {
    tools::Msg(this, kMsgTableFull);
    return false;
  }
  const AclGroupRecord was = *free;
  *free = group;
  if (!WriteTable()) {
    *free = was;
    return false;
  }
  return true;
}

bool dpGroups::DeleteGroup(std::string_view name) {
  const std::optional<size_t> entry = FindGroup(name);
  if (!entry) {
    tools::erLog(kLogSource, __LINE__, 0, "Group selection error");
    tools::Msg(this, kMsgSelection);
    return false;
  }
  for (const AccountNode& node : book_.nodes()) {
    if (node.account.IsFree() || !HasGroupName(node.alias, name)) continue;
    AliasRecord alias = node.alias;
    RemoveGroupName(alias, name);
    if (Status status = WriteAlias(admin().control_dir(), node.index, alias)) {
      LogStatus(__LINE__, status, "Alias file write failure");
      tools::Msg(this, kMsgAliasWrite, static_cast<unsigned>(status));
      book_.Load();
      return false;
    }
  }
  book_.Load();
  std::fill_n(table_[*entry].name.chars.begin(), 4, '\0');
  return WriteTable();
}

bool dpGroups::CopyGroup(size_t entry) {
  const AclGroupRecord& group = table_[entry];
  const std::string_view name = group.name.view();
  std::vector<ClipAccount> members;
  for (const AccountNode& node : book_.nodes()) {
    if (!node.account.IsFree() && HasGroupName(node.alias, name)) {
      members.push_back(MakeClipAccount(node.account, node.alias));
    }
  }
  const Status status = PutClipboard(kGroupClipFormat, EncodeGroupClip(group, members),
                                     GroupClipText(admin().control_dir(), group, members.size()));
  if (status) {
    LogStatus(__LINE__, status, "Clipboard error");
    tools::Msg(this, kMsgClipboard, static_cast<unsigned>(status));
    return false;
  }
  return true;
}

void dpGroups::AddCommand() {
  if (!NeedControlDir()) return;
  dpGrpMaint dialog(this, dpGrpMaint::Mode::kAdd, AclGroupRecord{}, table_);
  if (dialog.exec() != QDialog::Accepted) return;
  const AclGroupRecord group = dialog.group();
  AddGroup(group);
  Fill(std::string(group.name.view()));
}

void dpGroups::DeleteCommand() {
  if (!NeedControlDir()) return;
  const std::optional<size_t> entry = SelectedGroup();
  if (!entry) return;
  const std::string name(table_[*entry].name.view());
  // "No" leaves the selection where it was.
  if (tools::Ask(this, pm::MbButtons::kYesNo, kMsgDeleteGroup, name.c_str()) !=
      pm::MbAnswer::kYes) {
    return;
  }
  DeleteGroup(name);
  Fill();
}

void dpGroups::ModifyCommand() {
  if (!NeedControlDir()) return;
  const std::optional<size_t> entry = SelectedGroup();
  if (!entry) return;
  dpGrpMaint dialog(this, dpGrpMaint::Mode::kModify, table_[*entry], table_);
  if (dialog.exec() != QDialog::Accepted) return;
  const AclGroupRecord was = table_[*entry];
  table_[*entry] = dialog.group();
  if (!WriteTable()) table_[*entry] = was;
  Fill(std::string(table_[*entry].name.view()));
}

void dpGroups::DetailsCommand() {
  if (!NeedControlDir()) return;
  const std::optional<size_t> entry = SelectedGroup();
  if (!entry) return;
  dpGrpStat dialog(this, table_[*entry], MemberCount(table_[*entry].name.view()));
  dialog.exec();
}

void dpGroups::MembersCommand() {
  if (!NeedControlDir()) return;
  const std::optional<size_t> entry = SelectedGroup();
  if (!entry) return;
  const std::string name(table_[*entry].name.view());
  book_.Load();
  dpGrpMembers dialog(this, admin().control_dir(), name, book_.nodes());
  dialog.exec();
  if (dialog.changed()) admin().ScheduleServerNotify(true);
  Fill(name);
}

void dpGroups::Copy() {
  if (!NeedControlDir()) return;
  if (const std::optional<size_t> entry = SelectedGroup()) CopyGroup(*entry);
}

void dpGroups::Cut() {
  if (!NeedControlDir()) return;
  const std::optional<size_t> entry = SelectedGroup();
  // Nothing is deleted unless the clipboard took the group.
  if (!entry || !CopyGroup(*entry)) return;
  DeleteGroup(std::string(table_[*entry].name.view()));
  Fill();
}

void dpGroups::Paste() {
  if (!NeedControlDir()) return;
  const std::optional<ByteVector> block = ClipboardBlock(kGroupClipFormat);
  Result<GroupClip> clip = block ? DecodeGroupClip(*block) : Result<GroupClip>(ERROR_NO_DATA);
  if (!clip.ok()) {
    const unsigned version = block && block->size() >= 2 ? (*block)[0] | ((*block)[1] << 8) : 0;
    tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(version), "Clipboard error");
    tools::Msg(this, kMsgClipboard, version);
    return;
  }
  AclGroupRecord group = clip->group;
  const std::string original(group.name.view());
  bool replace = false;
  if (FindGroup(original)) {
    for (;;) {
      dpGrpMaint dialog(this, dpGrpMaint::Mode::kPaste, group, table_);
      if (dialog.exec() != QDialog::Accepted) return;
      group = dialog.group();
      if (!FindGroup(group.name.view())) break;
      const std::string name(group.name.view());
      const pm::MbAnswer answer =
          tools::Ask(this, pm::MbButtons::kYesNoCancel, kMsgReplaceGroup, name.c_str());
      if (answer == pm::MbAnswer::kCancel) return;
      if (answer == pm::MbAnswer::kYes) {
        replace = true;
        break;
      }
    }
  }
  const std::string name(group.name.view());
  if (name != original) {
    bool told = false;
    for (ClipAccount& member : clip->members) {
      if (HasGroupName(member.alias, name) || member.alias.Add(name) == NO_ERROR || told) continue;
      tools::erLog(kLogSource, __LINE__, 0, "Paste error");
      tools::Msg(this, kMsgPasteError);
      told = true;
    }
  }

  // The group replaced keeps its records until the new one is in; a failed add puts them back.
  const AclGroupTable old_table = table_;
  std::vector<AccountNode> old_members;
  if (replace) {
    for (const AccountNode& node : book_.nodes()) {
      if (!node.account.IsFree() && HasGroupName(node.alias, name)) old_members.push_back(node);
    }
    if (!DeleteGroup(name)) {
      Fill(name);
      return;
    }
  }
  if (!AddGroup(group)) {
    if (replace) {
      table_ = old_table;
      Status status = WriteAclGroups(admin().control_dir(), 0, table_);
      for (const AccountNode& node : old_members) {
        if (Status wrote = WriteAlias(admin().control_dir(), node.index, node.alias)) {
          status = wrote;
        }
      }
      if (status) LogStatus(__LINE__, status, "Group file write failure");
    }
    Fill(original);
    return;
  }
  for (const ClipAccount& member : clip->members) {
    if (member.kind != kIndividualAccount && member.kind != kWildcardAccount) {
      tools::erLog(kLogSource, __LINE__, member.kind.value(), "Clipboard error");
      tools::Msg(this, kMsgClipboard, static_cast<unsigned>(member.kind.value()));
      break;
    }
    if (book_.Paste(member, std::nullopt, /*merge=*/true) != Outcome::kDone) break;
  }
  Fill(name);
}

EditItems dpGroups::EditMenuState() const {
  EditItems items;
  items.cut = items.copy = modify_->isEnabled();
  items.paste = ClipboardHas(kGroupClipFormat);
  return items;
}

bool dpGroups::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool plain =
        (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (list_->currentItem() != nullptr) ModifyCommand();
        return true;
      case Qt::Key_Insert:
        if (!plain) break;
        AddCommand();
        return true;
      case Qt::Key_Delete:
        if (!plain) break;
        DeleteCommand();
        return true;
      default:
        break;
    }
  }
  return NotebookPage::eventFilter(watched, event);
}

QM_NOTEBOOK_PAGE(dpGroups);

}  // namespace qm::netadmin
