#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "formats/password.h"

// What the object manager asks of security: the rights of a login on an object at one level of
// a path, the privileges and name of a login, the access list of a new object and the login
// itself. Security owns the token and list types; the object manager only holds them.
namespace qm::core {

// A login's access token. A token never changes once made: a new login on a connection makes
// a new token, and whoever still holds the old one may go on using it.
struct AccessToken;
// An object's access-control list; it never changes once made.
struct Acl;

using TokenRef = std::shared_ptr<const AccessToken>;
using AclRef = std::shared_ptr<const Acl>;

constexpr uint32_t kPrivilegeAdministrator = 0x80;  // A
constexpr uint32_t kPrivilegeSupervisor = 0x04;     // S

class AccessControl {
 public:
  virtual ~AccessControl() = default;

  // The rights of `token` on an object that `acl` protects; either may be null. The object
  // manager calls the three functions below under its lock: they must not call it, nor wait.
  virtual uint32_t DetermineAccess(const AccessToken* token, const Acl* acl) const = 0;
  // The privilege word: the account's privilege byte, its extended byte above it.
  virtual uint32_t Privileges(const AccessToken& token) const = 0;
  // The name that the user logged in with.
  virtual std::string UserName(const AccessToken& token) const = 0;

  // The token of the server's own opens: the administrator privilege and no name.
  virtual TokenRef SystemToken() = 0;
  // The access list of an object named `name`, made when the object is. Without one the object
  // grants nothing to ordinary logins.
  virtual Result<AclRef> BuildAcl(std::string_view name) = 0;
  // Logs `account` in on the connection `connection`, which holds `current` (null when nobody is
  // logged in there): the token to hold from now on, which may be `current` itself. `minutes`
  // gets the minutes that the login may last, 0 for no limit. The object manager installs the
  // token and takes the reference on the connection that a token holds. Called without the
  // object manager's lock; it may use the object manager.
  virtual Result<TokenRef> Login(const TokenRef& current, std::string_view account,
                                 const EncodedPassword& password, uint32_t* minutes,
                                 uint32_t connection) = 0;
  // Called once the token that Login gave is installed on the connection (`connection_body`),
  // without the object manager's lock, so that what follows a login sees its user.
  virtual void LoginInstalled(const TokenRef& /*token*/, void* /*connection_body*/,
                              uint32_t /*connection*/) {}
};

}  // namespace qm::core
