#include <algorithm>

#include "server/core/dbase/dbase.h"
#include "server/core/dbase/dbase_state.h"
#include "server/core/dbase/record_files.h"

namespace qm::core {
namespace {

constexpr uint32_t kMaxIndex = 0xFFFF;  // an id holds the index in 16 bits
constexpr uint8_t kDefaultConcurrent = 255;

bool LoginSecurityOn() { return (DbaseOptions() & kOptionLoginSecurity) != 0; }

bool IsWildcard(std::string_view record_name) { return record_name.ends_with('*'); }

bool Matches(std::string_view record_name, std::string_view name) {
  if (IsWildcard(record_name)) {
    return name.starts_with(record_name.substr(0, record_name.size() - 1));
  }
  return record_name == name;
}

// The account that everybody gets while login security is off; its privileges follow the
// features that are on.
AccountEntry DefaultAccount(std::string_view name, uint32_t options) {
  AccountEntry entry;
  entry.account.UA_name.Assign("*");
  entry.account.UA_concurrent = kDefaultConcurrent;
  uint8_t privilege = kPrivilegeM;
  uint8_t extra = kPrivilegeFixedPassword;
  if (options & kOptionAuditing) privilege |= kPrivilegeU;
  if (options & kOptionPrintServer) privilege |= kPrivilegeQ;
  if (options & kOptionRemoteControl) {
    privilege |= kPrivilegeS;
    extra |= kPrivilegeN;
  }
  if (options & kOptionNotification) extra |= kPrivilegeO;
  entry.account.UA_privilege = privilege;
  entry.account.UA_xprivilege = extra;
  entry.name_used = std::string(name.substr(0, NetName::capacity()));
  return entry;
}

// Reads account `index` under an exclusive open, lets `change` alter it and writes it back.
// The record must still hold `name`; `change` may refuse, and then nothing is written.
template <typename Change>
Status ChangeAccount(uint32_t index, std::string_view name, Change change) {
  if (index == 0 || index > kMaxIndex) return kDbaseFailed;
  Result<os2::OwnedFile> file = OpenDbaseFile(Dbase().accounts, FileUse::kWrite);
  if (!file.ok()) return kDbaseFailed;
  const uint32_t offset = RecordOffset(index, sizeof(USER_ACCOUNT));
  USER_ACCOUNT stored;
  if (ReadRecordAt(file->get(), offset, MutableBytesOf(stored)) != NO_ERROR) return kDbaseFailed;
  if (stored.IsFree() || stored.UA_name.view() != name) return kDbaseFailed;
  if (Status refused = change(stored)) return refused;
  return WriteRecordAt(file->get(), offset, BytesOf(stored)) == NO_ERROR ? NO_ERROR : kDbaseFailed;
}

// The account's sequence number, given one first when it has none. A number that cannot be
// stored is still used for this lookup.
uint16_t AccountSequence(uint32_t index, USER_ACCOUNT& account) {
  if (account.sequence() != 0) return account.sequence();
  uint16_t assigned = 0;
  const Status stored = ChangeAccount(index, account.UA_name.view(), [&](USER_ACCOUNT& fresh) {
    // Another thread or program may have numbered it since it was read.
    if (fresh.sequence() == 0) fresh.set_sequence(NextSequence(&DbaseState::next_account_sequence));
    assigned = fresh.sequence();
    return NO_ERROR;
  });
  if (stored != NO_ERROR || assigned == 0) {
    assigned = NextSequence(&DbaseState::next_account_sequence);
  }
  account.set_sequence(assigned);
  return assigned;
}

bool HoldsPassword(const USER_ACCOUNT& account, const EncodedPassword& password) {
  return std::equal(password.bytes.begin(), password.bytes.end(), account.UA_internal.begin());
}

}  // namespace

Status DbaseGetAccountByIndex(AccountEntry& entry, uint32_t index) {
  if (index == 0 || index > kMaxIndex) return kDbaseFailed;
  USER_ACCOUNT account;
  if (ReadRecordFile(Dbase().accounts, RecordOffset(index, sizeof account),
                     MutableBytesOf(account)) != NO_ERROR) {
    return kDbaseFailed;
  }
  entry.account = account;
  entry.name_used = account.UA_name.str();
  return NO_ERROR;
}

Status DbaseGetAccount(AccountEntry& entry, std::string_view name) {
  const uint32_t options = DbaseOptions();
  if (!(options & kOptionLoginSecurity)) {
    entry = DefaultAccount(name, options);
    return NO_ERROR;
  }
  // One open for the whole walk: it sees one state of the file, and a login costs one open.
  Result<os2::OwnedFile> file = OpenDbaseFile(Dbase().accounts, FileUse::kRead);
  if (!file.ok()) return kDbaseFailed;
  for (uint32_t index = 1; index <= kMaxIndex; ++index) {
    USER_ACCOUNT account;
    if (ReadRecordAt(file->get(), RecordOffset(index, sizeof account), MutableBytesOf(account)) !=
        NO_ERROR) {
      return kDbaseFailed;
    }
    const std::string_view record_name = account.UA_name.view();
    if (account.IsFree() || !Matches(record_name, name)) continue;
    file->reset();
    entry.account = account;
    entry.name_used = IsWildcard(record_name) ? std::string(name.substr(0, NetName::capacity()))
                                              : std::string(record_name);
    entry.id = index | (uint32_t{AccountSequence(index, entry.account)} << 16);
    return NO_ERROR;
  }
  return kDbaseFailed;
}

Status DbaseUpdateAccount(const AccountEntry& entry) {
  if (!LoginSecurityOn()) return NO_ERROR;
  const uint32_t index = entry.index();
  if (index == 0) return kDbaseFailed;
  return WriteRecordFile(Dbase().accounts, RecordOffset(index, sizeof entry.account),
                         BytesOf(entry.account)) == NO_ERROR
             ? NO_ERROR
             : kDbaseFailed;
}

Status DbaseStampLastLogin(const AccountEntry& entry, AccountDate today) {
  if (!LoginSecurityOn()) return NO_ERROR;
  return ChangeAccount(entry.index(), entry.account.UA_name.view(), [&](USER_ACCOUNT& stored) {
    stored.UA_last_login_time = today;
    return NO_ERROR;
  });
}

Status DbaseSetPassword(const AccountEntry& entry, const EncodedPassword& old_password,
                        const EncodedPassword& new_password, AccountDate today) {
  if (!LoginSecurityOn()) return ERROR_NETWORK_ACCESS_DENIED;
  return ChangeAccount(entry.index(), entry.account.UA_name.view(), [&](USER_ACCOUNT& stored) {
    if (!HoldsPassword(stored, old_password) || (stored.UA_xprivilege & kPrivilegeFixedPassword)) {
      return ERROR_NETWORK_ACCESS_DENIED;
    }
    std::copy(new_password.bytes.begin(), new_password.bytes.end(), stored.UA_internal.begin());
    if (stored.UA_password_extension > 0) {
      stored.UA_password_expiration = AddDays(today, stored.UA_password_extension);
    }
    return NO_ERROR;
  });
}

Status DbaseDisableAccount(const AccountEntry& entry, const EncodedPassword& password) {
  if (!LoginSecurityOn()) return ERROR_NETWORK_ACCESS_DENIED;
  return ChangeAccount(entry.index(), entry.account.UA_name.view(), [&](USER_ACCOUNT& stored) {
    if (!HoldsPassword(stored, password) || (stored.UA_xprivilege & kPrivilegeFixedPassword)) {
      return ERROR_NETWORK_ACCESS_DENIED;
    }
    stored.UA_concurrent = 0;
    return NO_ERROR;
  });
}

}  // namespace qm::core
