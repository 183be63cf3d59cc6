#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "base/bytes.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/bodies.h"
#include "server/core/objects/objects.h"
#include "server/core/security/security.h"
#include "server/core/security/token.h"

namespace qm::core {
namespace {

constexpr std::string_view kModule = "SECURITY";
constexpr std::string_view kConnections = "\\CONNECTIONS";
constexpr uint32_t kRemoteLogin = 5;
constexpr uint32_t kRemoteStampLogin = 17;

// A token that a login has made and the object manager has not installed yet.
struct PendingLogin {
  TokenRef token;
};

struct LoginState {
  // The login lock. Lock order: before the object manager's mutex and the kernel mutex.
  std::mutex mutex;
  std::map<const void*, PendingLogin> pending;  // by connection body
};

LoginState& State() {
  static LoginState state;
  return state;
}

// The token that counts for a connection: one that a login has just made for it and the object
// manager has not installed yet, else the one installed. Under the login lock.
TokenRef CountedTokenLocked(const void* body) {
  LoginState& state = State();
  const auto made = state.pending.find(body);
  if (made != state.pending.end()) return made->second.token;
  return ObjGetAccessToken(body);
}

struct LoginCount {
  std::string_view account;
  const void* self = nullptr;
  uint32_t logins = 0;
};

uint32_t CountLogin(void* body, void* context, void* /*extra*/) {
  auto& count = *static_cast<LoginCount*>(context);
  if (body == count.self || ObjGetObjectType(body) != kObjectConnection) {
    return 0;
  }
  const TokenRef token = CountedTokenLocked(body);
  if (token && token->loginAccount == count.account) ++count.logins;
  return 0;
}

// The other connections logged in through `account` (cut after its "*"). Under the login lock,
// so that no login can pass between the count and its token.
uint32_t CountLoginsLocked(std::string_view account, uint32_t connection) {
  void* self = nullptr;
  if (ObjReferenceObjectByHandle(&self, connection, 0, 0) != NO_ERROR) self = nullptr;
  const ObjectRef held(self);
  LoginCount count{account, self};
  Ignore(Status{ObjDoPerObject(kConnections, &count, nullptr, CountLogin)});
  return count.logins;
}

bool PasswordAccepted(const USER_ACCOUNT& account, const EncodedPassword& given) {
  EncodedPassword stored;
  CopyBytes(account.UA_internal, stored.bytes);
  if (stored == given) return true;
  const Result<PasswordSettings> settings = LoadPasswordSettings();
  if (!settings.ok()) {
    Ignore(Status{LogError(settings.status(), kModule, __LINE__)});
    return false;
  }
  return AcceptsAnyPassword(stored, *settings);
}

Status ValidateLocked(const AccountEntry& entry, const EncodedPassword& password, uint32_t* minutes,
                      uint32_t connection) {
  *minutes = 0;
  if ((pKernInfo->dwOptions.load() & option::kLoginSecurity) == 0) return NO_ERROR;
  const USER_ACCOUNT& account = entry.account;
  if (!PasswordAccepted(account, password)) return ERROR_INVALID_PASSWORD;
  const uint32_t limit = account.UA_concurrent;
  if (limit == 0) return ERROR_OUT_OF_STRUCTURES;  // disabled
  if (CountLoginsLocked(CutAfterWildcard(account.UA_name.view()), connection) >= limit) {
    return ERROR_OUT_OF_STRUCTURES;
  }
  const os2::DateTime now = os2::DosGetDateTime();
  const AccountDate today{.year = now.year, .day = now.day, .month = now.month};
  if (!account.UA_account_expiration.never() && IsBefore(account.UA_account_expiration, today)) {
    return ERROR_ACCOUNT_EXPIRED;
  }
  // The first login after the password expired still passes: it is the one that stamps today.
  const AccountDate expires = account.UA_password_expiration;
  if (!expires.never() && IsBefore(expires, today) &&
      IsBefore(expires, account.UA_last_login_time)) {
    return ERROR_PASSWORD_EXPIRED;
  }
  return CheckLogonHours(account, now, minutes);
}

// What a login reports once the login lock is left.
struct LoginReports {
  void* previousUser = nullptr;  // the connection whose former user was replaced
};

// Makes the token of a login that passed its checks, or keeps `current` for the same name.
// Under the login lock.
Result<TokenRef> MakeTokenLocked(const TokenRef& current, const AccountEntry& entry,
                                 const AliasRecord& aliases, ConnectionBody& body,
                                 LoginReports* reports) {
  if (current && current->name == entry.name_used) return current;
  auto token = std::shared_ptr<AccessToken>(new (std::nothrow) AccessToken);
  if (token == nullptr) return ERROR_NETWORK_ACCESS_DENIED;
  try {
    token->accountId = entry.id;
    token->privileges = entry.account.UA_privilege | (uint32_t{entry.account.UA_xprivilege} << 8);
    token->name = entry.name_used.substr(0, NetName::capacity());
    token->loginAccount = CutAfterWildcard(entry.account.UA_name.view());
    aliases.ForEachName([&](std::string_view group) {
      if (group.size() <= kGroupNameMax) token->groups.emplace_back(group);
      return true;
    });
    State().pending.try_emplace(&body);
  } catch (const std::bad_alloc&) {
    return ERROR_NETWORK_ACCESS_DENIED;
  }
  if (current) {
    // Another user takes the connection over: it keeps its place in the count.
    body.logoutReason = kLogoutOtherUser;
    reports->previousUser = &body;
  } else {
    std::lock_guard kernel(pKernInfo->hmtxKernel);
    if (pKernInfo->dwCurrNumLogins.load() >= pKernInfo->dwMaxLogins.load()) {
      State().pending.erase(&body);
      return ERROR_TOO_MANY_LOGINS;
    }
    pKernInfo->dwCurrNumLogins.fetch_add(1);
  }
  body.loginAccount.AssignTerminated(token->loginAccount);
  State().pending.find(&body)->second.token = token;
  return TokenRef(std::move(token));
}

void ReportReplacedUser(void* body) {
  ModuleRequest request;
  request.connection = body;
  Ignore(Status{DoAuditRequest(&request, kAuditLogout)});
  Ignore(Status{DoNotifyRequest(&request, kNotifyLogout)});
}

// The account that another server answered with, as a login here uses it: the name that the
// user gave when the record is a wildcard account for it.
Result<AccountEntry> RemoteAccount(Bytes reply, std::string_view name, AliasRecord* aliases) {
  ByteReader reader(reply);
  AccountEntry entry;
  entry.account = reader.Read<USER_ACCOUNT>();
  *aliases = reader.Read<AliasRecord>();
  if (!reader.ok()) return ERROR_INVALID_PASSWORD;
  const std::string_view record_name = entry.account.UA_name.view();
  if (!AccountNameMatches(record_name, name)) return ERROR_INVALID_PASSWORD;
  entry.name_used =
      std::string(record_name.ends_with('*') ? name.substr(0, NetName::capacity()) : record_name);
  return entry;
}

Result<TokenRef> LoginLocally(const TokenRef& current, const AccountEntry& entry,
                              const EncodedPassword& password, uint32_t* minutes,
                              ConnectionBody& body, uint32_t connection) {
  // A missing or short alias file is a valid state: the account is in no group.
  AliasRecord aliases;
  if (entry.index() != 0 && DbaseGetAliasListFromAccount(aliases, entry) != NO_ERROR) {
    aliases = {};
  }
  LoginReports reports;
  Result<TokenRef> token = [&]() -> Result<TokenRef> {
    std::lock_guard lock(State().mutex);
    if (Status status = ValidateLocked(entry, password, minutes, connection)) return status;
    return MakeTokenLocked(current, entry, aliases, body, &reports);
  }();
  if (reports.previousUser != nullptr) ReportReplacedUser(reports.previousUser);
  return token;
}

}  // namespace

std::string SecLoginAccount(const void* connection_body) {
  std::lock_guard lock(State().mutex);
  return static_cast<const ConnectionBody*>(connection_body)->loginAccount.str();
}

Status SecValidateLogin(const AccountEntry& account, const EncodedPassword& password,
                        uint32_t* minutes, uint32_t connection) {
  std::lock_guard lock(State().mutex);
  return ValidateLocked(account, password, minutes, connection);
}

Status SecValidateRemoteLogin(const USER_ACCOUNT& account, const EncodedPassword& password,
                              uint32_t* minutes, uint32_t connection) {
  AccountEntry entry;
  entry.account = account;
  entry.name_used = account.UA_name.str();
  return SecValidateLogin(entry, password, minutes, connection);
}

Result<TokenRef> SecLogin(const TokenRef& current, std::string_view account,
                          const EncodedPassword& password, uint32_t* minutes, uint32_t connection) {
  *minutes = 0;
  void* held = nullptr;
  if (Status status = ObjReferenceObjectByHandle(&held, connection, 0, kObjectConnection)) {
    return status;
  }
  const ObjectRef reference(held);
  auto& body = *static_cast<ConnectionBody*>(held);

  const uint32_t run_flags = pKernInfo->dwRunFlags.load();
  const bool elsewhere = (run_flags & run_flag::kAccountServerElsewhere) != 0;
  AccountEntry entry;
  const bool local_found = (!elsewhere || (run_flags & run_flag::kIsAccountServer) != 0) &&
                           DbaseGetAccount(entry, account) == NO_ERROR;
  if (local_found) {
    Result<TokenRef> token = LoginLocally(current, entry, password, minutes, body, connection);
    if (token.ok() && (pKernInfo->dwOptions.load() & option::kLoginSecurity) != 0) {
      if (Status status = DbaseStampLastLogin(entry, DbaseToday())) {
        Ignore(Status{LogError(status, kModule, __LINE__)});
      }
    }
    return token;
  }
  if (!elsewhere) return ERROR_INVALID_PASSWORD;

  // The server-to-server module fetches the account from the account server and checks the
  // password and the account's rules here, with SecValidateRemoteLogin: the password never
  // leaves this server.
  const RmtSvrRequestFn remote = pKernInfo->pfnRmtSvrRequest.load();
  if (remote == nullptr) return ERROR_FEATURE_OFF;
  const std::string name(account);
  std::array<uint8_t, 2 * kAccountRecordSize> reply{};
  RmtSvrRequest request;
  request.request = kRemoteLogin;
  request.account = name.c_str();
  request.password = password.bytes.data();
  request.reply = reply.data();
  request.minutes = minutes;
  request.connection = connection;
  if (const uint32_t result = remote(&request)) {
    Wipe(reply);
    return Status{result};
  }

  AliasRecord aliases;
  Result<AccountEntry> remote_entry = RemoteAccount(reply, account, &aliases);
  Wipe(reply);
  if (!remote_entry.ok()) return remote_entry.status();
  remote_entry->id = 0;
  // The count that the account server's check made ran outside the login lock: count again
  // with the token's making.
  LoginReports reports;
  Result<TokenRef> token = [&]() -> Result<TokenRef> {
    std::lock_guard lock(State().mutex);
    const USER_ACCOUNT& record = remote_entry->account;
    if ((pKernInfo->dwOptions.load() & option::kLoginSecurity) != 0 &&
        (record.UA_concurrent == 0 || CountLoginsLocked(CutAfterWildcard(record.UA_name.view()),
                                                        connection) >= record.UA_concurrent)) {
      return ERROR_OUT_OF_STRUCTURES;
    }
    return MakeTokenLocked(current, *remote_entry, aliases, body, &reports);
  }();
  if (reports.previousUser != nullptr) ReportReplacedUser(reports.previousUser);
  if (token.ok() && (pKernInfo->dwOptions.load() & option::kLoginSecurity) != 0) {
    // The account server that answered keeps the last-login date, on which the password's
    // expiry depends.
    RmtSvrRequest stamp;
    stamp.request = kRemoteStampLogin;
    stamp.server = request.server;
    stamp.account = name.c_str();
    if (const uint32_t result = remote(&stamp)) {
      Ignore(Status{LogError(result, kModule, __LINE__)});
    }
  }
  return token;
}

void SecLoginInstalled(const TokenRef& token, void* connection_body, uint32_t connection) {
  TokenRef made;
  {
    std::lock_guard lock(State().mutex);
    const auto pending = State().pending.find(connection_body);
    if (pending == State().pending.end()) return;  // the same user again: nothing is new
    made = std::move(pending->second.token);
    State().pending.erase(pending);
  }
  if (made != token || !token) return;
  ModuleRequest request;
  request.hConnection = connection;
  request.privileges = token->privileges;
  Ignore(Status{DoAuditRequest(&request, kAuditLogin)});
  Ignore(Status{DoNotifyRequest(&request, kNotifyLogin)});
}

}  // namespace qm::core
