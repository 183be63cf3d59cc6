/*
 * Wraps the network calls for a server's status, login and logout, and reaches the local server
 * through its control pipe. String views are copied into strings first because the calls take
 * null-terminated text.
 */
#include "tools/netadmin/app/server_link.h"

#include <array>
#include <string>

#include "base/bytes.h"
#include "client/api/nos.h"
#include "formats/control_pipe.h"
#include "platform/os2/pipes.h"
#include "tools/common/server_pipe.h"

namespace qm::netadmin {
namespace {

// A machine name and its number, only to learn whether the workstation is started.
bool WorkstationStarted() {
  std::array<char, 16> name{};
  uint8_t number = 0;
  bool started = false;
  const Status status = NOSGetMachineName(name.data(), name.size(), &number, &started);
  return status == NO_ERROR && started;
}

}  // namespace

Status QueryServerStatus(std::string_view server_path) {
  // Asked first, so that a stopped workstation gives its own status and no server is queried.
  if (!WorkstationStarted()) return kWorkstationNotStarted;
  uint16_t state = 0;
  const std::string server(server_path);
  return NOSServerControl(0, 0, &state, server.c_str());
}

Status LoginServer(std::string_view server_path, std::string_view password, std::string_view user) {
  // The call takes server and user as one name: "\\SERVER" and "ANN" give "\\SERVER\ANN". An empty
  // user leaves the closing backslash.
  std::string login(server_path);
  login += '\\';
  login += user;
  std::string secret(password);
  const Status status = NOSLogin(login.c_str(), secret.c_str(), nos::kAnyAdapter);
  Wipe(MutableBytes(reinterpret_cast<uint8_t*>(secret.data()), secret.size()));
  return status;
}

Status LogoutServer(std::string_view server_path) {
  const std::string server(server_path);
  return NOSLogout(server.c_str());
}

bool IsServerRunning() {
  const Status waited = os2::DosWaitNPipe(kControlPipeName, 0);
  // Busy or timed out still means that the pipe exists, only with no free instance at the moment.
  return waited == NO_ERROR || waited == ERROR_PIPE_BUSY || waited == ERROR_SEM_TIMEOUT;
}

Status NotifyServerChange() {
  ControlPipeRequest request{};
  request.command = kControlDirectoryChanged;
  ControlWordReply reply{};
  uint32_t count = 0;
  // Only the status of the call goes back; the reply and its length are not looked at.
  return tools::CallServerPipe(BytesOf(request), MutableBytesOf(reply), &count);
}

}  // namespace qm::netadmin
