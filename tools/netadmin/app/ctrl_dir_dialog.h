#pragma once

#include <QWidget>
#include <cstdint>
#include <string_view>

#include "tools/netadmin/app/admin.h"

// The control-directory dialog in its four forms: select, create, delete, and name the target of
// a restore (which it creates and selects, as Create does).
namespace qm::netadmin {

constexpr uint32_t kSelectCtrlDirDialog = 1700;
constexpr uint32_t kDeleteCtrlDirDialog = 1702;
constexpr uint32_t kCreateCtrlDirDialog = 1703;
constexpr uint32_t kRestoreCtrlDirDialog = 1705;

// Runs the dialog owned by the frame; 1 when it ended by its action, 0 on Cancel.
int RunCtrlDirDialog(Admin& admin, uint32_t dialog_id);

// Selects the control directory. A configuration file of an older version is said to be updated
// (10007) and written back whole at once; another failure is left to the caller to show.
OpenStatus SelectAndUpdate(Admin& admin, QWidget* owner, std::string_view path);

}  // namespace qm::netadmin
