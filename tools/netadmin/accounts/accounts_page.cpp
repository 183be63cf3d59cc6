#include "tools/netadmin/accounts/accounts_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "platform/pm/icons.h"
#include "platform/pm/text.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/netadmin/accounts/account_dialogs.h"
#include "tools/netadmin/accounts/clipboard.h"
#include "tools/netadmin/accounts/ui_kit.h"
#include "tools/netadmin/app/options_dialogs.h"

namespace qm::netadmin {
namespace {

constexpr char kLogSource[] = "ACCTPM.C";

constexpr uint32_t kContainer = 121, kAddButton = 122, kDetailsButton = 123;
constexpr uint32_t kDeleteButton = 124, kModifyButton = 125, kGroupsButton = 126;
constexpr uint16_t kIndividualFolder = 9935, kWildcardFolder = 9936;
constexpr uint16_t kMsgSelection = 10017, kMsgSyncError = 10020, kMsgListError = 10021;
constexpr uint16_t kMsgTooManyWildcards = 10029, kMsgGroupRead = 10034;
constexpr uint16_t kMsgNoControlDir = 10077, kMsgClipboard = 10092;

// What an item of the container is.
constexpr int kFolderRole = Qt::UserRole;  // bool
constexpr int kWildcardRole = Qt::UserRole + 1;
constexpr int kIndexRole = Qt::UserRole + 2;  // account index
constexpr int kNameRole = Qt::UserRole + 3;   // the name as displayed (code page bytes)

// The account icon with a star in its corner for a wildcard account.
QIcon WildcardIcon() {
  const QIcon base = pm::PmIcon("account");
  QIcon icon;
  for (int side : {16, 24, 32, 48}) {
    QPixmap pixmap = base.pixmap(side, side);
    if (pixmap.isNull()) {
      pixmap = QPixmap(side, side);
      pixmap.fill(Qt::transparent);
    }
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(side * 2 / 3);
    painter.setFont(font);
    painter.setPen(QColor(0xB0, 0x30, 0x00));
    painter.drawText(QRect(side / 2, side / 2 - side / 6, side / 2, side / 2 + side / 6),
                     Qt::AlignCenter, QStringLiteral("*"));
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

bool IsFolder(const QTreeWidgetItem* item) { return item->data(0, kFolderRole).toBool(); }
bool IsWildcard(const QTreeWidgetItem* item) { return item->data(0, kWildcardRole).toBool(); }
uint32_t IndexOf(const QTreeWidgetItem* item) { return item->data(0, kIndexRole).toUInt(); }
std::string NameOf(const QTreeWidgetItem* item) {
  return item->data(0, kNameRole).toByteArray().toStdString();
}

}  // namespace

dpAccounts::dpAccounts(Admin& admin, uint32_t dialog_id, QWidget* parent)
    : NotebookPage(admin, dialog_id, parent), book_(admin, this) {
  tree_ = Tagged(new QTreeWidget(this), kContainer);
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setAccessibleName(tr("Accounts"));
  tree_->installEventFilter(this);
  tree_->setMinimumHeight(tree_->fontMetrics().lineSpacing() * 8);

  auto* add = Tagged(new QPushButton(tr("&Add..."), this), kAddButton);
  auto* remove = Tagged(new QPushButton(tr("&Delete"), this), kDeleteButton);
  modify_ = Tagged(new QPushButton(tr("&Modify..."), this), kModifyButton);
  details_ = Tagged(new QPushButton(tr("De&tails..."), this), kDetailsButton);
  groups_ = Tagged(new QPushButton(tr("&Groups..."), this), kGroupsButton);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {add, remove, modify_, details_, groups_}) {
    button->setAutoDefault(false);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  connect(add, &QPushButton::clicked, this, &dpAccounts::AddCommand);
  connect(remove, &QPushButton::clicked, this, &dpAccounts::DeleteCommand);
  connect(modify_, &QPushButton::clicked, this, &dpAccounts::ModifyCommand);
  connect(details_, &QPushButton::clicked, this, &dpAccounts::DetailsCommand);
  connect(groups_, &QPushButton::clicked, this, &dpAccounts::GroupsCommand);
  connect(tree_, &QTreeWidget::currentItemChanged, this, &dpAccounts::SelectionChanged);
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (!IsFolder(item)) ModifyCommand();
  });
  const auto folder_icon = [](QTreeWidgetItem* item, bool open) {
    if (IsFolder(item) && app::IconSize(app::kAccountIcons) != 0) {
      item->setIcon(0, pm::PmIcon(open ? "folder-open" : "folder"));
    }
  };
  connect(tree_, &QTreeWidget::itemExpanded, this,
          [folder_icon](QTreeWidgetItem* item) { folder_icon(item, true); });
  connect(tree_, &QTreeWidget::itemCollapsed, this,
          [folder_icon](QTreeWidgetItem* item) { folder_icon(item, false); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_, 1);
  layout->addLayout(buttons);
  if (has_hint_area()) {
    hints_ = MakeHintArea();
    layout->addWidget(hints_);
  }
  Fill();
}

void dpAccounts::PageEntered() { Reload(); }

void dpAccounts::Reload() {
  if (hints_ != nullptr) hints_->setVisible(admin().HintActive());
  Fill();
}

void dpAccounts::Fill() {
  bool expanded[2] = {false, false};
  for (int kind = 0; kind < 2; ++kind) {
    if (folders_[kind] != nullptr) expanded[kind] = folders_[kind]->isExpanded();
  }
  tree_->clear();
  folders_[0] = folders_[1] = nullptr;

  const int16_t size = app::IconSize(app::kAccountIcons);
  const bool icons = size != 0;
  const int side = size >= 2 ? 32 : 16;
  tree_->setIconSize(QSize(side, side));
  const QIcon individual = pm::PmIcon("account");
  const QIcon wildcard = WildcardIcon();

  for (int kind = 0; kind < 2; ++kind) {
    auto* folder =
        new QTreeWidgetItem(QStringList(PmPlain(kind == 0 ? kIndividualFolder : kWildcardFolder)));
    folder->setData(0, kFolderRole, true);
    folder->setData(0, kWildcardRole, kind == 1);
    if (icons) folder->setIcon(0, pm::PmIcon("folder"));
    folders_[kind] = folder;
  }
  tree_->addTopLevelItems({folders_[0], folders_[1]});
  if (tree_->topLevelItemCount() != 2) {
    tools::erLog(kLogSource, __LINE__, 0, "Account list initialization error");
    tools::Msg(this, kMsgListError);
    return;
  }

  book_.Load();
  std::vector<const AccountNode*> individuals;
  std::vector<const AccountNode*> wildcards;
  for (const AccountNode& node : book_.nodes()) {
    if (node.account.IsFree()) continue;
    if (!IsWildcardAccount(node.account)) {
      individuals.push_back(&node);
    } else if (wildcards.size() < kMaxWildcardAccounts) {
      wildcards.push_back(&node);
    } else {
      tools::Msg(this, kMsgTooManyWildcards);
      break;
    }
  }
  // Individual accounts by name, byte by byte; wildcard accounts in file order.
  std::sort(individuals.begin(), individuals.end(), [](const AccountNode* a, const AccountNode* b) {
    return a->account.UA_name.view() < b->account.UA_name.view();
  });
  for (const auto* list : {&individuals, &wildcards}) {
    const bool is_wildcard = list == &wildcards;
    for (const AccountNode* node : *list) {
      const std::string_view name = node->account.UA_name.view();
      auto* item = new QTreeWidgetItem(QStringList(pm::FromPm(name)));
      item->setData(0, kFolderRole, false);
      item->setData(0, kWildcardRole, is_wildcard);
      item->setData(0, kIndexRole, node->index);
      item->setData(0, kNameRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
      if (icons) item->setIcon(0, is_wildcard ? wildcard : individual);
      folders_[is_wildcard ? 1 : 0]->addChild(item);
    }
  }
  for (int kind = 0; kind < 2; ++kind) folders_[kind]->setExpanded(expanded[kind]);
  tree_->setCurrentItem(folders_[0]);
  SelectionChanged();
}

void dpAccounts::SelectionChanged() {
  QTreeWidgetItem* item = tree_->currentItem();
  const bool account = item != nullptr && !IsFolder(item);
  for (QPushButton* button : {modify_, details_, groups_}) button->setEnabled(account);
}

QTreeWidgetItem* dpAccounts::ItemOf(std::string_view name) const {
  for (QTreeWidgetItem* folder : folders_) {
    if (folder == nullptr) continue;
    for (int i = 0; i < folder->childCount(); ++i) {
      if (NameOf(folder->child(i)) == name) return folder->child(i);
    }
  }
  return nullptr;
}

void dpAccounts::Select(std::optional<uint32_t> index, std::optional<bool> folder) {
  for (QTreeWidgetItem* kind : folders_) {
    if (kind == nullptr) continue;
    if (folder && IsWildcard(kind) == *folder) tree_->setCurrentItem(kind);
    for (int i = 0; index && i < kind->childCount(); ++i) {
      if (IndexOf(kind->child(i)) == *index) {
        kind->setExpanded(true);
        tree_->setCurrentItem(kind->child(i));
        tree_->scrollToItem(kind->child(i));
      }
    }
  }
}

bool dpAccounts::NeedControlDir() {
  if (admin().has_control_dir()) return true;
  tools::Msg(this, kMsgNoControlDir);
  return false;
}

QTreeWidgetItem* dpAccounts::Selected() {
  QTreeWidgetItem* item = tree_->currentItem();
  if (item == nullptr) {
    tools::erLog(kLogSource, __LINE__, 0, "Account selection error");
    tools::Msg(this, kMsgSelection);
  }
  return item;
}

const AccountNode* dpAccounts::SelectedAccount() {
  QTreeWidgetItem* item = Selected();
  if (item == nullptr) return nullptr;
  const AccountNode* node = IsFolder(item) ? nullptr : book_.Find(IndexOf(item));
  if (node == nullptr || node->account.UA_name.view() != NameOf(item)) {
    tools::erLog(kLogSource, __LINE__, 0, "Account selection error");
    tools::Msg(this, kMsgSelection);
    return nullptr;
  }
  return node;
}

AccountTarget dpAccounts::TargetOf(QTreeWidgetItem* item) const {
  AccountTarget target{IsWildcard(item), std::nullopt};
  if (!IsFolder(item)) target.selected = IndexOf(item);
  return target;
}

void dpAccounts::AddCommand() {
  if (!NeedControlDir()) return;
  QTreeWidgetItem* item = Selected();
  if (item == nullptr) return;
  const AccountTarget target = TargetOf(item);
  dpAcctMaint dialog(this, /*modify=*/false, target.wildcard, NewAccountRecord(), book_.nodes(),
                     std::nullopt);
  if (dialog.exec() != QDialog::Accepted) return;
  const std::optional<uint32_t> index = book_.Add(target, dialog.account());
  Fill();
  Select(index, target.wildcard);
}

void dpAccounts::DeleteCommand() {
  if (!NeedControlDir()) return;
  QTreeWidgetItem* item = Selected();
  if (item == nullptr) return;
  const bool wildcard = IsWildcard(item);
  if (!IsFolder(item) && SelectedAccount() == nullptr) return;
  const Outcome outcome = IsFolder(item) ? book_.DeleteFolder(wildcard, /*ask=*/true)
                                         : book_.Delete(IndexOf(item), /*ask=*/true);
  // "No" leaves the selection where it was.
  if (outcome == Outcome::kCancelled) return;
  Fill();
  Select(std::nullopt, wildcard);
}

void dpAccounts::ModifyCommand() {
  if (!NeedControlDir()) return;
  const AccountNode* node = SelectedAccount();
  if (node == nullptr) return;
  const uint32_t index = node->index;
  const bool wildcard = IsWildcardAccount(node->account);
  const AliasRecord alias = node->alias;
  const std::string displayed(node->account.UA_name.view());
  const NetName expected = [&] {
    NetName name;
    name.Assign(displayed);
    return name;
  }();
  USER_ACCOUNT account;
  if (ReadAccount(admin().control_dir(), index, account, &expected) != NO_ERROR) {
    tools::erLog(kLogSource, __LINE__, 0, "Account file sync error");
    tools::Msg(this, kMsgSyncError);
    Fill();
    return;
  }
  const std::string read_name(account.UA_name.view());
  dpAcctMaint dialog(this, /*modify=*/true, wildcard, account, book_.nodes(), index);
  if (dialog.exec() != QDialog::Accepted) return;
  book_.Update(index, wildcard, dialog.account(), alias, read_name);
  Fill();
  Select(index, wildcard);
}

void dpAccounts::DetailsCommand() {
  if (!NeedControlDir()) return;
  const AccountNode* node = SelectedAccount();
  if (node == nullptr) return;
  dpAcctStat dialog(this, node->account, node->alias);
  dialog.exec();
}

void dpAccounts::GroupsCommand() {
  if (!NeedControlDir()) return;
  const AccountNode* node = SelectedAccount();
  if (node == nullptr) return;
  const uint32_t index = node->index;
  const bool wildcard = IsWildcardAccount(node->account);
  const std::string displayed(node->account.UA_name.view());
  NetName expected;
  expected.Assign(displayed);
  // The record is read again, so that a password change or a disabling that the server stored
  // since the page was filled is not written back over.
  USER_ACCOUNT account;
  if (ReadAccount(admin().control_dir(), index, account, &expected) != NO_ERROR || !book_.Load() ||
      book_.Find(index) == nullptr) {
    tools::erLog(kLogSource, __LINE__, 0, "Account file sync error");
    tools::Msg(this, kMsgSyncError);
    Fill();
    return;
  }
  const AliasRecord alias = book_.Find(index)->alias;
  AclGroupTable groups;
  if (Status status = LoadAclGroups(admin().control_dir(), groups);
      status && status != kGroupTableFull) {
    tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(status), "Group file read failure");
    tools::Msg(this, kMsgGroupRead, static_cast<unsigned>(status));
    return;
  }
  dpAcctGrp dialog(this, alias, groups);
  if (dialog.exec() != QDialog::Accepted) return;
  book_.Update(index, wildcard, account, dialog.alias(), displayed);
  Fill();
  Select(index, wildcard);
}

void dpAccounts::Copy() {
  if (!NeedControlDir()) return;
  const AccountNode* node = SelectedAccount();
  if (node != nullptr) book_.Copy(node->index);
}

void dpAccounts::Cut() {
  if (!NeedControlDir()) return;
  const AccountNode* node = SelectedAccount();
  if (node == nullptr) return;
  const uint32_t index = node->index;
  const bool wildcard = IsWildcardAccount(node->account);
  // Nothing is deleted unless the clipboard took the account.
  if (!book_.Copy(index)) return;
  book_.Delete(index, /*ask=*/false);
  Fill();
  Select(std::nullopt, wildcard);
}

void dpAccounts::Paste() {
  if (!NeedControlDir()) return;
  const std::optional<ByteVector> block = ClipboardBlock(kAccountClipFormat);
  Result<ClipAccount> clip = block ? DecodeAccountClip(*block) : Result<ClipAccount>(ERROR_NO_DATA);
  if (!clip.ok()) {
    const unsigned version = block && block->size() >= 2 ? (*block)[0] | ((*block)[1] << 8) : 0;
    tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(version), "Clipboard error");
    tools::Msg(this, kMsgClipboard, version);
    return;
  }
  QTreeWidgetItem* item = tree_->currentItem();
  std::optional<AccountTarget> target;
  if (item != nullptr) target = AccountTarget{IsWildcard(item), std::nullopt};
  if (item != nullptr && !IsFolder(item) && IsWildcard(item)) target->selected = IndexOf(item);
  uint32_t index = 0;
  const Outcome outcome = book_.Paste(*clip, target, /*merge=*/false, &index);
  Fill();
  if (outcome == Outcome::kDone) Select(index, std::nullopt);
}

EditItems dpAccounts::EditMenuState() const {
  EditItems items;
  items.cut = items.copy = modify_->isEnabled();
  items.paste = ClipboardHas(kAccountClipFormat);
  return items;
}

bool dpAccounts::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool plain =
        (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
    QTreeWidgetItem* item = tree_->currentItem();
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (item != nullptr && IsFolder(item)) {
          item->setExpanded(!item->isExpanded());
        } else if (item != nullptr) {
          ModifyCommand();
        }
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

QM_NOTEBOOK_PAGE(dpAccounts);

}  // namespace qm::netadmin
