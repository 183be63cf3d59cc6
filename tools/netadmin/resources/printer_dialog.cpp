/*
 * Edits a shared printer, which may be a local port or queue, a remote printer, or a printer that
 * another computer shares. The three radio buttons run ThisComputer(), AnotherComputer() or
 * RemotePrinter(), which fill or blank the printer list and enable the controls that fit. Row n of
 * the list box is described by printers_[n], so the two must grow and be cleared together. In OS/2
 * mode the list also offers print queues, and a queue not found on this computer is confirmed
 * through dpQueueDlgProc. OnOk writes the first two kinds of location itself and leaves a local
 * printer to TakeLocalPrinter().
 */
#include "tools/netadmin/resources/printer_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "base/text.h"
#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "platform/spooler/spooler.h"
#include "tools/common/dialog_items.h"
#include "tools/common/entry_filters.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/netadmin/printers/printer_dialogs.h"
#include "tools/netadmin/resources/resource_editor.h"
#include "tools/netadmin/resources/resource_strings.h"
#include "tools/netadmin/store/resource_type.h"

namespace qm::netadmin {

namespace {

constexpr uint32_t kDescription = 2210;
constexpr uint32_t kIcon = 2211;
constexpr uint32_t kIconFind = 2212;
constexpr uint32_t kThisComputer = 2213;
constexpr uint32_t kAnotherComputer = 2214;
constexpr uint32_t kRemote = 2215;
constexpr uint32_t kServerLabel = 2216;
constexpr uint32_t kServer = 2217;
constexpr uint32_t kResourceLabel = 2218;
constexpr uint32_t kResource = 2219;
constexpr uint32_t kList = 2220;
constexpr uint32_t kSerial = 2221;
constexpr uint32_t kOptions = 2222;
constexpr uint32_t kSetup = 2223;
constexpr uint32_t kListGroup = 2224;
constexpr uint32_t kQueueField = 910;

constexpr uint16_t kTextRemotePrinter = 9953;
constexpr uint16_t kTextPrintServer = 9954;
constexpr uint16_t kTextQueueOrPort = 7150;
constexpr uint16_t kTextOtherQueue = 7152;

constexpr char kSource[] = "RESCEDIT.C";
// The limit for a name that is typed. Queues reported by the spooler may be longer, up to
// kListedQueueNameMax.
constexpr size_t kQueueNameMax = 8;
constexpr size_t kListedQueueNameMax = 15;
constexpr size_t kLineMax = 511;
// The blank at the front belongs to the set: a name with a space in it is refused as well.
constexpr std::string_view kQueueRefused = " .,|\"\\/<>:?*+=";
constexpr Status kMoreData{234};

// Relies on the codes from COM1 to COM4 being consecutive, as does the loop over the ports in
// FillPrinterList().
constexpr bool IsComPort(int16_t code) { return code >= kDeviceCom1 && code <= kDeviceCom4; }

}  // namespace

// An empty name passes, so callers that need a name test for that themselves. "LASER" passes;
// "LASER.1" fails for its dot and "LASERJET4" for its nine characters.
bool IsQueueNameText(std::string_view name) {
  return name.size() <= kQueueNameMax &&
         name.find_first_of(kQueueRefused) == std::string_view::npos;
}

// ---------------------------------------------------------------------------------------------

dpQueueDlgProc::dpQueueDlgProc(QWidget* owner, Admin& admin, std::string name)
    : QDialog(owner), name_(std::move(name)) {
  pm::SetId(this, kId);
  setWindowTitle(tr("Print Queue"));
  auto* explanation = new QLabel(
      pm::FromPm("You have selected an OS/2 print queue that is not installed, or is installed "
                 "on a different computer.  Enter the printer \"physical name\" from the OS/2 "
                 "settings for the printer."),
      this);
  explanation->setTextFormat(Qt::PlainText);
  explanation->setWordWrap(true);
  field_ = MakeField(this, kQueueField, static_cast<int>(kQueueNameMax), tr("Print queue name"));
  tools::InstallSrvEntryFilter(field_);
  field_->setText(pm::FromPm(name_));
  // The proposed name is selected as a whole, so typing replaces it and Enter can keep it.
  field_->selectAll();
  auto* row = new QHBoxLayout;
  row->addWidget(MakeLabel(this, 0, "~Print queue name:", field_));
  row->addWidget(field_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(explanation);
  layout->addLayout(row);
  layout->addStretch(1);
  layout->addLayout(MakeDialogButtons(this, kId, admin));
  connect(pm::Item<QPushButton>(this, kDidOk), &QPushButton::clicked, this, [this] { OnOk(); });
  setMinimumWidth(fontMetrics().averageCharWidth() * 60);
  field_->setFocus();
}

void dpQueueDlgProc::OnOk() {
  const std::string text = FieldText(field_);
  if (text.empty() || !IsQueueNameText(text)) {
    tools::Msg(this, kMsgBadQueueName);
    field_->setFocus();
    return;
  }
  // Set just after the checks, so name() still gives the name passed in when the dialog is
  // cancelled.
  name_ = text;
  accept();
}

// ---------------------------------------------------------------------------------------------

dpModPrtDlgProc::dpModPrtDlgProc(QWidget* owner, Admin& admin, ResourceItem& item)
    : ResourceDialog(owner, admin, item, kId, "Resource Settings") {
  QLineEdit* description = MakeDescriptionField(kDescription);

  auto* location = new QGroupBox(tr("Location"), this);
  auto* this_computer = new QRadioButton(pm::MnemonicText("~This Computer"), location);
  pm::SetId(this_computer, kThisComputer);
  auto* another = new QRadioButton(pm::MnemonicText("~Another Computer"), location);
  pm::SetId(another, kAnotherComputer);
  auto* remote = new QRadioButton(pm::MnemonicText("A ~Remote Printer"), location);
  pm::SetId(remote, kRemote);
  server_ = MakeField(location, kServer, static_cast<int>(kServerNameMax), tr("Server"));
  resource_ = MakeField(location, kResource, static_cast<int>(kRemoteResourceMax), tr("Resource"));
  tools::InstallSrvEntryFilter(server_);
  tools::InstallSrvEntryFilter(resource_);
  auto* grid = new QGridLayout(location);
  grid->addWidget(this_computer, 0, 0, 1, 2);
  grid->addWidget(another, 1, 0, 1, 2);
  grid->addWidget(remote, 2, 0, 1, 2);
  grid->addWidget(MakeLabel(location, kServerLabel, "~Server:", server_), 3, 0);
  grid->addWidget(server_, 3, 1);
  grid->addWidget(MakeLabel(location, kResourceLabel, "~Resource:", resource_), 4, 0);
  grid->addWidget(resource_, 4, 1);
  grid->setColumnStretch(1, 1);

  auto* printer = new QGroupBox(tr("Printer"), this);
  pm::SetId(printer, kListGroup);
  list_ = new QComboBox(printer);
  pm::SetId(list_, kList);
  list_->setEditable(true);
  list_->setInsertPolicy(QComboBox::NoInsert);
  list_->setAccessibleName(tr("Printer"));
  list_->setMinimumContentsLength(24);
  auto* settings = new QHBoxLayout;
  for (const auto& [id, text] : {std::pair{kSerial, "S~erial"}, std::pair{kOptions, "~Options"},
                                 std::pair{kSetup, "Se~tup"}}) {
    // The buttons are found again by id for the connections below, so they must exist before those
    // lines run.
    settings->addWidget(MakeButton(printer, id, text));
  }
  settings->addStretch(1);
  auto* printer_layout = new QVBoxLayout(printer);
  printer_layout->addWidget(list_);
  printer_layout->addLayout(settings);
  connect(pm::Item<QPushButton>(this, kSerial), &QPushButton::clicked, this,
          [this] { (void)EditPrinterSerial(this, this->item()); });
  connect(pm::Item<QPushButton>(this, kOptions), &QPushButton::clicked, this,
          [this] { (void)EditPrinterOptions(this, this->item()); });
  // Whether the printer is remote is asked at the time of the click, since the user may have
  // changed the location after the dialog opened.
  connect(pm::Item<QPushButton>(this, kSetup), &QPushButton::clicked, this, [this] {
    (void)EditPrinterSetup(this, this->item(), tools::IsDlgItemSelected(this, kRemote),
                           this->admin().edit_mode());
  });

  auto* top = new QGridLayout;
  top->addWidget(MakeLabel(this, 0, "~Description:", description), 0, 0);
  top->addWidget(description, 0, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(location);
  layout->addWidget(printer);
  layout->addWidget(MakeIconRow(kIcon, kIconFind));
  layout->addStretch(1);
  layout->addLayout(MakeButtons());

  connect(this_computer, &QRadioButton::clicked, this, [this] { ThisComputer(); });
  connect(another, &QRadioButton::clicked, this, [this] { AnotherComputer(); });
  connect(remote, &QRadioButton::clicked, this, [this] { RemotePrinter(); });
  // Connected before the first fill, so the Serial button already follows the rows that the fill
  // selects.
  connect(list_, &QComboBox::currentIndexChanged, this, [this] { UpdateSerialButton(); });

  // An item of any other class opens on This Computer. The handler is called by hand because
  // setChecked() does not emit clicked.
  if (item.resource_class == kClassRemotePrinter) {
    remote->setChecked(true);
    RemotePrinter();
  } else {
    this_computer->setChecked(true);
    ThisComputer();
  }
  if (os2_mode()) tools::EnableDlgItem(this, kOptions, false);
  description->setFocus();
}

// Fills the list first, since failure there ends the dialog. The server fields keep their text
// while disabled.
void dpModPrtDlgProc::ThisComputer() {
  if (!FillPrinterList()) {
    // During construction the dialog is not visible and cannot be rejected in a useful way, so the
    // failure is left in ready_. When the user's click led here, the dialog closes at once.
    ready_ = false;
    if (isVisible()) reject();
    return;
  }
  for (const uint32_t id : {kServerLabel, kServer, kResourceLabel, kResource}) {
    tools::EnableDlgItem(this, id, false);
  }
  UpdateSerialButton();
  tools::EnableDlgItem(this, kOptions, !os2_mode());
  tools::EnableDlgItem(this, kSetup, true);
}

void dpModPrtDlgProc::AnotherComputer() {
  printers_.clear();
  list_->clear();
  // With the rows gone, the edit field of the disabled list shows a fixed text in place of a
  // printer.
  list_->setEditText(pm::TableMnemonic(kTextPrintServer));
  list_->setEnabled(false);
  for (const uint32_t id : {kSerial, kOptions, kSetup}) tools::EnableDlgItem(this, id, false);
  for (const uint32_t id : {kServerLabel, kServer, kResourceLabel, kResource}) {
    tools::EnableDlgItem(this, id, true);
  }
  // Done on the first switch only: the server starts empty and the resource with the "@" that a
  // device name needs. Later switches keep what the user typed.
  if (!server_prepared_) {
    server_prepared_ = true;
    server_->clear();
    resource_->setText("@");
  }
}

void dpModPrtDlgProc::RemotePrinter() {
  // No rows are needed, because OnOk takes the remote printer from the radio button and does not
  // look at the list.
  printers_.clear();
  list_->clear();
  list_->setEditText(pm::TableMnemonic(kTextRemotePrinter));
  list_->setEnabled(false);
  for (const uint32_t id : {kServerLabel, kServer, kResourceLabel, kResource}) {
    tools::EnableDlgItem(this, id, false);
  }
  // Called directly, as clearing a list that is already empty changes no index and sends no
  // signal.
  UpdateSerialButton();
  tools::EnableDlgItem(this, kOptions, true);
  tools::EnableDlgItem(this, kSetup, true);
}

// Serial settings apply to a remote printer and, outside OS/2 mode, to a COM port: the button is
// on for COM2 and off for LPT1.
void dpModPrtDlgProc::UpdateSerialButton() {
  bool serial = tools::IsDlgItemSelected(this, kRemote);
  const int row = list_->currentIndex();
  // The index is -1 while the list is empty, and signals also arrive while it is being rebuilt.
  // The range test keeps such a moment from reading beyond printers_.
  if (!serial && !os2_mode() && row >= 0 && row < static_cast<int>(printers_.size())) {
    serial = IsComPort(printers_[static_cast<size_t>(row)].device_code);
  }
  tools::EnableDlgItem(this, kSerial, serial);
}

void dpModPrtDlgProc::AddEntry(const QString& text, PrinterListEntry entry) {
  // The description has to be stored before the row is added. The first row of an empty list
  // becomes current at once, which calls UpdateSerialButton(), and that reads printers_[0].
  printers_.push_back(std::move(entry));
  list_->addItem(text);
}

// Returns false just when memory runs out. A spooler that gives no queues is not a failure: the
// result is true, nothing is added, and the caller goes on to the ports. It sets selected when it
// finds the stored queue and never clears it.
bool dpModPrtDlgProc::AddLocalQueues(bool& selected) {
  uint32_t returned = 0;
  uint32_t total = 0;
  uint32_t needed = 0;
  // The first call passes no buffer and serves to learn the size needed; the second one fetches
  // the records.
  const Status asked = spooler::SplEnumQueue("", spooler::kLevel3, {}, &returned, &total, &needed);
  if ((asked != kMoreData && asked != spooler::NERR_BufTooSmall) || needed == 0) return true;
  // The records hold pointers: the buffer is aligned for them.
  std::vector<uint64_t> buffer;
  try {
    // Rounds up to whole 8-byte words: 20 bytes needed give (20 + 7) / 8 = 3 words, or 24 bytes.
    buffer.resize((needed + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  } catch (const std::bad_alloc&) {
    tools::erLog(kSource, __LINE__, 0, tools::Msg(this, kMsgNoMemory));
    return false;
  }
  const MutableBytes bytes(reinterpret_cast<uint8_t*>(buffer.data()), needed);
  const Status status =
      spooler::SplEnumQueue("", spooler::kLevel3, bytes, &returned, &total, &needed);
  // More data than fits is accepted, as queues may have been added between the two calls. The loop
  // then uses the records that did arrive, counted by returned.
  if (status != NO_ERROR && status != kMoreData) return true;
  const auto* queues = reinterpret_cast<const spooler::QueueInfo3*>(buffer.data());
  const std::string_view stored = item().header.path_text();
  // A stored queue path may begin with a blank, which is not part of the name and would spoil the
  // comparison.
  const std::string_view stored_name = stored.starts_with(' ') ? stored.substr(1) : stored;
  for (uint32_t i = 0; i < returned; ++i) {
    const std::string_view name = queues[i].name;
    // A queue with a longer name is left out of the list altogether, not shown with its name cut.
    if (name.size() > kListedQueueNameMax) continue;
    std::string comment = queues[i].comment;
    // Replaces line breaks and other control characters so that the entry stays on one line. The
    // name itself is not altered, as it is what gets stored.
    for (char& c : comment) {
      if (IsControl(c)) c = ' ';
    }
    std::string text = Concat(name, " - ", comment);
    // Cuts the line shown to kLineMax characters; the entry in printers_ keeps the full name.
    text.resize(std::min(text.size(), kLineMax));
    AddEntry(pm::FromPm(text), {std::string(name), kDeviceQueue, false});
    // The first match wins, and the comparison respects case. The stored name is cut to the length
    // that a listed name can have.
    if (!selected && item().header.path.device_code == kDeviceQueue &&
        stored_name.substr(0, kListedQueueNameMax) == name) {
      list_->setCurrentIndex(list_->count() - 1);
      selected = true;
    }
  }
  return true;
}

// Lists queues first, in OS/2 mode, and then the ports, and selects the row that matches the item.
// The flag selected passes through the stages so that a later one does not override an earlier
// match.
bool dpModPrtDlgProc::FillPrinterList() {
  list_->setEnabled(true);
  list_->clear();
  printers_.clear();
  bool selected = false;
  const int16_t code = item().header.path.device_code;
  if (os2_mode()) {
    if (auto* group = pm::Item<QGroupBox>(this, kListGroup)) {
      group->setTitle(pm::TableMnemonic(kTextQueueOrPort));
    }
    tools::EnableDlgItem(this, kSerial, false);
    tools::EnableDlgItem(this, kOptions, false);
    // With a control directory on a network path, this computer's queues are not listed. The ports
    // and the entry for another queue are still offered.
    if (!IsGlobalPath(admin().control_dir()) && !AddLocalQueues(selected)) return false;

    const QString other = pm::TableMnemonic(kTextOtherQueue);
    const std::string_view stored = item().header.path_text();
    const std::string_view stored_name = stored.starts_with(' ') ? stored.substr(1) : stored;
    // The item's queue is not among those listed, so it gets a row of its own and is selected. A
    // stored LASER2 shows as "LASER2 - " and the text for other queues. The last member, true,
    // makes OK ask for the name again.
    if (!selected && code == kDeviceQueue && !stored_name.empty()) {
      const std::string name(stored_name.substr(0, kQueueNameMax));
      AddEntry(pm::FromPm(name) + " - " + other, {name, kDeviceQueue, true});
      list_->setCurrentIndex(list_->count() - 1);
      selected = true;
    } else {
      // No name is known here, so dpQueueDlgProc opens with an empty field if the user picks this
      // row.
      AddEntry(other, {{}, kDeviceQueue, true});
    }
  }
  // Runs over the device codes from LPT1 to COM4, so those codes have to be consecutive and in
  // that order.
  for (int16_t port = kDeviceLpt1; port <= kDeviceCom4; ++port) {
    AddEntry(pm::FromPm(DeviceName(port)), {std::string(DeviceName(port)), port, false});
    if (!selected && port == code) {
      list_->setCurrentIndex(list_->count() - 1);
      selected = true;
    }
  }
  // If nothing matches the item, the first row is proposed. In other than OS/2 mode that is LPT1,
  // also for an item that holds a queue.
  if (!selected) list_->setCurrentIndex(0);
  return true;
}

void dpModPrtDlgProc::OnOk() {
  StoreDescriptionField();
  ResourceItem& resource = item();
  if (tools::IsDlgItemSelected(this, kAnotherComputer)) {
    pm::WinAlarm(pm::Alarm::kWarning);
    // An answer other than Yes leaves the dialog open with the location unchanged.
    if (tools::Ask(this, pm::MbButtons::kYesNo, kMsgGlobalPrinter) != pm::MbAnswer::kYes) return;
    const std::string server = FieldText(server_);
    if (server.empty() || !tools::IsServerNameText(server)) {
      pm::WinAlarm(pm::Alarm::kError);
      server_->setFocus();
      return;
    }
    const std::string name = FieldText(resource_);
    const auto refuse = [this](uint16_t message) {
      tools::Msg(this, message);
      resource_->setFocus();
    };
    // The checks run from the special to the general, so a name that isn't a plain device name
    // gets the message about "@", not the one for invalid names.
    if (!IsPlainDeviceName(name)) return refuse(kMsgDeviceNeedsAt);
    if (!tools::IsServerNameText(name) || !IsValidResourceName(name))
      return refuse(kMsgInvalidName);
    resource.global = 1;
    resource.kind = kKindDevice;
    // The class is the same whatever port the other computer prints on.
    resource.resource_class = kClassParallelPrinter;
    SetResourcePath(resource.header, MakeNetworkPath(server, name));
    accept();
    return;
  }
  if (tools::IsDlgItemSelected(this, kRemote)) {
    resource.global = 0;
    resource.kind = kKindDevice;
    resource.resource_class = kClassRemotePrinter;
    // Device code, path and class are written together, so that the dialog opens on the remote
    // printer the next time.
    resource.header.path.device_code = kDeviceRemote;
    SetDevicePath(resource.header, kDeviceRemote);
    accept();
    return;
  }
  TakeLocalPrinter();
}

void dpModPrtDlgProc::TakeLocalPrinter() {
  // The list can be typed into, so the text decides and not the current row, which may be left
  // over from an earlier choice.
  const std::string text = pm::ToPm(list_->currentText());
  int found = -1;
  for (int row = 0; row < list_->count(); ++row) {
    std::string line = pm::ToPm(list_->itemText(row));
    if (TrimRight(line) == text) {
      found = row;
      break;
    }
  }
  std::string name;
  int16_t code = kDeviceQueue;
  if (found < 0) {
    // Outside OS/2 mode the text has to be one of the rows; a name that is typed freely makes
    // sense for a queue alone.
    if (!os2_mode()) {
      tools::Msg(this, kMsgBadPrinter, text.c_str());
      list_->setFocus();
      return;
    }
    if (text.empty() || !IsQueueNameText(text)) {
      tools::Msg(this, kMsgBadQueueName);
      list_->setFocus();
      return;
    }
    // The code keeps its starting value kDeviceQueue: free text that passed the check is taken as
    // a queue name without a further question.
    name = text;
  } else {
    // Works because row and index agree. It is a reference, so the name entered below is also kept
    // in the list's entry.
    PrinterListEntry& entry = printers_[static_cast<size_t>(found)];
    code = entry.device_code;
    if (code == kDeviceQueue) {
      if (entry.other_queue) {
        dpQueueDlgProc ask(this, admin(), entry.name);
        // Cancelling the question returns to this dialog. Location, class and path are written
        // further down, so they are unchanged.
        if (ask.exec() != QDialog::Accepted) {
          list_->setFocus();
          return;
        }
        entry.name = ask.name();
      }
      name = entry.name;
    } else {
      // A port gets its name from its code, not from the text of the row.
      name = std::string(DeviceName(code));
    }
  }
  ResourceItem& resource = item();
  resource.global = 0;
  resource.kind = kKindDevice;
  // The codes that reach this point are the queue's and those of LPT and COM ports, so what is
  // neither a queue nor a COM port is parallel.
  resource.resource_class = code == kDeviceQueue ? kClassQueue
                            : IsComPort(code)    ? kClassSerialPrinter
                                                 : kClassParallelPrinter;
  resource.header.path.device_code = code;
  // Serves ports as well as queues; device_code, set just above, tells which of them the name
  // belongs to.
  SetQueuePath(resource.header, name);
  accept();
}

}  // namespace qm::netadmin
