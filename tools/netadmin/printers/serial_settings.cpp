/*
 * Edits the serial settings in work_, a copy of the item's header data, through one set of widgets
 * that serves two forms. Hardware access uses separate fields for rate, parity, word length, stop
 * bits and flow control; INT 14 access uses the packed word bios_serial. A change of access stores
 * the choices on screen into work_ and then refills the widgets from the form now chosen. Store
 * copies the serial part of work_ back to the item.
 */
#include "tools/netadmin/printers/serial_settings.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "base/bytes.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"

namespace qm::netadmin {

namespace {

enum : uint32_t {
  kHardwareAccess = 2310,
  kInt14Access = 2311,
  kFlowGroup = 2312,
  kFlowNone = 2313,
  kFlowHardware = 2314,
  kFlowXonXoff = 2315,
  kRateList = 2316,
  kParityList = 2317,
  kSevenBits = 2318,
  kEightBits = 2319,
  kOneStopBit = 2320,
  kTwoStopBits = 2321,
};

QRadioButton* Radio(QWidget* parent, std::string_view text, uint32_t id) {
  auto* button = new QRadioButton(pm::MnemonicText(text), parent);
  pm::SetId(button, id);
  return button;
}

// A group of radio buttons, one under the other.
QGroupBox* Group(QWidget* parent, std::string_view title,
                 std::initializer_list<QRadioButton*> buttons) {
  auto* group = new QGroupBox(pm::MnemonicText(title), parent);
  auto* layout = new QVBoxLayout(group);
  for (QRadioButton* button : buttons) {
    // Radio buttons with the same parent exclude each other. They were created as children of the
    // dialog, so each has to move into its group; otherwise choosing a word length would clear the
    // port access.
    button->setParent(group);
    layout->addWidget(button);
  }
  layout->addStretch(1);
  return group;
}

// A list filled by addItem selects its first entry by itself; a row it lacks selects none.
void SelectRow(QComboBox* list, std::optional<size_t> row) {
  // The item data is the row in the table, which may differ from the position in the list. If the
  // INT 14 list skips table row 2, row 3 stands at position 2 and is found by its data. A row that
  // is not found gives -1, which also selects nothing.
  list->setCurrentIndex(row ? list->findData(static_cast<int>(*row)) : -1);
}

// Gives the table row of the selected entry, not its position, so the result means the same for
// the full list and the shortened one.
std::optional<size_t> SelectedRow(const QComboBox* list) {
  if (list->currentIndex() < 0) return std::nullopt;
  return static_cast<size_t>(list->currentData().toInt());
}

}  // namespace

dpModSerialDlgProc::dpModSerialDlgProc(QWidget* owner, ResourceItem& item)
    : PrinterDialog(owner, kSerialSettingsDialog, "Serial Settings", item.name),
      item_(item),
      work_(item.header.path) {
  // A word length of 0 counts as settings not yet made. The defaults go into the work copy, so
  // Cancel leaves the item without them.
  if (work_.word_length == 0) SetPrinterSerialDefaults(work_);

  hardware_ = Radio(this, "Hardware", kHardwareAccess);
  int14_ = Radio(this, "INT 14", kInt14Access);
  QGroupBox* access = Group(this, "Port Access", {hardware_, int14_});

  flow_none_ = Radio(this, "None", kFlowNone);
  flow_hardware_ = Radio(this, "Hardware", kFlowHardware);
  flow_xon_ = Radio(this, "XON/XOFF", kFlowXonXoff);
  flow_group_ = Group(this, "Flow Control", {flow_none_, flow_hardware_, flow_xon_});
  pm::SetId(flow_group_, kFlowGroup);

  rates_ = new QComboBox(this);
  pm::SetId(rates_, kRateList);
  rates_->setAccessibleName("Baud Rate");
  parities_ = new QComboBox(this);
  pm::SetId(parities_, kParityList);
  parities_->setAccessibleName("Parity");

  bits7_ = Radio(this, "7", kSevenBits);
  bits8_ = Radio(this, "8", kEightBits);
  QGroupBox* word_length = Group(this, "Word Length", {bits7_, bits8_});
  stop1_ = Radio(this, "1", kOneStopBit);
  stop2_ = Radio(this, "2", kTwoStopBits);
  QGroupBox* stop_bits = Group(this, "Stop Bits", {stop1_, stop2_});
  // The visible texts are bare digits, which would tell a screen reader's user nothing about what
  // is counted.
  bits7_->setAccessibleName("7 bits");
  bits8_->setAccessibleName("8 bits");
  stop1_->setAccessibleName("1 stop bit");
  stop2_->setAccessibleName("2 stop bits");

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(access);
  top->addWidget(flow_group_);
  layout->addLayout(top);
  auto* lists = new QFormLayout;
  auto* rate_label = new QLabel(pm::MnemonicText("~Baud Rate:"), this);
  rate_label->setBuddy(rates_);
  auto* parity_label = new QLabel(pm::MnemonicText("~Parity:"), this);
  parity_label->setBuddy(parities_);
  lists->addRow(rate_label, rates_);
  lists->addRow(parity_label, parities_);
  layout->addLayout(lists);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(word_length);
  bottom->addWidget(stop_bits);
  layout->addLayout(bottom);
  layout->addStretch(1);
  AddButtons(layout);

  connect(hardware_, &QRadioButton::clicked, this, [this] { AccessClicked(false); });
  connect(int14_, &QRadioButton::clicked, this, [this] { AccessClicked(true); });

  // Any bit above the low byte of bios_serial selects INT 14: 0x00FF opens as hardware, 0x0100 as
  // INT 14. setChecked sends no clicked signal, so the matching view is filled directly.
  if (work_.bios_serial < 0x100) {
    hardware_->setChecked(true);
    ShowHardwareSerial();
    hardware_->setFocus();
  } else {
    int14_->setChecked(true);
    ShowInt14Serial();
    int14_->setFocus();
  }
}

// Fills the widgets from the separate fields of work_. The lists are rebuilt with every table row,
// since the INT 14 view may have left some out.
void dpModSerialDlgProc::ShowHardwareSerial() {
  int14_shown_ = false;
  flow_group_->setEnabled(true);
  switch (static_cast<FlowControl>(work_.flow_control)) {
    case FlowControl::kHardware:
      flow_hardware_->setChecked(true);
      break;
    case FlowControl::kXonXoff:
      flow_xon_->setChecked(true);
      break;
    // A flow control value that is neither of the two above is shown as None.
    default:
      flow_none_->setChecked(true);
      break;
  }
  (work_.word_length == kWordLength7 ? bits7_ : bits8_)->setChecked(true);
  (work_.stop_bits == 0 ? stop1_ : stop2_)->setChecked(true);

  rates_->clear();
  for (size_t row = 0; row < std::size(kSerialRateTable); ++row) {
    rates_->addItem(kSerialRateTable[row].text, static_cast<int>(row));
  }
  // rate_index is itself a table row; one beyond the table leaves the list without a selection.
  SelectRow(rates_, work_.rate_index);
  parities_->clear();
  std::optional<size_t> parity_row;
  for (size_t row = 0; row < std::size(kSerialParityTable); ++row) {
    parities_->addItem(pm::TableText(kSerialParityTable[row].text_id), static_cast<int>(row));
    if (kSerialParityTable[row].code == work_.parity) parity_row = row;
  }
  SelectRow(parities_, parity_row);
}

// Fills the widgets from bios_serial by masking out one setting at a time. The word length bits
// are compared with the same kWordLength7 that the hardware form uses.
void dpModSerialDlgProc::ShowInt14Serial() {
  int14_shown_ = true;
  const uint16_t word = work_.bios_serial;
  ((word & kBiosWordLengthBits) == kWordLength7 ? bits7_ : bits8_)->setChecked(true);
  ((word & kBiosTwoStopBits) != 0 ? stop2_ : stop1_)->setChecked(true);

  rates_->clear();
  std::optional<size_t> rate_row;
  for (size_t row = 0; row < std::size(kSerialRateTable); ++row) {
    const SerialRate& rate = kSerialRateTable[row];
    // A rate without INT 14 bits is not offered here. The row to select is found by comparing the
    // bits under the mask, and stays empty when no entry matches; parity works the same way.
    if (!rate.int14_bits) continue;
    rates_->addItem(rate.text, static_cast<int>(row));
    if (*rate.int14_bits == (word & kBiosRateBits)) rate_row = row;
  }
  SelectRow(rates_, rate_row);
  parities_->clear();
  std::optional<size_t> parity_row;
  for (size_t row = 0; row < std::size(kSerialParityTable); ++row) {
    const SerialParity& parity = kSerialParityTable[row];
    if (!parity.int14_bits) continue;
    parities_->addItem(pm::TableText(parity.text_id), static_cast<int>(row));
    if (*parity.int14_bits == (word & kBiosParityBits)) parity_row = row;
  }
  SelectRow(parities_, parity_row);
  flow_group_->setEnabled(false);
}

void dpModSerialDlgProc::AccessClicked(bool int14) {
  // A click on the button already checked also sends clicked; there is nothing to convert then.
  if (int14 == int14_shown_) return;
  // The radio buttons have already changed when the click arrives, so the choices are stored under
  // the new access while the lists still show the old view. The refill below must come after this,
  // as it reads work_ and overwrites the widgets.
  StoreSerialSettings();
  if (int14) {
    ShowInt14Serial();
  } else {
    ShowHardwareSerial();
  }
}

// Collects the widgets' state into SerialChoices and applies it to work_. A list without a
// selection passes on an empty row.
void dpModSerialDlgProc::StoreSerialSettings() {
  SerialChoices choices;
  choices.int14 = int14_->isChecked();
  choices.flow = flow_hardware_->isChecked() ? FlowControl::kHardware
                 : flow_xon_->isChecked()    ? FlowControl::kXonXoff
                                             : FlowControl::kNone;
  choices.seven_bits = bits7_->isChecked();
  choices.two_stop_bits = stop2_->isChecked();
  choices.rate_row = SelectedRow(rates_);
  choices.parity_row = SelectedRow(parities_);
  // The qualifier is needed: inside the class the plain name finds this method and not the free
  // function.
  netadmin::StoreSerialSettings(choices, work_);
}

bool dpModSerialDlgProc::Store() {
  // Brings work_ up to date before the copy. Just its first kSerialCopySize bytes go back, so the
  // header data behind them keeps its present contents; a serial field moved past that size would
  // be lost on OK.
  StoreSerialSettings();
  (void)CopyBytes(BytesOf(work_).first(kSerialCopySize), MutableBytesOf(item_.header.path));
  return true;
}

}  // namespace qm::netadmin
