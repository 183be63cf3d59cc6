#pragma once

#include <string>

#include "platform/pm/file_dialog.h"
#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/printers/dialog_frame.h"
#include "tools/netadmin/printers/setup_filters.h"
#include "tools/netadmin/store/printer_settings.h"
#include "tools/netadmin/store/resource_header.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QWidget;

// "Printer Setup": what the server sends the printer before and after each job, as a string of
// codes or as two files, and the delays after them.
namespace qm::netadmin {

constexpr uint32_t kPrinterSetupDialog = 2400;
constexpr uint32_t kSetupFileHelp = 4010;

class dpModSetDlgProc : public PrinterDialog {
  Q_OBJECT

 public:
  // `remote_printer`: the printer dialog's "A Remote Printer" is checked.
  dpModSetDlgProc(QWidget* owner, ResourceItem& item, bool remote_printer, EditMode edit_mode);

 protected:
  bool Store() override;

 private:
  void LayoutSetupDialog(SetupKind kind);
  void SaveSetupPage();
  void SetValueMode(ValueMode mode);
  void AddSetupCodeLine(int row, uint8_t code);
  // The closing line behind the codes; the first line is selected.
  void AddClosingLine();
  void AddCode();
  void DeleteCode();
  void ResetString();
  void UpdateCodeButtons();
  void FindFile(QLineEdit* field, uint16_t title_id);

  ResourceItem& item_;
  bool delays_enabled_;
  SetupKind shown_ = SetupKind::kNone;
  PrinterSetup kept_;  // the codes and the names, whichever layout is shown
  ValueMode value_mode_ = ValueMode::kDecimal;

  QRadioButton* none_ = nullptr;
  QRadioButton* strings_ = nullptr;
  QRadioButton* files_ = nullptr;
  QWidget* codes_panel_ = nullptr;
  QWidget* files_panel_ = nullptr;
  QListWidget* codes_ = nullptr;
  QLineEdit* value_ = nullptr;
  PrValueEntrySubProc* value_filter_ = nullptr;
  QRadioButton* decimal_ = nullptr;
  QRadioButton* hexadecimal_ = nullptr;
  QRadioButton* character_ = nullptr;
  QPushButton* delete_code_ = nullptr;
  QPushButton* reset_string_ = nullptr;
  QLineEdit* setup_file_ = nullptr;
  QLineEdit* cleanup_file_ = nullptr;
};

// The file dialog of the setup and cleanup files: an open dialog on the current drive whose
// Help and F1 show its own panel.
class dpFindPrSetup : public pm::DriveFileDialog {
  Q_OBJECT

 public:
  dpFindPrSetup(QWidget* owner, const QString& title);
};

}  // namespace qm::netadmin
