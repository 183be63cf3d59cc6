#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "tools/connections/app/connections.h"

// The item ids of the user name and password dialog and of the password change dialog.
namespace qm::connections {

constexpr uint32_t kPasswordUser = 710;
constexpr uint32_t kPasswordField = 712;
// The longest user name and password of a login.
constexpr int kUserNameMax = 15;
constexpr int kPasswordMax = 16;

constexpr uint32_t kChangePasswordDialog = 1500;
constexpr uint32_t kChangePasswordText = 1510;
constexpr uint32_t kOldPassword = 1512;
constexpr uint32_t kNewPassword = 1514;

// The password change of an account on a server: `server_path` is "\\SERVER\", `text` says why.
// 1 when the password was changed, 0 on Cancel (after saying that it was not).
int RunChangePasswordDialog(Connections& state, QWidget* owner, const std::string& server_path,
                            const std::string& text);

}  // namespace qm::connections
