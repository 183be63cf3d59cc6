#include "server/core/kernel/forwarders.h"
#include "server/core/security/security.h"

namespace qm::core {
namespace {

constexpr std::string_view kModule = "SECURITY";

// Whether `candidate` may become a stored password: never the value that accepts any password.
bool Storable(const EncodedPassword& candidate) {
  const Result<PasswordSettings> settings = LoadPasswordSettings();
  if (!settings.ok()) {
    Ignore(Status{LogError(settings.status(), kModule, __LINE__)});
    return true;  // without settings no value accepts any password
  }
  return CheckNewPassword(candidate, *settings) == NO_ERROR;
}

}  // namespace

Status SecChangePassword(std::string_view account, const EncodedPassword& old_password,
                         const EncodedPassword& new_password) {
  AccountEntry entry;
  if (DbaseGetAccount(entry, account) != NO_ERROR || !Storable(new_password)) {
    return ERROR_NETWORK_ACCESS_DENIED;
  }
  return DbaseSetPassword(entry, old_password, new_password, DbaseToday()) == NO_ERROR
             ? NO_ERROR
             : ERROR_NETWORK_ACCESS_DENIED;
}

Status SecDisableAccount(std::string_view account, const EncodedPassword& password) {
  AccountEntry entry;
  if (DbaseGetAccount(entry, account) != NO_ERROR) return ERROR_NETWORK_ACCESS_DENIED;
  return DbaseDisableAccount(entry, password) == NO_ERROR ? NO_ERROR : ERROR_NETWORK_ACCESS_DENIED;
}

}  // namespace qm::core
