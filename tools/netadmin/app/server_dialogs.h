#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/common/find_server.h"

// The dialogs that name a server: the server list of the control-directory dialog's Find, and
// the login to a server that holds a control directory.
namespace qm::netadmin::app {

constexpr uint32_t kFindServerDialog = 1704;
constexpr uint32_t kServerBox = 1737;
using tools::dpFindServer;

constexpr uint32_t kLoginDialog = 1905;
constexpr uint32_t kLoginUser = 1915;
constexpr uint32_t kLoginPassword = 1916;

// "Login Server": a user name and password for the server.
class dpPwd : public QDialog {
  Q_OBJECT

 public:
  dpPwd(QWidget* owner, std::string_view server_path);
  std::string user() const;
  std::string password() const;

 private:
  QLineEdit* user_;
  QLineEdit* password_;
};

// Shows the message for a failed login or status query of a server.
void ShowLoginError(QWidget* owner, uint32_t result, std::string_view server,
                    std::string_view user);

// Whether a login result means a wrong user name or password.
constexpr bool IsWrongLogin(uint32_t result) { return result == 5 || result == 65 || result == 86; }

// Logs in to the server when it needs a login: the login dialog comes back while the user name
// or password is wrong. True when the workstation may use the server; `logged_in` then says
// whether this call logged in.
bool PromptServerLogin(QWidget* owner, std::string_view server_path, bool* logged_in);

}  // namespace qm::netadmin::app
