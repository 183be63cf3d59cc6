/*
 * Asks for the type and name of a shared resource, either to start a new one or to change the name
 * of one that exists. The type decides whether the name must begin with "@": device_ holds that
 * choice, FixDevicePrefix keeps the field in line with it while the user types, and the final
 * button checks it once more. Only then is the name stored in the caller's item, and a new item
 * also gets its class, icon, default rights and drive type. Nothing is written to storage here.
 */
#include "tools/netadmin/resources/add_dialog.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_items.h"
#include "tools/common/entry_filters.h"
#include "tools/common/msg.h"
#include "tools/netadmin/printers/printer_dialogs.h"
#include "tools/netadmin/resources/resource_dialog.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/resource_list.h"
#include "tools/netadmin/store/resource_type.h"

namespace qm::netadmin {

namespace {

// The five type ids also serve as button ids within the group, and SetUpNewItem reads the choice
// back through them.
constexpr uint32_t kName = 2010;
constexpr uint32_t kTypeGroup = 2011;
constexpr uint32_t kDrive = 2012;
constexpr uint32_t kPrinter = 2013;
constexpr uint32_t kKeyboard = 2014;
constexpr uint32_t kScreen = 2015;
constexpr uint32_t kMail = 2016;
constexpr uint32_t kMore = 2025;
constexpr uint16_t kOkText = 9827;

constexpr uint16_t kMsgDeviceNeedsAt = 10048;
constexpr uint16_t kMsgDriveWithAt = 10047;
constexpr uint16_t kMsgInvalidName = 10049;
constexpr uint16_t kMsgExists = 10050;

constexpr std::string_view kMailName = "@MAIL";

// The type button of a resource class; 0 for a class without one.
uint32_t TypeButtonOf(uint16_t resource_class) {
  // Classes outnumber buttons: four kinds of printer share one and both keyboard classes share
  // another, so a button alone does not tell the class of an existing resource.
  switch (resource_class) {
    case kClassDirectory:
      return kDrive;
    case kClassMail:
      return kMail;
    case kClassBatchKeyboard:
    case kClassDirectKeyboard:
      return kKeyboard;
    case kClassScreen:
      return kScreen;
    case kClassParallelPrinter:
    case kClassSerialPrinter:
    case kClassRemotePrinter:
    case kClassQueue:
      return kPrinter;
    default:
      return 0;
  }
}

}  // namespace

dpAddRscDlgProc::dpAddRscDlgProc(QWidget* owner, Admin& admin, ResourceItem& item)
    : QDialog(owner), admin_(admin), item_(item) {
  pm::SetId(this, kId);
  setWindowTitle(tr("Add Shared Resource"));
  const bool adding = item.mode == kItemAdding;

  auto* types = new QGroupBox(tr("Type"), this);
  pm::SetId(types, kTypeGroup);
  auto* type_layout = new QVBoxLayout(types);
  auto* buttons = new QButtonGroup(this);
  for (const auto& [id, text] : {std::pair{kDrive, "~Drive"}, std::pair{kPrinter, "~Printer"},
                                 std::pair{kKeyboard, "~Keyboard"}, std::pair{kScreen, "~Screen"},
                                 std::pair{kMail, "~Mail"}}) {
    auto* button = new QRadioButton(pm::MnemonicText(text), types);
    pm::SetId(button, id);
    buttons->addButton(button, static_cast<int>(id));
    type_layout->addWidget(button);
    connect(button, &QRadioButton::clicked, this, [this, id = id] { TypeClicked(id); });
  }

  // A new name is typed under a different length limit from that of a stored one, which is loaded
  // into the field as it is.
  name_ = MakeField(
      this, kName,
      adding ? static_cast<int>(kTypedResourceNameMax) : static_cast<int>(kStoredResourceNameMax),
      tr("Resource name"));
  tools::InstallSrvEntryFilter(name_);
  // textEdited fires for the user's typing but not for setText, so the correction made in
  // FixDevicePrefix does not call itself.
  connect(name_, &QLineEdit::textEdited, this, [this] { FixDevicePrefix(true); });

  QPushButton* more = MakeButton(this, kMore, adding ? "~More..." : "~OK");
  if (!adding) more->setText(pm::TableMnemonic(kOkText));
  more->setDefault(true);
  more->setObjectName("ok");
  connect(more, &QPushButton::clicked, this, [this] { More(); });
  QPushButton* cancel = MakeButton(this, kDidCancel, "Cancel");
  cancel->setObjectName("cancel");
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  QPushButton* help = MakeButton(this, kDidHelp, "Help");
  help->setObjectName("help");
  connect(help, &QPushButton::clicked, this, [this] { admin_.ShowDlgHelp(kId); });

  auto* form = new QFormLayout;
  form->addRow(MakeLabel(this, 0, "~Name:", name_), name_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(more);
  row->addWidget(cancel);
  row->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(types);
  layout->addLayout(form);
  layout->addStretch(1);
  layout->addLayout(row);

  if (adding) {
    // setChecked does not emit clicked, so TypeClicked does not run for the first choice and
    // device_ must be set by hand to match Drive.
    device_ = false;
    pm::Item<QRadioButton>(this, kDrive)->setChecked(true);
    const bool devices = admin.edit_mode() != EditMode::kOs2Server;
    tools::EnableDlgItem(this, kKeyboard, devices);
    tools::EnableDlgItem(this, kScreen, devices);
    // The mail resource has a fixed name, so it can be added only while no record of that name
    // exists.
    tools::EnableDlgItem(this, kMail,
                         devices && !ResourceRecordExists(admin.control_dir(), kMailName));
  } else {
    name_->setText(pm::FromPm(item.name));
    name_->selectAll();
    const uint32_t checked = TypeButtonOf(item.resource_class);
    if (checked != 0) pm::Item<QRadioButton>(this, checked)->setChecked(true);
    device_ = checked != kDrive;
    // The type of an existing resource cannot be changed here; the buttons only show it.
    for (const uint32_t id : {kDrive, kPrinter, kKeyboard, kScreen, kMail}) {
      tools::EnableDlgItem(this, id, false);
    }
  }
  name_->setFocus();
}

// Sets device_ before correcting the name, because the correction depends on it. Mail fills in its
// fixed name and locks the field.
void dpAddRscDlgProc::TypeClicked(uint32_t id) {
  if (item_.mode != kItemAdding) return;
  if (id == kMail) {
    name_->setText(pm::FromPm(kMailName));
    name_->setEnabled(false);
    device_ = true;
    return;
  }
  // Leaving Mail clears its fixed name, which would otherwise stay as the name of the next type.
  if (pm::ToPm(name_->text()) == kMailName) name_->clear();
  name_->setEnabled(true);
  device_ = id != kDrive;
  FixDevicePrefix(false);
}

// Strips every leading "@" for a drive and adds one for a device, moving the cursor along. With
// Printer chosen, a typed "L" becomes "@L" and the cursor goes from 1 to 2. An empty field is left
// empty. The alarm is for typing only, not for a change of type.
void dpAddRscDlgProc::FixDevicePrefix(bool alarm) {
  QString text = name_->text();
  const QString before = text;
  int cursor = name_->cursorPosition();
  if (!device_) {
    while (text.startsWith('@')) {
      text.remove(0, 1);
      cursor = std::max(0, cursor - 1);
    }
  } else if (!text.isEmpty() && !text.startsWith('@')) {
    text.prepend('@');
    ++cursor;
  }
  if (text == before) return;
  // Adding "@" to a full field makes it one too long, and the last character is dropped.
  text.truncate(name_->maxLength());
  name_->setText(text);
  name_->setCursorPosition(std::min<int>(cursor, static_cast<int>(text.size())));
  if (alarm) pm::WinAlarm(pm::Alarm::kWarning);
}

// Checks the prefix before the general form of the name, so the user gets the more exact message.
// An empty name for a device, which FixDevicePrefix leaves alone, is caught by the first check.
void dpAddRscDlgProc::More() {
  const std::string typed = FieldText(name_);
  const std::optional<std::string> name = StoredResourceName(typed);
  const auto refuse = [this](uint16_t message) {
    tools::Msg(this, message);
    name_->setFocus();
  };
  if (device_ && !typed.starts_with('@')) return refuse(kMsgDeviceNeedsAt);
  if (!device_ && typed.starts_with('@')) return refuse(kMsgDriveWithAt);
  if (!name || !IsAcceptableResourceName(*name)) return refuse(kMsgInvalidName);

  item_.name = *name;
  if (item_.mode == kItemAdding) {
    // A new name must not belong to an existing record. On a clash the dialog stays open, and the
    // next try overwrites the name set above.
    if (ResourceRecordExists(admin_.control_dir(), item_.name)) {
      tools::Msg(this, kMsgExists, item_.name.c_str());
      name_->setFocus();
      return;
    }
    SetUpNewItem();
  }
  accept();
}

// Fills in what follows from the chosen type; kind and class must be set first, because the icon
// and the default rights are derived from them.
void dpAddRscDlgProc::SetUpNewItem() {
  ResourceRecord& header = item_.header;
  if (tools::IsDlgItemSelected(this, kPrinter)) {
    item_.kind = kKindDevice;
    // Every new printer starts as a queue with the serial defaults filled in.
    item_.resource_class = kClassQueue;
    header.path.device_code = kDeviceQueue;
    SetPrinterSerialDefaults(item_);
  } else if (tools::IsDlgItemSelected(this, kKeyboard)) {
    item_.kind = kKindDevice;
    item_.resource_class = kClassDirectKeyboard;
  } else if (tools::IsDlgItemSelected(this, kScreen)) {
    item_.kind = kKindDevice;
    item_.resource_class = kClassScreen;
  } else if (tools::IsDlgItemSelected(this, kMail)) {
    item_.kind = kKindMail;
    item_.resource_class = kClassMail;
  } else {
    // Drive is the remaining choice, so it needs no test of its own.
    item_.kind = kKindDirectory;
    item_.resource_class = kClassDirectory;
  }
  item_.global = 0;
  item_.icon_id = FirstIconId(IconGroupOf(item_.resource_class));
  // A new resource begins with one entry, everybody, and no templates.
  header.acl = AclEntryList::Everybody(DefaultResourceRights(item_.kind, item_.resource_class));
  header.template_count = 0;
  header.path.drive_type = admin_.edit_mode() == EditMode::kOs2Server ? kDriveOs2 : kDriveDos;
}

}  // namespace qm::netadmin
