/*
 * Edits a shared directory, which is either a local path with a drive type or a server and
 * resource elsewhere. The two radio buttons swap which controls are visible, through
 * ThisComputer() and AnotherComputer(); the constructor calls one of them with initial set to load
 * the item's path, and later clicks just switch the view. FindPath() fills the local path from a
 * directory chooser. OnOk checks the fields of the chosen location and changes the item after the
 * checks have passed.
 */
#include "tools/netadmin/resources/drive_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "base/text.h"
#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_items.h"
#include "tools/common/entry_filters.h"
#include "tools/common/find_directory.h"
#include "tools/common/msg.h"
#include "tools/netadmin/resources/resource_editor.h"
#include "tools/netadmin/resources/resource_strings.h"
#include "tools/netadmin/store/resource_type.h"

namespace qm::netadmin {

namespace {

// The two location handlers show and hide controls by these ids. A label and its field have
// separate ids, so a new pair needs both in the lists of both handlers.
constexpr uint32_t kDescription = 2910;
constexpr uint32_t kPathLabel = 2911;
constexpr uint32_t kPath = 2912;
constexpr uint32_t kFind = 2913;
constexpr uint32_t kThisComputer = 2914;
constexpr uint32_t kAnotherComputer = 2915;
constexpr uint32_t kServerLabel = 2917;
constexpr uint32_t kServer = 2918;
constexpr uint32_t kResourceLabel = 2919;
constexpr uint32_t kResource = 2920;
constexpr uint32_t kDriveTypeLabel = 2921;
constexpr uint32_t kDriveType = 2922;
constexpr uint32_t kIcon = 2923;
constexpr uint32_t kIconFind = 2924;

constexpr uint16_t kTitleFindPath = 9955;
// The limit of the path field and of the directory chooser. It is not the limit for sharing: OnOk
// compares with kSharedPathMax and answers a longer path with a message.
constexpr int kPathLimit = 127;
constexpr size_t kPathRead = 128;

// Pairs the string-table number of a type's text with the value kept in the header's drive_type.
struct DriveTypeEntry {
  uint16_t text;
  uint8_t type;
};
constexpr DriveTypeEntry kDriveTypes[] = {
    {9961, kDriveOtherNonDos}, {9962, kDriveDos},     {9963, kDriveCdRom},
    {9964, kDriveWorm},        {9965, kDriveNetWare}, {9966, kDriveOs2},
};

}  // namespace

dpModDrvDlgProc::dpModDrvDlgProc(QWidget* owner, Admin& admin, ResourceItem& item)
    : ResourceDialog(owner, admin, item, kId, "Resource Settings") {
  QLineEdit* description = MakeDescriptionField(kDescription);

  auto* location = new QGroupBox(tr("Location"), this);
  auto* this_computer = new QRadioButton(pm::MnemonicText("~This Computer"), location);
  pm::SetId(this_computer, kThisComputer);
  auto* another = new QRadioButton(pm::MnemonicText("~Another Computer"), location);
  pm::SetId(another, kAnotherComputer);
  path_ = MakeField(location, kPath, kPathLimit, tr("Local path"));
  path_->setMinimumWidth(path_->fontMetrics().averageCharWidth() * 40);
  QPushButton* find = MakeButton(location, kFind, "~Find...");
  find->setAccessibleName(tr("Find the local path"));
  server_ = MakeField(location, kServer, static_cast<int>(kServerNameMax), tr("Server"));
  resource_ = MakeField(location, kResource, static_cast<int>(kRemoteResourceMax), tr("Resource"));
  tools::InstallSrvEntryFilter(server_);
  tools::InstallSrvEntryFilter(resource_);
  auto* grid = new QGridLayout(location);
  grid->addWidget(this_computer, 0, 0, 1, 3);
  grid->addWidget(another, 1, 0, 1, 3);
  grid->addWidget(MakeLabel(location, kPathLabel, "~Local Path", path_), 2, 0);
  grid->addWidget(path_, 2, 1);
  grid->addWidget(find, 2, 2);
  grid->addWidget(MakeLabel(location, kServerLabel, "~Server:", server_), 3, 0);
  grid->addWidget(server_, 3, 1, 1, 2);
  grid->addWidget(MakeLabel(location, kResourceLabel, "~Resource:", resource_), 4, 0);
  grid->addWidget(resource_, 4, 1, 1, 2);
  grid->setColumnStretch(1, 1);

  drive_type_ = new QComboBox(this);
  pm::SetId(drive_type_, kDriveType);
  drive_type_->setAccessibleName(tr("Drive type"));
  for (const DriveTypeEntry& entry : kDriveTypes) {
    // The type travels as the entry's data, because the row says nothing about it once the list is
    // sorted.
    drive_type_->addItem(pm::TableMnemonic(entry.text), entry.type);
  }
  // Sorts by the text shown. The row to select must be looked up after this, as sorting moves the
  // entries.
  drive_type_->model()->sort(0);
  // A stored type that is not in the table gives row -1 and leaves the box without a selection;
  // OnOk relies on that.
  drive_type_->setCurrentIndex(drive_type_->findData(item.header.path.drive_type));

  auto* top = new QGridLayout;
  top->addWidget(MakeLabel(this, 0, "~Description:", description), 0, 0);
  top->addWidget(description, 0, 1);
  top->addWidget(MakeLabel(this, kDriveTypeLabel, "D~rive Type:", drive_type_), 1, 0);
  top->addWidget(drive_type_, 1, 1, Qt::AlignLeft);
  top->setColumnStretch(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(location);
  layout->addWidget(MakeIconRow(kIcon, kIconFind));
  layout->addStretch(1);
  layout->addLayout(MakeButtons());

  connect(this_computer, &QRadioButton::clicked, this, [this] { ThisComputer(false); });
  connect(another, &QRadioButton::clicked, this, [this] { AnotherComputer(false); });
  connect(find, &QPushButton::clicked, this, [this] { FindPath(); });

  // Setting a button's check mark by code does not emit clicked, so the matching handler is called
  // here by hand.
  if (item.global != 0) {
    another->setChecked(true);
    AnotherComputer(true);
  } else {
    this_computer->setChecked(true);
    ThisComputer(true);
  }
  description->setFocus();
}

// The hidden fields keep their text, so a user who switches back and forth loses nothing typed.
void dpModDrvDlgProc::ThisComputer(bool initial) {
  for (const uint32_t id : {kServerLabel, kServer, kResourceLabel, kResource}) {
    tools::ShowDlgItem(this, id, false);
  }
  for (const uint32_t id : {kPathLabel, kPath, kFind}) tools::ShowDlgItem(this, id, true);
  // In OS/2 mode the drive type is shown but cannot be changed.
  tools::EnableDlgItem(this, kDriveType, !os2_mode());
  tools::EnableDlgItem(this, kDriveTypeLabel, !os2_mode());
  // Loaded just when the dialog opens on a local directory. A dialog opened on another computer's
  // directory starts with an empty local path.
  if (initial) path_->setText(pm::FromPm(item().header.path_text()));
}

void dpModDrvDlgProc::AnotherComputer(bool initial) {
  for (const uint32_t id : {kPathLabel, kPath, kFind}) tools::ShowDlgItem(this, id, false);
  for (const uint32_t id : {kServerLabel, kServer, kResourceLabel, kResource}) {
    tools::ShowDlgItem(this, id, true);
  }
  // Disabled but not hidden, and the selected row stays, so ThisComputer() has nothing to restore.
  tools::EnableDlgItem(this, kDriveType, false);
  tools::EnableDlgItem(this, kDriveTypeLabel, false);
  if (initial) {
    const NetworkPathParts parts = SplitNetworkPath(item().header.path_text());
    server_->setText(pm::FromPm(parts.server));
    resource_->setText(pm::FromPm(parts.resource));
  }
}

void dpModDrvDlgProc::FindPath() {
  const QString title = pm::TableMnemonic(kTitleFindPath) + " (" + pm::FromPm(item().name) + ")";
  std::optional<std::string> chosen = tools::FindDirectory(this, title, kPathLimit);
  // Without a choice the path field keeps its text.
  if (!chosen) return;
  std::string& path = *chosen;
  // Drops a closing backslash except after a drive's colon: "C:\DATA\" becomes "C:\DATA", while
  // "C:\" stays, as the character before the backslash is ':'. The length test keeps size() - 2
  // within the string.
  if (path.size() > 1 && path.ends_with('\\') && path[path.size() - 2] != ':') path.pop_back();
  path_->setText(pm::FromPm(path));
}

void dpModDrvDlgProc::OnOk() {
  std::string path;
  if (tools::IsDlgItemSelected(this, kAnotherComputer)) {
    const std::string server = FieldText(server_);
    if (server.empty() || !tools::IsServerNameText(server)) {
      pm::WinAlarm(pm::Alarm::kError);
      server_->setFocus();
      return;
    }
    const std::string resource = FieldText(resource_);
    // Names with a leading "@" are devices, so they get a message of their own. An empty name
    // passes here and is refused by the next test.
    if (resource.starts_with('@')) {
      tools::Msg(this, kMsgDriveWithAt);
      resource_->setFocus();
      return;
    }
    if (resource.empty() || !tools::IsServerNameText(resource) || !IsValidResourceName(resource)) {
      tools::Msg(this, kMsgInvalidName);
      resource_->setFocus();
      return;
    }
    // Set after the last check of this branch; a refusal above leaves the item untouched.
    item().global = 1;
    path = MakeNetworkPath(server, resource);
  } else {
    path = FieldText(path_).substr(0, kPathRead);
    // The length is tested first, so that both characters can be read. "C:" is enough to pass;
    // "\DATA" is not, as it lacks the drive letter.
    if (path.size() < 2 || !IsLetter(path[0]) || path[1] != ':') {
      tools::Msg(this, kMsgBadDrivePath);
      path_->setFocus();
      return;
    }
    // Here the root loses its backslash too: "C:\" is stored as "C:". At least two characters
    // remain, because the second one is known to be a colon. It comes before the length check, so
    // the backslash does not count.
    if (path.ends_with('\\')) path.pop_back();
    // A longer path would be stored cut and share another directory.
    if (path.size() > kSharedPathMax) {
      tools::Msg(this, kMsgPathTooLong, static_cast<unsigned>(kSharedPathMax));
      path_->setFocus();
      return;
    }
    item().global = 0;
  }
  // Waits until both branches have finished their checks, so a refused OK does not store the
  // description either.
  StoreDescriptionField();
  SetResourcePath(item().header, CountryUpper(path));
  // With no row selected the stored type stays as it was, instead of being overwritten by the
  // value of an empty selection.
  if (drive_type_->currentIndex() >= 0) {
    item().header.path.drive_type = static_cast<uint8_t>(drive_type_->currentData().toUInt());
  }
  accept();
}

}  // namespace qm::netadmin
