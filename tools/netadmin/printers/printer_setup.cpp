/*
 * Edits one printer's setup in a dialog with two interchangeable panels, one for a list of codes
 * and one for two file names. kept_ holds the codes and names while the dialog is open, and shown_
 * tells which panel the widgets now stand for. LayoutSetupDialog first saves the outgoing panel
 * into kept_ and then fills the incoming one from it, so switching back and forth keeps what was
 * entered. The item's header is read in the constructor and written in Store, after the checks
 * there have passed.
 */
#include "tools/netadmin/printers/printer_setup.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/os2/files.h"
#include "platform/pm/alarm.h"
#include "platform/pm/controls.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_items.h"
#include "tools/common/msg.h"

namespace qm::netadmin {

namespace {

// The numbers must stay in this order and without gaps: LayoutSetupDialog walks
// kSetupDelayLabel..kCleanupDelayRange, kCodesLabel..kResetString and
// kSetupFileLabel..kCleanupFind as ranges. A new control of a panel belongs inside that panel's
// range, or it would not be shown and hidden with the rest.
enum : uint32_t {
  kSetupGroup = 2410,
  kSetupNone = 2411,
  kSetupStrings = 2412,
  kSetupFilesButton = 2413,
  kSetupDelayLabel = 2414,
  kSetupDelay = 2415,
  kSetupDelayRange = 2416,
  kCleanupDelayLabel = 2417,
  kCleanupDelay = 2418,
  kCleanupDelayRange = 2419,
  kCodesLabel = 2420,
  kCodeList = 2421,
  kValueGroup = 2422,
  kValueField = 2423,
  kDecimal = 2424,
  kHexadecimal = 2425,
  kCharacter = 2426,
  kAddCode = 2427,
  kDeleteCode = 2428,
  kResetString = 2429,
  kSetupFileLabel = 2430,
  kSetupFileField = 2431,
  kSetupFind = 2432,
  kCleanupFileLabel = 2433,
  kCleanupFileField = 2434,
  kCleanupFind = 2435,
};

constexpr uint16_t kEndOfString = 9900;
constexpr uint16_t kSetupFileTitle = 9956;
constexpr uint16_t kCleanupFileTitle = 9957;
constexpr uint16_t kSetupTooLong = 10072;

// The list's lines carry their code; the closing line carries none.
constexpr int kCodeRole = Qt::UserRole;
// A code is a uint8_t, 0 to 255, so -1 cannot be mistaken for one.
constexpr int kClosingLine = -1;

// Hands the widget back, so that it can be created, numbered and stored in one expression.
template <typename T>
T* WithId(T* widget, uint32_t id) {
  pm::SetId(widget, id);
  return widget;
}

QLabel* Label(QWidget* parent, std::string_view text, uint32_t id) {
  return WithId(new QLabel(pm::MnemonicText(text), parent), id);
}

char CurrentDriveLetter() {
  uint32_t drive = 0;
  uint32_t map = 0;
  if (os2::DosQueryCurrentDisk(&drive, &map) != NO_ERROR || drive < 1 || drive > 26) return 'C';
  return static_cast<char>('A' + drive - 1);
}

}  // namespace

// The delays are locked in one case: a printer that is not remote, edited in EditMode::kOs2Server.
// kept_ is read here once; later layouts fill their fields from it and not from the header.
dpModSetDlgProc::dpModSetDlgProc(QWidget* owner, ResourceItem& item, bool remote_printer,
                                 EditMode edit_mode)
    : PrinterDialog(owner, kPrinterSetupDialog, "Printer Setup", item.name),
      item_(item),
      delays_enabled_(remote_printer || edit_mode != EditMode::kOs2Server),
      kept_(ReadPrinterSetup(item.header.path)) {
  const ResourcePathArea& path = item.header.path;
  auto* layout = new QVBoxLayout(this);

  // The kind of setup and the delays.
  auto* group = WithId(new QGroupBox(pm::MnemonicText("Setup/Cleanup"), this), kSetupGroup);
  auto* group_layout = new QVBoxLayout(group);
  none_ = WithId(new QRadioButton(pm::MnemonicText("None"), group), kSetupNone);
  strings_ = WithId(new QRadioButton(pm::MnemonicText("Setup Strings"), group), kSetupStrings);
  files_ = WithId(new QRadioButton(pm::MnemonicText("Files"), group), kSetupFilesButton);
  group_layout->addWidget(none_);
  group_layout->addWidget(strings_);
  group_layout->addWidget(files_);
  auto* delays = new QGridLayout;
  QLabel* label = Label(this, "~Setup Delay:", kSetupDelayLabel);
  delays->addWidget(label, 0, 0);
  delays->addWidget(MakeSpin(kSetupDelay, kMaxTimeoutSeconds, path.setup_delay, label), 0, 1);
  delays->addWidget(Label(this, "0..3600", kSetupDelayRange), 0, 2);
  label = Label(this, "~Cleanup Delay:", kCleanupDelayLabel);
  delays->addWidget(label, 1, 0);
  delays->addWidget(MakeSpin(kCleanupDelay, kMaxTimeoutSeconds, path.cleanup_delay, label), 1, 1);
  delays->addWidget(Label(this, "0..3600", kCleanupDelayRange), 1, 2);
  delays->setRowStretch(2, 1);
  delays->setColumnStretch(3, 1);
  auto* top = new QHBoxLayout;
  top->addWidget(group);
  top->addLayout(delays, 1);
  layout->addLayout(top);

  // The setup string: its codes, one a line, and how a new code is typed.
  codes_panel_ = new QWidget(this);
  auto* codes_layout = new QVBoxLayout(codes_panel_);
  codes_layout->setContentsMargins(0, 0, 0, 0);
  codes_ = WithId(new QListWidget(codes_panel_), kCodeList);
  codes_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  codes_->setAccessibleName("Setup String");
  label = Label(codes_panel_, "S~etup String:", kCodesLabel);
  label->setBuddy(codes_);
  codes_layout->addWidget(label);
  auto* codes_row = new QHBoxLayout;
  codes_row->addWidget(codes_, 1);
  auto* value_column = new QVBoxLayout;
  auto* value_group = WithId(new QGroupBox(pm::MnemonicText("Value"), codes_panel_), kValueGroup);
  auto* value_layout = new QVBoxLayout(value_group);
  value_ = WithId(new QLineEdit(value_group), kValueField);
  value_->setAccessibleName("Value");
  // A line edit does not own its validator, so the filter is made a child of the field and goes
  // away with it. The pointer is kept because SetValueMode changes the filter's mode later.
  value_filter_ = new PrValueEntrySubProc(value_);
  value_->setValidator(value_filter_);
  decimal_ = WithId(new QRadioButton(pm::MnemonicText("Decimal"), value_group), kDecimal);
  hexadecimal_ =
      WithId(new QRadioButton(pm::MnemonicText("Hexadecimal"), value_group), kHexadecimal);
  character_ = WithId(new QRadioButton(pm::MnemonicText("Character"), value_group), kCharacter);
  value_layout->addWidget(value_);
  value_layout->addWidget(decimal_);
  value_layout->addWidget(hexadecimal_);
  value_layout->addWidget(character_);
  value_column->addWidget(value_group);
  auto* add_code = WithId(new QPushButton(pm::MnemonicText("~Add Code"), codes_panel_), kAddCode);
  delete_code_ =
      WithId(new QPushButton(pm::MnemonicText("~Delete Code"), codes_panel_), kDeleteCode);
  reset_string_ =
      WithId(new QPushButton(pm::MnemonicText("~Reset String"), codes_panel_), kResetString);
  // Push buttons in a Qt dialog are auto-default unless told otherwise; without this, Enter in the
  // value field could press one of them instead of the dialog's default button.
  for (QPushButton* button : {add_code, delete_code_, reset_string_}) {
    button->setAutoDefault(false);
    value_column->addWidget(button);
  }
  value_column->addStretch(1);
  codes_row->addLayout(value_column);
  codes_layout->addLayout(codes_row);
  // A taller dialog gives its room to the list.
  layout->addWidget(codes_panel_, 1);

  // The setup and cleanup files.
  files_panel_ = new QWidget(this);
  auto* files_layout = new QGridLayout(files_panel_);
  files_layout->setContentsMargins(0, 0, 0, 0);
  // One row of the files panel. `field` is the address of the member that receives the new line
  // edit, so that one loop can set both setup_file_ and cleanup_file_.
  struct FileRow {
    std::string_view label;
    uint32_t label_id;
    uint32_t field_id;
    std::string_view find;
    uint32_t find_id;
    uint16_t title_id;
    QLineEdit** field;
    const char* name;
  };
  const FileRow rows[] = {
      {"Se~tup File:", kSetupFileLabel, kSetupFileField, "~Find", kSetupFind, kSetupFileTitle,
       &setup_file_, "Setup File"},
      {"Clea~nup File:", kCleanupFileLabel, kCleanupFileField, "F~ind", kCleanupFind,
       kCleanupFileTitle, &cleanup_file_, "Cleanup File"},
  };
  int row = 0;
  for (const FileRow& file : rows) {
    QLineEdit* field = WithId(new QLineEdit(files_panel_), file.field_id);
    field->setValidator(new PrPathEntrySubProc(field));
    // This limit counts the characters of the field, while Store and SaveSetupPage measure the
    // name after conversion to the code page.
    field->setMaxLength(static_cast<int>(kSetupFileMax));
    field->setAccessibleName(file.name);
    label = Label(files_panel_, file.label, file.label_id);
    label->setBuddy(field);
    auto* find = WithId(new QPushButton(pm::MnemonicText(file.find), files_panel_), file.find_id);
    find->setAutoDefault(false);
    files_layout->addWidget(label, row, 0);
    files_layout->addWidget(field, row, 1);
    files_layout->addWidget(find, row, 2);
    *file.field = field;
    // Copied out of the row because the lambda outlives `rows`, which is gone when the constructor
    // returns.
    const uint16_t title_id = file.title_id;
    connect(find, &QPushButton::clicked, this,
            [this, field, title_id] { FindFile(field, title_id); });
    ++row;
  }
  files_layout->setColumnStretch(1, 1);
  layout->addWidget(files_panel_);
  layout->addStretch(0);

  AddButtons(layout);

  // Both layouts get the width of the wider, so that the dialog keeps its width.
  const int width = std::max(codes_panel_->sizeHint().width(), files_panel_->sizeHint().width());
  codes_panel_->setMinimumWidth(width);
  files_panel_->setMinimumWidth(width);

  // The signal is clicked, which setChecked does not send. Checking a button from code, as the
  // constructor and SetValueMode do, therefore starts no new layout or mode change.
  connect(none_, &QRadioButton::clicked, this, [this] { LayoutSetupDialog(SetupKind::kNone); });
  connect(strings_, &QRadioButton::clicked, this, [this] { LayoutSetupDialog(SetupKind::kCodes); });
  connect(files_, &QRadioButton::clicked, this, [this] { LayoutSetupDialog(SetupKind::kFiles); });
  connect(decimal_, &QRadioButton::clicked, this, [this] { SetValueMode(ValueMode::kDecimal); });
  connect(hexadecimal_, &QRadioButton::clicked, this,
          [this] { SetValueMode(ValueMode::kHexadecimal); });
  connect(character_, &QRadioButton::clicked, this,
          [this] { SetValueMode(ValueMode::kCharacter); });
  connect(add_code, &QPushButton::clicked, this, &dpModSetDlgProc::AddCode);
  connect(delete_code_, &QPushButton::clicked, this, &dpModSetDlgProc::DeleteCode);
  connect(reset_string_, &QPushButton::clicked, this, &dpModSetDlgProc::ResetString);
  connect(codes_, &QListWidget::currentRowChanged, this, &dpModSetDlgProc::UpdateCodeButtons);

  // shown_ is still kNone: the first layout has nothing to keep from the one before.
  const SetupKind kind = kept_.kind;
  (kind == SetupKind::kNone    ? none_
   : kind == SetupKind::kCodes ? strings_
                               : files_)
      ->setChecked(true);
  LayoutSetupDialog(kind);
}

// Shows the panel of `kind` and refills it from kept_. SaveSetupPage has to run before shown_
// changes, since it uses shown_ to decide which widgets to read; in the other order it would take
// the incoming panel's stale fields for the user's input. Clicking the kind already shown saves
// and rebuilds the same panel, which also empties the value field.
void dpModSetDlgProc::LayoutSetupDialog(SetupKind kind) {
  SaveSetupPage();
  shown_ = kind;
  const bool codes = kind == SetupKind::kCodes;
  const bool files = kind == SetupKind::kFiles;
  codes_panel_->setVisible(codes);
  files_panel_->setVisible(files);
  for (uint32_t id = kCodesLabel; id <= kResetString; ++id) tools::ShowDlgItem(this, id, codes);
  for (uint32_t id = kSetupFileLabel; id <= kCleanupFind; ++id) tools::ShowDlgItem(this, id, files);
  for (uint32_t id = kSetupDelayLabel; id <= kCleanupDelayRange; ++id) {
    tools::EnableDlgItem(this, id, delays_enabled_);
  }

  // The codes go in at rows 0, 1, 2 and so on, and the closing line is appended after them. The
  // list is cleared first, or the codes of an earlier visit would remain below the new ones.
  if (codes) {
    SetValueMode(value_mode_);
    codes_->clear();
    int row = 0;
    for (const uint8_t code : kept_.codes) AddSetupCodeLine(row++, code);
    AddClosingLine();
  } else if (files) {
    setup_file_->setText(pm::FromPm(kept_.setup_file));
    cleanup_file_->setText(pm::FromPm(kept_.cleanup_file));
  }

  // The dialog keeps its top edge and its width, and takes the height its controls need.
  layout()->invalidate();
  // The layout has to be recomputed before the size hint is read; otherwise the height could still
  // be that of the panel just hidden. The width may grow but never shrinks here.
  layout()->activate();
  resize(std::max(width(), sizeHint().width()), sizeHint().height());
}

// Copies the shown panel into kept_; with kNone there is nothing to read and both the codes and
// the names stay as they were. kept_.kind is not touched, so Store sets the kind itself.
void dpModSetDlgProc::SaveSetupPage() {
  if (shown_ == SetupKind::kCodes) {
    kept_.codes.clear();
    // `row + 1 < count` leaves out the closing line: three codes make four lines, and rows 0, 1
    // and 2 are read. The size test keeps the string within kSetupCodesMax.
    for (int row = 0; row + 1 < codes_->count() && kept_.codes.size() < kSetupCodesMax; ++row) {
      kept_.codes.push_back(static_cast<uint8_t>(codes_->item(row)->data(kCodeRole).toInt()));
    }
  } else if (shown_ == SetupKind::kFiles) {
    kept_.setup_file = pm::ToPm(setup_file_->text()).substr(0, kSetupFileMax);
    kept_.cleanup_file = pm::ToPm(cleanup_file_->text()).substr(0, kSetupFileMax);
  }
}

// Makes the radio button, the filter and the length limit agree on one mode. The old text is
// cleared first because it may mean nothing in the new mode: "FF" is hexadecimal but not decimal.
void dpModSetDlgProc::SetValueMode(ValueMode mode) {
  value_mode_ = mode;
  (mode == ValueMode::kDecimal       ? decimal_
   : mode == ValueMode::kHexadecimal ? hexadecimal_
                                     : character_)
      ->setChecked(true);
  value_->clear();
  value_filter_->set_mode(mode);
  value_->setMaxLength(ValueModeLength(mode));
}

// Inserts in front of the line now at `row`; a row equal to the line count appends. The code
// itself travels in kCodeRole, from which SaveSetupPage reads it back, so the visible text is
// never parsed.
void dpModSetDlgProc::AddSetupCodeLine(int row, uint8_t code) {
  auto* line = new QListWidgetItem(pm::FromPm(SetupCodeLine(code)));
  line->setData(kCodeRole, code);
  codes_->insertItem(row, line);
}

// Turns the value field into a code and inserts it before the selected line. With the closing line
// selected, the code becomes the last one of the string.
void dpModSetDlgProc::AddCode() {
  const std::optional<uint8_t> code = SetupCodeOf(value_mode_, value_->text());
  if (!code) {
    pm::WinAlarm(pm::Alarm::kError);
    value_->setFocus();
    return;
  }
  // The count includes the closing line, so a full string has kSetupCodesMax + 1 lines. The test
  // refuses from there on and still lets the last permitted code in.
  if (codes_->count() > static_cast<int>(kSetupCodesMax)) {
    (void)tools::Msg(this, kSetupTooLong, static_cast<int>(kSetupCodesMax));
    return;
  }
  int row = codes_->currentRow();
  // With no line selected, the row of the closing line is used, which puts the code at the end and
  // keeps the closing line last.
  if (row < 0) row = codes_->count() - 1;
  AddSetupCodeLine(row, *code);
  codes_->setCurrentRow(row);
}

// Removes the selected code; the closing line, or no selection, gets the error alarm instead.
void dpModSetDlgProc::DeleteCode() {
  const int row = codes_->currentRow();
  if (row < 0 || codes_->item(row)->data(kCodeRole).toInt() == kClosingLine) {
    pm::WinAlarm(pm::Alarm::kError);
    return;
  }
  // takeItem hands the item over to the caller, so it must be deleted here. The line that followed
  // then stands at `row` and is selected; after the last code that is the closing line.
  delete codes_->takeItem(row);
  codes_->setCurrentRow(std::min(row, codes_->count() - 1));
}

void dpModSetDlgProc::ResetString() {
  // One line means that just the closing line is left and there is no code to remove.
  if (codes_->count() <= 1) {
    pm::WinAlarm(pm::Alarm::kError);
    return;
  }
  codes_->clear();
  AddClosingLine();
}

// Must run after the codes are in, because it appends. The buttons are updated directly as well,
// so they are right even when setCurrentRow reports no change of row.
void dpModSetDlgProc::AddClosingLine() {
  auto* closing = new QListWidgetItem(pm::TableText(kEndOfString));
  closing->setData(kCodeRole, kClosingLine);
  codes_->addItem(closing);
  codes_->setCurrentRow(0);
  UpdateCodeButtons();
}

// Runs on each change of the current row, including the change to -1 when the list is emptied; the
// row is therefore tested before its item is read.
void dpModSetDlgProc::UpdateCodeButtons() {
  const int row = codes_->currentRow();
  const bool code_line = row >= 0 && codes_->item(row)->data(kCodeRole).toInt() != kClosingLine;
  delete_code_->setEnabled(code_line);
  reset_string_->setEnabled(code_line);
}

// Lets the user pick a file for `field`. Cancel, or a name that fails the check, leaves the
// field's text as it was.
void dpModSetDlgProc::FindFile(QLineEdit* field, uint16_t title_id) {
  const QString title = pm::TableText(title_id) + " (" + pm::FromPm(item_.name) + ")";
  dpFindPrSetup dialog(this, title);
  if (dialog.exec() != QDialog::Accepted) return;
  const std::string chosen = dialog.chosen();
  // The server reads at most 31 characters; a cut name would name another file.
  if (chosen.size() > kSetupFileMax || !IsPrinterPathText(chosen)) {
    pm::WinAlarm(pm::Alarm::kError);
    field->setFocus();
    return;
  }
  field->setText(pm::FromPm(chosen));
}

// The checks come before the first write, so a refusal returns false with the header untouched.
// File names are checked just when their panel is shown.
bool dpModSetDlgProc::Store() {
  if (shown_ == SetupKind::kFiles) {
    for (QLineEdit* field : {setup_file_, cleanup_file_}) {
      const std::string name = pm::ToPm(field->text());
      if (name.size() <= kSetupFileMax && IsPrinterPathText(name)) continue;
      pm::WinAlarm(pm::Alarm::kError);
      field->setFocus();
      return false;
    }
  }
  if (!SpinTextsAccepted({kSetupDelay, kCleanupDelay})) return false;
  SaveSetupPage();
  // kept_ still carries the kind read at the start, so the copy gets the kind now shown. It is
  // passed on with both the codes and the names, whichever kind is chosen.
  PrinterSetup setup = kept_;
  setup.kind = shown_;
  ResourcePathArea& path = item_.header.path;
  WritePrinterSetup(setup, path);
  // The delays do not pass through kept_: the constructor loaded the spin fields from the header,
  // and they go back here even when they are disabled. The range 0..3600 fits 16 bits.
  path.setup_delay = static_cast<uint16_t>(tools::QuerySpinValue(this, kSetupDelay));
  path.cleanup_delay = static_cast<uint16_t>(tools::QuerySpinValue(this, kCleanupDelay));
  return true;
}

// Starts at the current drive, written as a letter and a colon, such as "C:".
dpFindPrSetup::dpFindPrSetup(QWidget* owner, const QString& title)
    : pm::DriveFileDialog(owner, pm::FileDialogOptions{
                                     .title = title,
                                     .mode = pm::FileDialogMode::kOpen,
                                     .initial = std::string(1, CurrentDriveLetter()) + ":",
                                     .filter = "*.*",
                                     .help_panel = kSetupFileHelp,
                                 }) {}

}  // namespace qm::netadmin
