// Logging in and out on a connection.

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "formats/password.h"
#include "server/core/admin/admin.h"
#include "server/core/admin/admin_internal.h"
#include "server/core/kernel/forwarders.h"

namespace qm::core::admin {
namespace {

constexpr size_t kClearPasswordMax = 16;

// With sxb_flag::kCloseOnFailedLogin the protocol module closes the session after the reply.
void EndSessionIfAsked(SXB& sxb) {
  if ((sxb.dwFlags & sxb_flag::kCloseOnFailedLogin) != 0) {
    static_cast<void>(DoSNBRequest(&sxb, nullptr, kSnbEndSession));
  }
}

// The stored form of the request's password; a clear one is encoded first.
Status RequestPassword(const SXB& sxb, EncodedPassword* password) {
  if (sxb.admin.password == nullptr) return ERROR_INVALID_PARAMETER;
  if ((sxb.dwFlags & sxb_flag::kClearPassword) == 0) {
    std::memcpy(password->bytes.data(), sxb.admin.password, password->bytes.size());
    return NO_ERROR;
  }
  const auto* clear = static_cast<const char*>(sxb.admin.password);
  size_t length = 0;
  while (length < kClearPasswordMax && clear[length] != '\0') ++length;
  const Result<PasswordSettings> settings = LoadPasswordSettings();
  if (!settings.ok()) return settings.status();
  *password = EncodePassword({clear, length}, *settings);
  return NO_ERROR;
}

}  // namespace

Status Login(SXB& sxb) {
  if ((ServerStateWord().load() & kStateLoginsDisabled) != 0) {
    EndSessionIfAsked(sxb);
    return ERROR_LOGINS_DISABLED;
  }
  ObjectRef connection;
  if (Status status = ReferenceConnection(sxb.hConnection, kAccessWrite, &connection)) {
    return status;
  }
  EncodedPassword password;
  if (Status status = RequestPassword(sxb, &password)) return status;
  // The login takes the account name from the connection's name: give it the user's, and take
  // it back if the login fails.
  std::optional<std::string> former;
  if (sxb.admin.name != nullptr) {
    std::string name;
    if (Status status = ObjGetObjectName(&name, sxb.hConnection)) return status;
    if (Status status = ObjChangeObjectName(sxb.hConnection, sxb.admin.name)) return status;
    former = std::move(name);
  }
  uint32_t minutes = 0;
  uint32_t privileges = 0;
  if (Status status = ObjLoginObject(sxb.hConnection, password, &minutes, &privileges)) {
    if (former) Ignore(ObjChangeObjectName(sxb.hConnection, *former));
    EndSessionIfAsked(sxb);
    return status;
  }
  connection.as<ConnectionBody>()->minutesLeft = minutes;
  return NO_ERROR;
}

Status Logout(SXB& sxb) {
  ObjectRef connection;
  if (Status status = ReferenceConnection(sxb.hConnection, 0, &connection)) return status;
  auto& body = *connection.as<ConnectionBody>();
  if (ObjCheckLoggedIn(&body)) body.logoutReason = kLogoutNormal;
  EndLogin(body, true);
  static_cast<void>(DoSNBRequest(&sxb, nullptr, kSnbEndSession));
  return ObjLogoutObject(sxb.hConnection);
}

}  // namespace qm::core::admin
