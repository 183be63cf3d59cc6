/*
 * Edits a printer's flags, timeouts and page values in the path area of the resource's header. The
 * constructor fills the controls from the header, and afterwards the controls hold the working
 * state while the header stays untouched. EnableTimeouts() keeps each timeout usable only while
 * its check box is set. OK reaches Store() through PrinterDialog, which checks every number first
 * and then writes all fields together, so Cancel or a refused text leaves the item as it was.
 */
#include "tools/netadmin/printers/printer_options.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/pm/controls.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_items.h"
#include "tools/netadmin/store/printer_settings.h"

namespace qm::netadmin {

namespace {

// These ids are how EnableTimeouts() and Store() find the controls again, since only the check
// boxes are kept as members.
enum : uint32_t {
  kNotification = 2111,
  kImmediate = 2112,
  kBanner = 2113,
  kFormFeed = 2114,
  kNotifyLabel = 2117,
  kNotifyTimeout = 2118,
  kNotifyRange = 2119,
  kPrintLabel = 2120,
  kPrintTimeout = 2121,
  kPrintRange = 2122,
  kTabWidth = 2123,
  kPaperWidth = 2124,
  kLinesPerPage = 2125,
  kCharsPerSecond = 2126,
};

// The largest value of the uint8_t fields to which Store() casts tab width, paper width and lines
// per page.
constexpr int kMaxByte = 255;

// Id 0 stands for a label that is never looked up, so none is set on it.
QLabel* Label(QWidget* parent, std::string_view text, uint32_t id = 0) {
  auto* label = new QLabel(pm::MnemonicText(text), parent);
  if (id != 0) pm::SetId(label, id);
  return label;
}

QCheckBox* CheckBox(QWidget* parent, std::string_view text, uint32_t id, bool checked) {
  auto* box = new QCheckBox(pm::MnemonicText(text), parent);
  pm::SetId(box, id);
  box->setChecked(checked);
  return box;
}

}  // namespace

dpModPrtOptDlgProc::dpModPrtOptDlgProc(QWidget* owner, ResourceItem& item)
    : PrinterDialog(owner, kPrinterOptionsDialog, "Printer Options", item.name), item_(item) {
  const ResourcePathArea& path = item.header.path;
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  layout->addLayout(grid);
  // `row` moves on only with the last control of a grid row; an earlier increment would split a
  // label from its spin button.
  int row = 0;

  notification_ = CheckBox(this, "~Notification", kNotification, path.notification != 0);
  grid->addWidget(notification_, row++, 0, 1, 3);
  QLabel* label = Label(this, "N~otification Timeout:", kNotifyLabel);
  grid->addWidget(label, row, 0);
  // The header keeps this timeout in ticks and the dialog shows whole seconds. The division drops
  // a part of a second, so OK then stores the rounded-down time.
  grid->addWidget(MakeSpin(kNotifyTimeout, kMaxTimeoutSeconds,
                           path.notification_timeout / kTicksPerSecond, label),
                  row, 1);
  grid->addWidget(Label(this, "0..3600 seconds", kNotifyRange), row++, 2);

  immediate_ = CheckBox(this, "~Immediate Printing", kImmediate,
                        (path.printer_flags & kPrintImmediately) != 0);
  grid->addWidget(immediate_, row++, 0, 1, 3);
  label = Label(this, "~Print Timeout:", kPrintLabel);
  grid->addWidget(label, row, 0);
  // Unlike the notification timeout, this one is held in seconds and needs no conversion.
  grid->addWidget(MakeSpin(kPrintTimeout, kMaxTimeoutSeconds, path.print_timeout, label), row, 1);
  grid->addWidget(Label(this, "0..3600 seconds", kPrintRange), row++, 2);

  banner_ = CheckBox(this, "Print ~Banner Page", kBanner, (path.printer_flags & kBannerPage) != 0);
  grid->addWidget(banner_, row++, 0, 1, 3);
  form_feed_ =
      CheckBox(this, "Send ~Form Feed", kFormFeed, (path.printer_flags & kFormFeedAfterJob) != 0);
  grid->addWidget(form_feed_, row++, 0, 1, 3);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  grid->addWidget(line, row++, 0, 1, 4);

  struct PageValue {
    std::string_view text;
    uint32_t id;
    int maximum;
    int value;
    std::string_view range;
  };
  // The range texts are plain labels, not derived from the maximum beside them, so both must be
  // changed together.
  const PageValue values[] = {
      {"~Tab Width:", kTabWidth, kMaxByte, path.tab_width, "0..255"},
      {"P~aper Width:", kPaperWidth, kMaxByte, path.paper_width, "0..255"},
      {"~Lines per Page:", kLinesPerPage, kMaxByte, path.lines_per_page, "0..255"},
      {"~Characters per Second:", kCharsPerSecond, kMaxCharsPerSecond, path.chars_per_second,
       "0..32767"},
  };
  for (const PageValue& value : values) {
    label = Label(this, value.text);
    grid->addWidget(label, row, 0);
    grid->addWidget(MakeSpin(value.id, value.maximum, value.value, label), row, 1);
    grid->addWidget(Label(this, value.range), row++, 2);
  }
  // The empty fourth column takes up the spare width, which keeps labels, spin buttons and ranges
  // close together at the left.
  grid->setColumnStretch(3, 1);

  layout->addStretch(1);
  AddButtons(layout);

  // clicked comes from the user only, not from setChecked(), so the state loaded from the header
  // needs the direct call below. That call must follow the creation of the controls, which are
  // looked up by id.
  connect(notification_, &QCheckBox::clicked, this, &dpModPrtOptDlgProc::EnableTimeouts);
  connect(immediate_, &QCheckBox::clicked, this, &dpModPrtOptDlgProc::EnableTimeouts);
  EnableTimeouts();
}

// Label, spin button and range text are switched together. A disabled timeout keeps its number,
// and Store() still saves it, so it is there again when the box is checked later.
void dpModPrtOptDlgProc::EnableTimeouts() {
  for (const uint32_t id : {kNotifyLabel, kNotifyTimeout, kNotifyRange}) {
    tools::EnableDlgItem(this, id, notification_->isChecked());
  }
  for (const uint32_t id : {kPrintLabel, kPrintTimeout, kPrintRange}) {
    tools::EnableDlgItem(this, id, immediate_->isChecked());
  }
}

bool dpModPrtOptDlgProc::Store() {
  // Every text is checked before the first field is written, so a refusal cannot leave the header
  // half changed.
  if (!SpinTextsAccepted({kNotifyTimeout, kPrintTimeout, kTabWidth, kPaperWidth, kLinesPerPage,
                          kCharsPerSecond})) {
    return false;
  }
  const auto value = [this](uint32_t id) { return tools::QuerySpinValue(this, id); };
  const int32_t notify_seconds = value(kNotifyTimeout);
  const int32_t print_timeout = value(kPrintTimeout);
  const int32_t tab_width = value(kTabWidth);
  const int32_t paper_width = value(kPaperWidth);
  const int32_t lines_per_page = value(kLinesPerPage);
  const int32_t chars_per_second = value(kCharsPerSecond);
  // QuerySpinValue enables the buttons it reads; the dialog ends here anyway.

  ResourcePathArea& path = item_.header.path;
  // Turns seconds back into ticks. The product has to fit 16 bits: at 3600 seconds that holds for
  // up to 18 ticks per second (64800), while 19 would give 68400 and wrap.
  path.notification_timeout = static_cast<uint16_t>(notify_seconds * kTicksPerSecond);
  path.print_timeout = static_cast<uint16_t>(print_timeout);
  path.tab_width = static_cast<uint8_t>(tab_width);
  path.paper_width = static_cast<uint8_t>(paper_width);
  path.lines_per_page = static_cast<uint8_t>(lines_per_page);
  path.chars_per_second = static_cast<uint16_t>(chars_per_second);
  // The same speed is stored a second time, scaled down to one byte. At 32767 the quotient fits
  // only if the divisor is at least 128, which gives 255.
  path.chars_per_second_146 = static_cast<uint8_t>(chars_per_second / kCpsDivisor);
  // Any nonzero value was shown as checked; it is stored back as exactly 1.
  path.notification = notification_->isChecked() ? 1 : 0;

  // Starts from the stored flags so that bits without a check box here survive.
  uint8_t flags = path.printer_flags;
  // Sets or clears one bit and leaves the rest: with flags 0x85 and bit 0x04, off gives 0x81 and
  // on gives 0x85. The cast is needed because the bit operators work on int.
  const auto set = [&flags](uint8_t bit, bool on) {
    flags = static_cast<uint8_t>(on ? (flags | bit) : (flags & ~bit));
  };
  set(kPrintImmediately, immediate_->isChecked());
  set(kBannerPage, banner_->isChecked());
  set(kFormFeedAfterJob, form_feed_->isChecked());
  path.printer_flags = flags;
  return true;
}

}  // namespace qm::netadmin
