#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "tools/netadmin/resources/resource_dialog.h"

// The settings of a shared directory: its path on this computer and its drive type, or the
// server and resource of another computer's directory.
namespace qm::netadmin {

class dpModDrvDlgProc : public ResourceDialog {
  Q_OBJECT

 public:
  static constexpr uint32_t kId = 2900;

  dpModDrvDlgProc(QWidget* owner, Admin& admin, ResourceItem& item);

 private:
  void ThisComputer(bool initial);
  void AnotherComputer(bool initial);
  void FindPath();
  void OnOk() override;

  QLineEdit* path_ = nullptr;
  QLineEdit* server_ = nullptr;
  QLineEdit* resource_ = nullptr;
  QComboBox* drive_type_ = nullptr;
};

}  // namespace qm::netadmin
