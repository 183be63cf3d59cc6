/*
 * Four dialogs edit a ResourceItem in place. Each constructor builds controls with numeric ids and
 * fills them from the item's header. OnOk stores the description first, reads the controls back,
 * mostly by id, and writes path, mode, device code or class into the item before accept(). The
 * mail dialog and dpModGlbDlgProc join a server and a resource into a network path; a name they
 * refuse returns before accept(), so the dialog stays open with the focus on the field at fault.
 * The keyboard and screen dialogs offer nothing but choices and have nothing to refuse.
 */
#include "tools/netadmin/resources/device_dialogs.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_items.h"
#include "tools/common/entry_filters.h"
#include "tools/common/msg.h"
#include "tools/netadmin/resources/resource_editor.h"
#include "tools/netadmin/resources/resource_strings.h"
#include "tools/netadmin/store/resource_type.h"

namespace qm::netadmin {

namespace {

// Both shown in the disabled resource field and written by OnOk, so the path never depends on what
// that field holds.
constexpr std::string_view kMailName = "@MAIL";
// The server part of a network path, read as the dialogs read it.
constexpr size_t kServerRead = 126;

// The id matters as much as the button: no pointer to it is kept, and OnOk asks for its state by
// id. A changed id must change there too.
QRadioButton* MakeRadio(QWidget* parent, uint32_t id, const char* text) {
  auto* button = new QRadioButton(pm::MnemonicText(text), parent);
  pm::SetId(button, id);
  return button;
}

// A group of two radio buttons, such as Binary and Ascii.
QGroupBox* MakeChoice(QWidget* parent, const QString& title, QRadioButton* first,
                      QRadioButton* second) {
  // Radio buttons with the same parent exclude each other. Moving each pair into a box of its own
  // keeps two choices in one dialog, such as Mode and Type, independent.
  auto* group = new QGroupBox(title, parent);
  first->setParent(group);
  second->setParent(group);
  auto* layout = new QVBoxLayout(group);
  layout->addWidget(first);
  layout->addWidget(second);
  // The box is the parent of the button group, so the two are deleted together.
  auto* exclusive = new QButtonGroup(group);
  exclusive->addButton(first);
  exclusive->addButton(second);
  return group;
}

// The server field: not empty, and a server name as it stands (it may have been set).
bool TakeServer(QLineEdit* field, std::string& server) {
  // The text is assigned before it is checked, so the caller may use it only after a true result.
  // Text beyond kServerRead characters is dropped.
  server = FieldText(field).substr(0, kServerRead);
  if (!server.empty() && tools::IsServerNameText(server)) return true;
  // An empty or unfit name gives a sound and the focus but no message box. Callers just return,
  // which leaves the dialog open for another try.
  pm::WinAlarm(pm::Alarm::kError);
  field->setFocus();
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

dpModMailDlgProc::dpModMailDlgProc(QWidget* owner, Admin& admin, ResourceItem& item)
    : ResourceDialog(owner, admin, item, kId, "Resource Settings") {
  // The control ids 2210 to 2219 are also those of the printer dialog. That does no harm, as an id
  // is looked up within its own dialog, but they don't follow this dialog's kId of 2500.
  QLineEdit* description = MakeDescriptionField(2210);
  auto* location = new QGroupBox(tr("Location"), this);
  QRadioButton* this_computer = MakeRadio(location, 2213, "~This Computer");
  QRadioButton* another = MakeRadio(location, 2214, "~Another Computer");
  server_ = MakeField(location, 2217, static_cast<int>(kServerNameMax), tr("Server"));
  resource_ = MakeField(location, 2219, static_cast<int>(kRemoteResourceMax), tr("Resource"));
  tools::InstallSrvEntryFilter(server_);
  auto* grid = new QGridLayout(location);
  grid->addWidget(this_computer, 0, 0, 1, 2);
  grid->addWidget(another, 1, 0, 1, 2);
  grid->addWidget(MakeLabel(location, 2216, "~Server:", server_), 2, 0);
  grid->addWidget(server_, 2, 1);
  QLabel* resource_label = MakeLabel(location, 2218, "~Resource:", resource_);
  grid->addWidget(resource_label, 3, 0);
  grid->addWidget(resource_, 3, 1);
  // The mail queue of another computer is always its @MAIL.
  resource_label->setEnabled(false);
  // Nothing enables this field again: AnotherComputer() enables the server field alone.
  resource_->setEnabled(false);

  auto* top = new QGridLayout;
  top->addWidget(MakeLabel(this, 0, "~Description:", description), 0, 0);
  top->addWidget(description, 0, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(location);
  layout->addWidget(MakeIconRow(2211, 2212));
  layout->addStretch(1);
  layout->addLayout(MakeButtons());

  // These handlers hang on clicked, which a call of setChecked() does not emit. That is why the
  // constructor also calls the matching handler itself after checking a button.
  connect(this_computer, &QRadioButton::clicked, this, [this] { ThisComputer(); });
  connect(another, &QRadioButton::clicked, this, [this] { AnotherComputer(); });
  if (item.global != 0) {
    another->setChecked(true);
    AnotherComputer();
  } else {
    this_computer->setChecked(true);
    ThisComputer();
  }
  description->setFocus();
}

// Clears the fields on the screen but not the item, so a network path in the item is still there
// if the user switches back before OK.
void dpModMailDlgProc::ThisComputer() {
  server_->clear();
  resource_->clear();
  tools::EnableDlgItem(this, 2216, false);
  server_->setEnabled(false);
}

void dpModMailDlgProc::AnotherComputer() {
  tools::EnableDlgItem(this, 2216, true);
  server_->setEnabled(true);
  // Refilled from the item at each switch: an item that is already another computer's shows its
  // stored server again, any other starts empty. A server typed before switching away is lost.
  server_->setText(item().global != 0
                       ? pm::FromPm(SplitNetworkPath(item().header.path_text()).server)
                       : QString());
  resource_->setText(pm::FromPm(kMailName));
}

void dpModMailDlgProc::OnOk() {
  StoreDescriptionField();
  // Kind and class are set for either location, so the item is a mail queue whatever it held
  // before.
  item().kind = kKindMail;
  item().resource_class = kClassMail;
  if (tools::IsDlgItemSelected(this, 2214)) {
    std::string server;
    // Returns before global and path are touched, so a refused server leaves the item's location
    // as it was.
    if (!TakeServer(server_, server)) return;
    item().global = 1;
    SetResourcePath(item().header, MakeNetworkPath(server, kMailName));
  } else {
    // A path that is not a network path is left alone here; just the flag is cleared.
    item().global = 0;
    // Back on this computer: a network path left behind would still make it another's.
    if (IsGlobalPath(item().header.path_text())) SetResourcePath(item().header, "");
  }
  accept();
}

// ---------------------------------------------------------------------------------------------

dpModKbdDlgProc::dpModKbdDlgProc(QWidget* owner, Admin& admin, ResourceItem& item)
    : ResourceDialog(owner, admin, item, kId, "Resource Settings") {
  QLineEdit* description = MakeDescriptionField(2710);
  QRadioButton* binary = MakeRadio(this, 2712, "Binary");
  QRadioButton* ascii = MakeRadio(this, 2713, "Ascii");
  QRadioButton* direct = MakeRadio(this, 2714, "Direct");
  QRadioButton* batch = MakeRadio(this, 2715, "Batch");
  auto* choices = new QHBoxLayout;
  // The boxes have to be made before the buttons are checked. Until then all four buttons are
  // children of the dialog, and checking Direct would clear Binary. As for the values read, a mode
  // other than 0 shows as Binary, and a device code other than the batch keyboard's shows as
  // Direct.
  choices->addWidget(MakeChoice(this, tr("Mode"), binary, ascii));
  choices->addWidget(MakeChoice(this, tr("Type"), direct, batch));
  (item.header.path.mode != 0 ? binary : ascii)->setChecked(true);
  (item.header.path.device_code == kDeviceBatchKeyboard ? batch : direct)->setChecked(true);

  auto* top = new QGridLayout;
  top->addWidget(MakeLabel(this, 0, "~Description:", description), 0, 0);
  top->addWidget(description, 0, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(choices);
  layout->addWidget(MakeIconRow(2716, 2717));
  layout->addStretch(1);
  layout->addLayout(MakeButtons());
  description->setFocus();
}

// Has no failing path: one button of each pair is checked from the start, so both questions have
// an answer.
void dpModKbdDlgProc::OnOk() {
  StoreDescriptionField();
  ResourceRecord& header = item().header;
  // Writes 1 or 0 whatever nonzero value was read: a stored mode of 3 shows as Binary and goes
  // back as 1.
  header.path.mode = tools::IsDlgItemSelected(this, 2712) ? 1 : 0;
  // One code feeds the path, the device code and the class below, which keeps the three in
  // agreement.
  const int16_t code =
      tools::IsDlgItemSelected(this, 2715) ? kDeviceBatchKeyboard : kDeviceDirectKeyboard;
  SetDevicePath(header, code);
  header.path.device_code = code;
  item().resource_class = DeviceClass(code);
  accept();
}

// ---------------------------------------------------------------------------------------------

dpModScnDlgProc::dpModScnDlgProc(QWidget* owner, Admin& admin, ResourceItem& item)
    : ResourceDialog(owner, admin, item, kId, "Resource Settings") {
  QLineEdit* description = MakeDescriptionField(2610);
  QRadioButton* binary = MakeRadio(this, 2612, "Binary");
  QRadioButton* ascii = MakeRadio(this, 2613, "Ascii");
  (item.header.path.mode != 0 ? binary : ascii)->setChecked(true);

  auto* top = new QGridLayout;
  top->addWidget(MakeLabel(this, 0, "~Description:", description), 0, 0);
  top->addWidget(description, 0, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  // As with the keyboard, Binary stands for a mode other than 0 and Ascii for 0.
  layout->addWidget(MakeChoice(this, tr("Mode"), binary, ascii));
  layout->addWidget(MakeIconRow(2614, 2615));
  layout->addStretch(1);
  layout->addLayout(MakeButtons());
  description->setFocus();
}

void dpModScnDlgProc::OnOk() {
  StoreDescriptionField();
  ResourceRecord& header = item().header;
  header.path.mode = tools::IsDlgItemSelected(this, 2612) ? 1 : 0;
  // The device is fixed, so path and code are written anew at each OK, even when just the mode or
  // the description changed. The resource class is left as it is.
  SetDevicePath(header, kDeviceScreen);
  header.path.device_code = kDeviceScreen;
  accept();
}

// ---------------------------------------------------------------------------------------------

dpModGlbDlgProc::dpModGlbDlgProc(QWidget* owner, Admin& admin, ResourceItem& item)
    : ResourceDialog(owner, admin, item, kId, "Resource Settings") {
  QLineEdit* description = MakeDescriptionField(2810);
  auto* location = new QGroupBox(tr("Location"), this);
  server_ = MakeField(location, 2817, static_cast<int>(kServerNameMax), tr("Server"));
  resource_ = MakeField(location, 2819, static_cast<int>(kRemoteResourceMax), tr("Resource"));
  tools::InstallSrvEntryFilter(server_);
  tools::InstallSrvEntryFilter(resource_);
  // The stored path is the one source of both fields; OnOk joins them again with
  // MakeNetworkPath().
  const NetworkPathParts parts = SplitNetworkPath(item.header.path_text());
  server_->setText(pm::FromPm(parts.server));
  resource_->setText(pm::FromPm(parts.resource));
  auto* grid = new QGridLayout(location);
  grid->addWidget(MakeLabel(location, 2816, "~Server:", server_), 0, 0);
  grid->addWidget(server_, 0, 1);
  grid->addWidget(MakeLabel(location, 2818, "~Resource:", resource_), 1, 0);
  grid->addWidget(resource_, 1, 1);

  auto* top = new QGridLayout;
  top->addWidget(MakeLabel(this, 0, "~Description:", description), 0, 0);
  top->addWidget(description, 0, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(location);
  layout->addWidget(MakeIconRow(2811, 2812));
  layout->addStretch(1);
  layout->addLayout(MakeButtons());
  description->setFocus();
}

// Writes the description and the path and nothing else. Global flag, kind and class keep the
// values the item came with, so the item must already be set up as another computer's device.
void dpModGlbDlgProc::OnOk() {
  StoreDescriptionField();
  std::string server;
  // The server is checked before the resource, so with both wrong the user is led to the server
  // first.
  if (!TakeServer(server_, server)) return;
  const std::string resource = FieldText(resource_);
  // Shows the message and puts the focus back on the resource. It returns nothing, which lets OnOk
  // leave with "return refuse(...)".
  const auto refuse = [this](uint16_t message) {
    tools::Msg(this, message);
    resource_->setFocus();
  };
  // Tested before the general name checks, so that a name failing here gets its own message
  // instead of the one for invalid names.
  if (!IsPlainDeviceName(resource)) return refuse(kMsgDeviceNeedsAt);
  if (!tools::IsServerNameText(resource) || !IsValidResourceName(resource)) {
    return refuse(kMsgInvalidName);
  }
  SetResourcePath(item().header, MakeNetworkPath(server, resource));
  accept();
}

}  // namespace qm::netadmin
