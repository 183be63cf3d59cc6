#pragma once

#include <QDialog>
#include <QListWidget>

#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/store/resource_header.h"

// The icon chooser of the modify dialogs: the icons of the resource's group, of which OK puts
// the selected one into the description's tag.
namespace qm::netadmin {

class dpModIconDlgProc : public QDialog {
  Q_OBJECT

 public:
  static constexpr uint32_t kId = 3200;

  dpModIconDlgProc(QWidget* owner, Admin& admin, ResourceItem& item);

 private:
  void OnOk();

  ResourceItem& item_;
  uint16_t group_ = 0;
  QListWidget* icons_ = nullptr;
};

// Runs the chooser; true when OK changed the item's icon.
bool ChooseResourceIcon(QWidget* owner, Admin& admin, ResourceItem& item);

}  // namespace qm::netadmin
