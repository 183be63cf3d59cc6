#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "formats/password.h"
#include "workstation/redirector/session/session.h"

// The servers of the workstation: the logins, the default login, the servers seen on the
// network, and the session that each request to a server goes on.
//
// Passwords are kept encoded and in memory only; no call returns one.
//
// Thread-safe: any thread may call at once. A login or logout of one server waits for nothing
// of another.
namespace qm::redirector {

class Servers {
 public:
  // `machine_name` gives the workstation's name (ERROR_NOT_READY while it is stopped); `log`
  // takes lines for the machine's log.
  Servers(NetbiosLink& link, PasswordSettings passwords,
          std::function<Result<std::string>()> machine_name,
          std::function<void(std::string_view)> log);
  ~Servers();

  // Logs in to `server` as `user` with the clear `password` (both upper-cased here), on
  // `adapter` (255: any). An empty user is the default login (ERROR_INVALID_PASSWORD, 86, when
  // there is none). A second login to a server changes the user of its session
  // (SNB_CHANGE_USERNAME). With the deferred-login bit of the control word, the login is only
  // noted and made at the first request to the server. Results as the redirector's callers
  // expect them: 53 no such server, 86/65 refused, 70, 74, 75, 84.
  Status Login(std::string_view server, std::string_view user, std::string_view password,
               uint8_t adapter);
  // Hangs up and forgets the login. ERROR_BAD_NETPATH when not logged in.
  Status Logout(std::string_view server);

  struct LoginEntry {
    std::string server;
    std::string user;
    uint8_t adapter = 0;
  };
  // In the order of the logins.
  std::vector<LoginEntry> Logins() const;

  // The default login: used for a server that a request needs and that has no login.
  void SetDefaultLogin(std::string_view user, std::string_view password, uint8_t flag);
  struct DefaultLogin {
    std::string user;  // empty when none is set
    uint8_t flag = 0;
  };
  DefaultLogin default_login() const;

  // The redirector control word; bit 0x40 defers logins.
  uint16_t control_word() const;
  void set_control_word(uint16_t word);
  static constexpr uint16_t kDeferLogins = 0x40;

  // A server seen on the network (its identification message, a login), for the server list.
  void Seen(std::string_view server, uint8_t adapter);
  struct KnownServer {
    std::string server;
    uint8_t adapter = 0;
  };
  std::vector<KnownServer> Known() const;

  // The live session of `server`: the logged-in one; else, when the session was lost, a new one
  // logged in again as before; else one with the default login (86 without one). A new session
  // is opened once for all the threads that need it at the same time.
  Result<std::shared_ptr<ServerSession>> SessionOf(std::string_view server,
                                                   std::stop_token stop = {});
  // Whether `server` has a login (deferred ones included).
  bool LoggedIn(std::string_view server) const;

  // Hangs up every session and forgets every login (the workstation stops).
  void LogoutAll();

  // How long a request may wait for its server before the session is given up (30 s); for
  // sessions opened from now on.
  void set_timeout(std::chrono::milliseconds timeout);

  class State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qm::redirector
