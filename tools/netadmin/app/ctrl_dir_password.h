#pragma once

#include <QWidget>
#include <string_view>

#include "tools/netadmin/app/admin.h"

// The control-directory password's dialogs. What is stored (ZCONTROL) is the store's
// (tools/netadmin/store/ctrl_dir_password.h).
namespace qm::netadmin {

// Asks for the password of the control directory at `path` up to `tries` times; true when the
// right one was typed. After the last wrong one, or on Cancel, says "Incorrect password.".
bool AskCtrlDirPassword(QWidget* owner, std::string_view path, int tries);

// The security page's three operations on the selected control directory; each true when the
// password was changed, set or removed, and each says why not otherwise.
bool ChangeCtrlDirPassword(QWidget* owner, Admin& admin);
bool EnableCtrlDirPassword(QWidget* owner, Admin& admin);
bool DisableCtrlDirPassword(QWidget* owner, Admin& admin);

}  // namespace qm::netadmin
