#pragma once

#include "tools/netadmin/printers/dialog_frame.h"
#include "tools/netadmin/store/resource_header.h"

class QCheckBox;

// "Printer Options": notification, immediate printing, banner page, form feed, and the page
// values. OK stores them into the item's header; Cancel changes nothing.
namespace qm::netadmin {

constexpr uint32_t kPrinterOptionsDialog = 2100;

class dpModPrtOptDlgProc : public PrinterDialog {
  Q_OBJECT

 public:
  dpModPrtOptDlgProc(QWidget* owner, ResourceItem& item);

 protected:
  bool Store() override;

 private:
  void EnableTimeouts();

  ResourceItem& item_;
  QCheckBox* notification_ = nullptr;
  QCheckBox* immediate_ = nullptr;
  QCheckBox* banner_ = nullptr;
  QCheckBox* form_feed_ = nullptr;
};

}  // namespace qm::netadmin
