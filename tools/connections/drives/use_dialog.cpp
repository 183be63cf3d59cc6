/*
 * Lets the user pick a computer and then one of its resources, or type a resource's name. Choosing
 * a computer makes ComputerChanged list its resources into listed_, and each item of the resource
 * box carries its index into that vector. The two must therefore be cleared and filled together.
 * OK calls AcceptEntry, which the derived dialog supplies; CheckedEntry gives it the computer and
 * the cleaned resource name, or shows a message and leaves the dialog open.
 */
#include "tools/connections/drives/use_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "base/text.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/msg.h"
#include "tools/connections/computers/logins.h"
#include "tools/connections/drives/connect.h"
#include "tools/connections/drives/connection_text.h"

namespace qm::connections {

namespace {

constexpr char kSource[] = "USEDLG";
constexpr uint32_t kMsgNoMemory = 9000;
constexpr uint32_t kMsgNetworkError = 9019;
constexpr uint32_t kMsgNoComputer = 9020;
// The longest list item, description included.
constexpr size_t kMaxItem = 339;
// Shorter than kMaxItem because it limits the bare name, after any description has been dropped.
constexpr size_t kMaxResource = 259;

static const pm::Strings kStrings{
    {kMsgNoComputer, "No computer selected, can't process request."},
};

}  // namespace

UseResourceDialog::UseResourceDialog(Connections& state, QWidget* owner, uint32_t dialog_id,
                                     const QString& title, uint32_t type, bool cut_tags)
    : QDialog(owner), state_(state), type_(type), cut_tags_(cut_tags) {
  pm::SetId(this, dialog_id);
  setWindowTitle(title);

  computers_ = new QComboBox(this);
  pm::SetId(computers_, kUseComputer);
  computers_->setAccessibleName(tr("Computer"));
  computers_->setMinimumContentsLength(24);
  auto* computer_label = new QLabel(pm::MnemonicText("~Computer:"), this);
  computer_label->setBuddy(computers_);
  auto* choose = new QPushButton(pm::MnemonicText("Co~mputers..."), this);
  pm::SetId(choose, kUseComputers);
  choose->setAutoDefault(false);

  resources_ = new QComboBox(this);
  pm::SetId(resources_, kUseResource);
  resources_->setEditable(true);
  // Typed text must not become an item of its own, since it would have no index into listed_.
  resources_->setInsertPolicy(QComboBox::NoInsert);
  resources_->setAccessibleName(tr("Resource"));
  resources_->setMinimumContentsLength(36);
  // The limit is that of a whole item, since choosing one puts its name and description into the
  // edit field.
  resources_->lineEdit()->setMaxLength(static_cast<int>(kMaxItem));
  auto* resource_label = new QLabel(pm::MnemonicText("~Resource:"), this);
  resource_label->setBuddy(resources_);

  auto* box = new QDialogButtonBox(this);
  QPushButton* ok = tools::AddButton(box, "OK", QDialogButtonBox::AcceptRole, "ok", tools::kDidOk);
  ok->setDefault(true);
  tools::AddCancelHelp(this, box, dialog_id);

  auto* grid = new QGridLayout;
  grid->addWidget(computer_label, 0, 0);
  grid->addWidget(computers_, 0, 1);
  grid->addWidget(choose, 0, 2);
  grid->addWidget(resource_label, 1, 0);
  grid->addWidget(resources_, 1, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addStretch(1);
  layout->addWidget(box);
  setTabOrder(computers_, choose);
  setTabOrder(choose, resources_);

  // AcceptEntry is virtual and is reached only by a click, when the derived object is complete; a
  // call from this constructor could not reach the override.
  connect(ok, &QPushButton::clicked, this, [this] { AcceptEntry(); });
  connect(choose, &QPushButton::clicked, this, [this] { ChooseComputers(); });

  InitServerList(computers_);
  // Connected after the list is filled, so that filling it does not start a listing; the direct
  // call below then makes the first one exactly once.
  connect(computers_, &QComboBox::currentIndexChanged, this, [this] { ComputerChanged(); });
  ComputerChanged();
  resources_->setFocus();
}

// The destructor's body runs while the combo box still exists; QWidget deletes its children only
// later.
UseResourceDialog::~UseResourceDialog() { ClearServerList(computers_); }

void UseResourceDialog::ComputerChanged() {
  tools::WaitPointer wait;
  // Emptied before anything can fail, so that an error leaves no resources of the computer chosen
  // before.
  resources_->clear();
  listed_.clear();
  const int chosen = computers_->currentIndex();
  if (chosen < 0) {
    // Nothing to choose from is no mistake of the user's: the list is just empty.
    if (computers_->count() > 0) ShowAndLog(this, kSource, __LINE__, kMsgNoComputer);
    return;
  }
  const std::string computer = pm::ToPm(computers_->itemData(chosen).toString());
  Result<std::vector<SharedResource>> resources = EnumResources(computer, type_);
  if (!resources.ok()) {
    if (resources.status() == ERROR_NOT_ENOUGH_MEMORY) {
      ShowAndLog(this, kSource, __LINE__, kMsgNoMemory);
    } else {
      ShowAndLog(this, kSource, __LINE__, kMsgNetworkError, resources.status());
    }
    return;
  }
  listed_ = std::move(*resources);
  std::vector<std::pair<QString, int>> items;
  for (size_t i = 0; i < listed_.size(); ++i) {
    // The path "\\SRV\DATA" with the comment "Public files" gives the item "DATA - Public files";
    // without a comment it is just "DATA".
    std::string item(AfterLastBackslash(listed_[i].path));
    std::string comment = listed_[i].comment;
    if (cut_tags_) comment = SplitDescription(comment).text;
    if (!comment.empty()) item += " - " + comment;
    if (item.size() > kMaxItem) item.resize(kMaxItem);
    // The index is paired with the text before sorting, so that each item still finds its resource
    // in listed_ whatever its place in the list.
    items.emplace_back(pm::FromPm(item), static_cast<int>(i));
  }
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [text, index] : items) resources_->addItem(text, index);
  // A combo box selects its first item when items are added. Undoing that means OK without a
  // choice is refused instead of connecting to whichever resource sorts first.
  resources_->setCurrentIndex(-1);
  resources_->setEditText({});
}

void UseResourceDialog::ChooseComputers() {
  if (!RunConnectDialog(state_, this)) return;
  resources_->clear();
  listed_.clear();
  InitServerList(computers_);
  // Called directly because the new list may leave the current index as it was, and then no signal
  // would come.
  ComputerChanged();
}

// The two results are written only on success. Choosing "DATA - Public files" yields "DATA"
// through listed_, while a typed "data" matches no item and is only converted to capitals.
bool UseResourceDialog::CheckedEntry(uint32_t empty_resource_message, std::string* computer,
                                     std::string* resource) {
  const QString typed = resources_->currentText().left(static_cast<int>(kMaxItem));
  std::string name = pm::ToPm(typed);
  // A list item stands for its resource's name, without the description.
  const int found = resources_->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (found >= 0) {
    const int index = resources_->itemData(found).toInt();
    if (index >= 0 && static_cast<size_t>(index) < listed_.size()) {
      name = std::string(AfterLastBackslash(listed_[static_cast<size_t>(index)].path));
    }
  }
  if (name.size() > kMaxResource) name.resize(kMaxResource);
  // Trimmed after the cut, so that a blank left at the cut goes too. An entry of blanks alone
  // becomes empty here and is refused below.
  name = std::string(TrimRight(name));
  // Only a to z are changed, whatever the locale; other characters, accented ones included, keep
  // their bytes.
  std::transform(name.begin(), name.end(), name.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  if (name.empty()) {
    tools::Msg(this, empty_resource_message);
    resources_->setFocus();
    return false;
  }
  const int chosen = computers_->currentIndex();
  if (chosen < 0) {
    ShowAndLog(this, kSource, __LINE__, kMsgNoComputer);
    computers_->setFocus();
    return false;
  }
  *computer = pm::ToPm(computers_->itemData(chosen).toString());
  *resource = std::move(name);
  return true;
}

}  // namespace qm::connections
