// The account requests, answered from this server's database, from the account server, or from
// this one first, as the configuration says.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "server/core/admin/admin_internal.h"
#include "server/core/admin/admin_records.h"
#include "server/core/dbase/dbase.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/security/security.h"

namespace qm::core::admin {
namespace {

// The password bytes of an account record.
constexpr size_t kPasswordOffset = offsetof(USER_ACCOUNT, UA_internal);
constexpr size_t kPasswordSize = sizeof(USER_ACCOUNT::UA_internal);

// The account that the request names, or with none the caller's own.
Status NamedOrCaller(const SXB& sxb, std::string* name) {
  if (sxb.admin.name != nullptr) {
    *name = sxb.admin.name;
    return NO_ERROR;
  }
  return CallerName(sxb.hConnection, name);
}

EncodedPassword PasswordAt(const void* bytes) {
  EncodedPassword password;
  std::memcpy(password.bytes.data(), bytes, password.bytes.size());
  return password;
}

// The database's refusal as an account request gives it.
Status Refused(Status status) {
  return status == kDbaseFailed ? ERROR_NETWORK_ACCESS_DENIED : status;
}

// Hands the request to the server-to-server module.
Status AskAccountServer(SXB& sxb, const std::string& account) {
  const RmtSvrRequestFn entry = pKernInfo->pfnRmtSvrRequest.load();
  if (entry == nullptr) return ERROR_NETWORK_ACCESS_DENIED;  // no account server answers
  RmtSvrRequest request;
  request.request = sxb.dwFunction;
  request.account = account.c_str();
  request.password = sxb.admin.password;
  request.newPassword = sxb.admin.newPassword;
  request.reply = sxb.admin.reply;
  request.connection = sxb.hConnection;
  request.index = sxb.admin.index;
  const auto result = static_cast<Status>(entry(&request));
  sxb.admin.index = request.index;
  return result;
}

// Does the request here when the accounts are kept here, or this server is one of the account
// servers; a failure then goes on to the account server when there is one, unless another
// server asked.
template <typename Local>
Status HereOrOnAccountServer(SXB& sxb, const std::string& account, Local local) {
  // Two account servers that list each other would pass a failed request back and forth.
  if ((sxb.dwFlags & sxb_flag::kFromPeerServer) != 0) return local();
  const uint32_t run = pKernInfo->dwRunFlags.load();
  const bool elsewhere = (run & run_flag::kAccountServerElsewhere) != 0;
  if (!elsewhere || (run & run_flag::kIsAccountServer) != 0) {
    const Status status = local();
    if (status == NO_ERROR || !elsewhere) return status;
  }
  return AskAccountServer(sxb, account);
}

// A name of function 16 that asks for a group by index gives that index (0 is none).
std::optional<uint32_t> GroupIndexIn(const char* name) {
  if (std::strncmp(name, kGroupByIndexPrefix.data(), kGroupByIndexPrefix.size()) != 0) {
    return std::nullopt;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(name) + kGroupByIndexPrefix.size();
  // The name's NUL may come right after the low byte: the high byte is read only behind a
  // nonzero low one.
  return bytes[0] == 0 ? 0 : bytes[0] | uint32_t{bytes[1]} << 8;
}

}  // namespace

Status ChangePassword(SXB& sxb) {
  if (sxb.admin.password == nullptr || sxb.admin.newPassword == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  std::string account;
  if (Status status = NamedOrCaller(sxb, &account)) return status;
  return HereOrOnAccountServer(sxb, account, [&] {
    return SecChangePassword(account, PasswordAt(sxb.admin.password),
                             PasswordAt(sxb.admin.newPassword));
  });
}

Status DisableAccount(SXB& sxb) {
  if (sxb.admin.password == nullptr) return ERROR_INVALID_PARAMETER;
  std::string account;
  if (Status status = NamedOrCaller(sxb, &account)) return status;
  return HereOrOnAccountServer(
      sxb, account, [&] { return SecDisableAccount(account, PasswordAt(sxb.admin.password)); });
}

Status EnumAccounts(SXB& sxb) {
  if (sxb.admin.reply == nullptr) return ERROR_INVALID_PARAMETER;
  return HereOrOnAccountServer(sxb, "", [&] {
    AccountEntry entry;
    for (uint32_t index = sxb.admin.index + 1; index != 0; ++index) {
      if (DbaseGetAccountByIndex(entry, index) != NO_ERROR) return ERROR_NO_MORE_FILES;
      if (entry.account.IsFree()) continue;
      AccountNameReply reply{};
      reply.name = entry.account.UA_name;
      std::memcpy(sxb.admin.reply, &reply, sizeof reply);
      sxb.admin.index = index;
      return NO_ERROR;
    }
    return ERROR_NO_MORE_FILES;
  });
}

Status GetOwnAccount(SXB& sxb) {
  if (sxb.admin.reply == nullptr) return ERROR_INVALID_PARAMETER;
  std::string account;
  if (Status status = NamedOrCaller(sxb, &account)) return status;
  const Status status = HereOrOnAccountServer(sxb, account, [&] {
    AccountEntry entry;
    if (DbaseGetAccount(entry, account) != NO_ERROR) return ERROR_NETWORK_ACCESS_DENIED;
    OwnAccountReply reply{};
    reply.account = entry.account;
    reply.index = static_cast<uint16_t>(entry.index());
    std::memcpy(sxb.admin.reply, &reply, sizeof reply);
    return NO_ERROR;
  });
  // Whoever answered, the stored password never goes out with this reply.
  std::memset(static_cast<uint8_t*>(sxb.admin.reply) + kPasswordOffset, 0, kPasswordSize);
  return status;
}

Status GetAccount(SXB& sxb) {
  if (sxb.admin.name == nullptr || sxb.admin.reply == nullptr) return ERROR_INVALID_PARAMETER;
  const std::string account = sxb.admin.name;
  // The record goes out whole, password included, because an account server's member checks a
  // login with it. The protocol module zeroes the password bytes of this reply for every other
  // client.
  return HereOrOnAccountServer(sxb, account, [&] {
    if (const std::optional<uint32_t> group_index = GroupIndexIn(sxb.admin.name)) {
      AclGroupRecord group;
      if (*group_index == 0 || DbaseGetGroupByIndex(group, *group_index) != NO_ERROR ||
          group.IsFree()) {
        return ERROR_NETWORK_ACCESS_DENIED;
      }
      std::memcpy(sxb.admin.reply, &group.name, sizeof group.name);
      return NO_ERROR;
    }
    AccountEntry entry;
    if (DbaseGetAccount(entry, account) != NO_ERROR) return ERROR_NETWORK_ACCESS_DENIED;
    FullAccountReply reply{};
    reply.account = entry.account;
    if (DbaseGetAliasListFromAccount(reply.aliases, entry) != NO_ERROR) reply.aliases = {};
    std::memcpy(sxb.admin.reply, &reply, sizeof reply);
    return NO_ERROR;
  });
}

Status StampLogin(SXB& sxb) {
  if (sxb.admin.name == nullptr) return ERROR_INVALID_PARAMETER;
  const std::string account = sxb.admin.name;
  return HereOrOnAccountServer(sxb, account, [&] {
    AccountEntry entry;
    if (DbaseGetAccount(entry, account) != NO_ERROR) return ERROR_NETWORK_ACCESS_DENIED;
    return Refused(DbaseStampLastLogin(entry, DbaseToday()));
  });
}

}  // namespace qm::core::admin
