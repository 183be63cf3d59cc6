#pragma once

#include <QComboBox>
#include <QWidget>
#include <cstdint>
#include <string>

#include "base/status.h"
#include "tools/connections/app/connections.h"

// Logins, passwords and the computer lists of the connections tool, which the Drives and
// Printers pages and the restore of saved connections share.
namespace qm::connections {

// The user name and password dialog (700). The password may have 16 characters, as accounts do.
struct PasswordPrompt {
  std::string user;      // in: the name to show (empty: "USERNAME", else the machine name)
  std::string password;  // out
  std::string title;     // a non-empty title becomes the dialog's
};
constexpr uint32_t kPasswordDialog = 700;
// 1 for OK (user and password filled in), 2 for Cancel.
int RunPasswordDialog(Connections& state, QWidget* owner, PasswordPrompt& prompt);

// Whether a login's result refuses the user name or password (5, 65, 86): the user is asked for
// them (again).
bool LoginRefused(Status status);

// The message of a network result (9017, 9041, 9027, 9030, 9028, 9029, 9040, else 9019);
// shown too when `owner` is given.
std::string NetError(QWidget* owner, Status code, const std::string& server,
                     const std::string& user);

// The Connect Computer dialog (600); true when a login or logout was made.
bool RunConnectDialog(Connections& state, QWidget* owner);

// Logs in to the server of this network on the adapter (255: any), with the default login or a
// prompt; true when logged in.
bool Login(Connections& state, QWidget* owner, const std::string& network,
           const std::string& server, uint16_t adapter);
// Sets the machine's clock from the server's ("\\SERVER\"): option 0 asks, 1 never, 2 always.
bool SetTime(QWidget* owner, const std::string& server_path, uint16_t option);
// Warns about an expired password, or offers to change it.
void CheckPassword(Connections& state, QWidget* owner, const std::string& server);

// The computer list of the Use dialogs: this network's logged-in servers; each item's data
// (Qt::UserRole) is the full computer name ("Quillmesh:\\SRV"). The selected text is kept when
// it is still there.
void InitServerList(QComboBox* box);
void ClearServerList(QComboBox* box);

}  // namespace qm::connections
