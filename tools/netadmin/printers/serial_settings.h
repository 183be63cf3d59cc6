#pragma once

#include "tools/netadmin/printers/dialog_frame.h"
#include "tools/netadmin/store/printer_settings.h"
#include "tools/netadmin/store/resource_header.h"

class QComboBox;
class QGroupBox;
class QRadioButton;

// "Serial Settings": how the server drives a COM port, by the hardware or through INT 14h. The
// dialog edits a work copy of the serial fields and gives it back on OK.
namespace qm::netadmin {

constexpr uint32_t kSerialSettingsDialog = 2300;

class dpModSerialDlgProc : public PrinterDialog {
  Q_OBJECT

 public:
  dpModSerialDlgProc(QWidget* owner, ResourceItem& item);

  // What the dialog would store now; for the tests.
  const ResourcePathArea& work() const { return work_; }

 protected:
  bool Store() override;

 private:
  void ShowHardwareSerial();
  void ShowInt14Serial();
  void AccessClicked(bool int14);
  void StoreSerialSettings();

  ResourceItem& item_;
  ResourcePathArea work_;
  bool int14_shown_ = false;
  QRadioButton* hardware_ = nullptr;
  QRadioButton* int14_ = nullptr;
  QGroupBox* flow_group_ = nullptr;
  QRadioButton* flow_none_ = nullptr;
  QRadioButton* flow_hardware_ = nullptr;
  QRadioButton* flow_xon_ = nullptr;
  QComboBox* rates_ = nullptr;
  QComboBox* parities_ = nullptr;
  QRadioButton* bits7_ = nullptr;
  QRadioButton* bits8_ = nullptr;
  QRadioButton* stop1_ = nullptr;
  QRadioButton* stop2_ = nullptr;
};

}  // namespace qm::netadmin
