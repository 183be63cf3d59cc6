/*
 * Keeps account records, their alias records and the group table as fixed-size records in files of
 * a control directory. An account and its alias share one index, so an insertion shifts both files
 * in step. The record helpers at the top turn short reads into a flag and short writes into an
 * error, and the public functions build on them. Adding an account loads the list, picks a place,
 * inserts, fills in the alias and then tops up the spare wildcard slots. No state is held between
 * calls; each function goes back to the files.
 */
#include "tools/netadmin/store/accounts.h"

#include <algorithm>
#include <string>

#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/private_files.h"

namespace qm::netadmin {
namespace {

std::string AccountsPath(std::string_view control_dir) {
  return BuildControlDirPath(control_dir, kMemberAccountsFile);
}
std::string AliasesPath(std::string_view control_dir) {
  return BuildControlDirPath(control_dir, kMemberAliasesFile);
}
std::string GroupsPath(std::string_view control_dir) {
  return BuildControlDirPath(control_dir, kMemberAclGroupFile);
}

// Reads a record; `full` tells whether all of it was there.
template <Record T>
Status ReadRecord(const std::string& path, uint32_t index, T& record, bool& full) {
  // The read goes into a local first, so a partial record at the end of the file never reaches the
  // caller. A short read still returns NO_ERROR, which is why callers must test `full` before they
  // use `record`.
  T read{};
  uint32_t count = 0;
  if (Status status = ReadFileRecord(path, MutableBytesOf(read), index, &count)) return status;
  full = count == sizeof(T);
  if (full) record = read;
  return NO_ERROR;
}

// A write that stores fewer bytes than the record has reports no error of its own, so the count is
// compared and a shortfall becomes ERROR_DISK_FULL.
template <Record T>
Status WriteRecord(const std::string& path, uint32_t index, const T& record) {
  uint32_t count = 0;
  if (Status status = WriteFileRecord(path, BytesOf(record), index, &count)) return status;
  return count == sizeof(T) ? NO_ERROR : ERROR_DISK_FULL;
}

// The sync check: the stored record must be a full one that holds the expected name.
Status CheckExpected(const std::string& path, uint32_t index, const NetName& expected,
                     USER_ACCOUNT& stored) {
  // A read error keeps its own status; a short record and a different name both become
  // kAccountSyncFailed.
  bool full = false;
  if (Status status = ReadRecord(path, index, stored, full)) return status;
  return full && stored.UA_name == expected ? NO_ERROR : kAccountSyncFailed;
}

// The division rounds down, so a partial record at the end is not counted, and an append at the
// returned index writes over it.
Result<uint32_t> RecordCount(const std::string& path, size_t size) {
  Result<os2::FileStatus3> info = os2::QueryPathStatus(path);
  if (!info.ok()) return info.status();
  return static_cast<uint32_t>(info->size / size);
}

}  // namespace

Status ReadAccount(std::string_view control_dir, uint32_t index, USER_ACCOUNT& account,
                   const NetName* expected) {
  const std::string path = AccountsPath(control_dir);
  // Filled in a local, so `account` keeps its old content on every failure.
  USER_ACCOUNT stored;
  if (expected != nullptr) {
    if (Status status = CheckExpected(path, index, *expected, stored)) return status;
  } else {
    bool full = false;
    if (Status status = ReadRecord(path, index, stored, full)) return status;
    if (!full) return ERROR_HANDLE_EOF;
  }
  account = stored;
  return NO_ERROR;
}

Status UpdateAccount(std::string_view control_dir, uint32_t index, const USER_ACCOUNT& account,
                     const NetName* expected) {
  const std::string path = AccountsPath(control_dir);
  if (expected != nullptr) {
    // A record that is gone (a short read) fails the check too: writing it would bring a
    // removed account back.
    USER_ACCOUNT stored;
    if (Status status = CheckExpected(path, index, *expected, stored)) return status;
  }
  return WriteRecord(path, index, account);
}

Status DeleteAccount(std::string_view control_dir, uint32_t index, const NetName* expected) {
  USER_ACCOUNT account;
  if (Status status = ReadAccount(control_dir, index, account, expected)) return status;
  // The first character must be saved before it is cleared. For "ANNA" the 'A' moves to
  // UA_undelete_char and "NNA" stays in the name field behind the zero byte.
  account.UA_undelete_char = static_cast<uint8_t>(account.UA_name.chars[0]);
  account.UA_name.chars[0] = '\0';
  const Status written = WriteRecord(AccountsPath(control_dir), index, account);
  // The alias is emptied only once the account is freed. Otherwise LoadAclGroups, which reads
  // aliases without looking at the accounts, would still find the groups of the removed account.
  if (written == NO_ERROR) Ignore(WriteAlias(control_dir, index, AliasRecord{}));
  return written;
}

Status InsertAccount(std::string_view control_dir, uint32_t index, const USER_ACCOUNT& account) {
  const std::string accounts = AccountsPath(control_dir);
  // Checked before ALIASES is touched, so a missing ACCOUNTS ends the call without creating an
  // alias file.
  if (Result<uint32_t> attributes = GetFileAttributes(accounts); !attributes.ok()) {
    return attributes.status();
  }
  const std::string aliases = AliasesPath(control_dir);
  if (Status status = CreatePrivateRecordFile(aliases, index, sizeof(AliasRecord))) return status;

  USER_ACCOUNT pending_account = account;
  AliasRecord pending_alias;
  // Each round reads the record at i, writes the pending one over it and carries the old one on.
  // With B at 2, C at 3 and a free slot at 4, inserting at 2 writes the new account to 2, B to 3
  // and C to 4, then stops. Reading must come before writing, or the displaced record would be
  // lost.
  for (uint32_t i = index;; ++i) {
    USER_ACCOUNT next_account;
    AliasRecord next_alias;
    bool full = false;
    bool alias_full = false;
    if (Status status = ReadRecord(accounts, i, next_account, full)) return status;
    if (Status status = ReadRecord(aliases, i, next_alias, alias_full)) return status;
    // ALIASES may be shorter than ACCOUNTS; an account without a stored alias carries an empty one
    // along.
    if (!alias_full) next_alias = AliasRecord{};
    if (Status status = WriteRecord(accounts, i, pending_account)) return status;
    if (Status status = WriteRecord(aliases, i, pending_alias)) return status;
    // A free slot or the end of the file has nothing to carry further. Spare wildcard slots count
    // as free because their first name byte is 0, so they absorb shifts too.
    if (!full || next_account.IsFree()) return NO_ERROR;
    pending_account = next_account;
    pending_alias = next_alias;
  }
}

Status WriteAlias(std::string_view control_dir, uint32_t index, const AliasRecord& alias) {
  const std::string path = AliasesPath(control_dir);
  if (Status status = CreatePrivateRecordFile(path, index, sizeof(AliasRecord))) return status;
  return WriteRecord(path, index, alias);
}

Status AddWildcardSlots(std::string_view control_dir, uint32_t first) {
  const std::string path = AccountsPath(control_dir);
  Result<uint32_t> count = RecordCount(path, sizeof(USER_ACCOUNT));
  if (!count.ok()) return count.status();
  USER_ACCOUNT spare;
  spare.UA_name.chars[1] = '*';
  // Starts at the current end, so existing records are left alone. With 12 records and `first` 5
  // it writes records 12 to 24, which makes 20 from index 5 on; with 25 or more records it writes
  // nothing.
  for (uint32_t i = *count; i < first + kWildcardSlotsKept; ++i) {
    if (Status status = WriteRecord(path, i, spare)) return status;
  }
  return NO_ERROR;
}

Result<std::vector<AccountNode>> LoadAccountList(std::string_view control_dir) {
  std::vector<AccountNode> list;
  const std::string accounts = AccountsPath(control_dir);
  if (!IsFile(accounts)) return list;
  const std::string aliases = AliasesPath(control_dir);
  const bool have_aliases = IsFile(aliases);
  // ACCOUNTS decides the length of the list: its first short read ends the loop, and alias records
  // beyond that are not loaded.
  for (uint32_t index = 0;; ++index) {
    AccountNode node{.index = index};
    bool full = false;
    if (Status status = ReadRecord(accounts, index, node.account, full)) return status;
    if (!full) return list;
    if (have_aliases) {
      bool alias_full = false;
      if (Status status = ReadRecord(aliases, index, node.alias, alias_full)) return status;
      if (!alias_full) node.alias = AliasRecord{};
    }
    list.push_back(node);
  }
}

uint32_t NewAccountIndex(std::span<const AccountNode> accounts, bool wildcard,
                         std::optional<uint32_t> selected) {
  // Equals accounts.end() when there is no wildcard account; the searches below rely on that as
  // their upper bound.
  const auto first_wildcard =
      std::find_if(accounts.begin(), accounts.end(),
                   [](const AccountNode& node) { return IsWildcardAccount(node.account); });
  if (wildcard) {
    if (selected) return *selected + 1;
    if (first_wildcard != accounts.end()) return first_wildcard->index;
    // No wildcard account exists here, so the last used record is an individual account. Free
    // slots behind it, spare ones included, do not move the result.
    uint32_t behind_last = 0;
    for (const AccountNode& node : accounts) {
      if (!node.account.IsFree()) behind_last = node.index + 1;
    }
    return behind_last;
  }
  // With no wildcard account the whole file is searched, spare wildcard slots included, so that
  // new accounts do not pile up behind the spare slots.
  const auto free_slot =
      std::find_if(accounts.begin(), first_wildcard,
                   [](const AccountNode& node) { return node.account.IsFree(); });
  // The search range ends at first_wildcard, so that iterator, not accounts.end(), means that no
  // slot was found. Taking the wildcard's place then makes the insertion shift the wildcard
  // accounts down.
  if (free_slot != first_wildcard) return free_slot->index;
  if (first_wildcard != accounts.end()) return first_wildcard->index;
  return accounts.empty() ? 0 : accounts.back().index + 1;
}

// Without wildcard accounts the result is the last individual account itself, not the place behind
// it. If that is index 4, AddWildcardSlots fills the file up to 24 records.
uint32_t WildcardSectionStart(std::span<const AccountNode> accounts) {
  uint32_t last_individual = 0;
  for (const AccountNode& node : accounts) {
    if (IsWildcardAccount(node.account)) return node.index;
    if (!node.account.IsFree()) last_individual = node.index;
  }
  return last_individual;
}

Result<uint32_t> AddAccount(std::string_view control_dir, const USER_ACCOUNT& account,
                            const AliasRecord& alias) {
  // A record with an empty name would count as a free slot and be overwritten by a later
  // insertion.
  if (account.IsFree()) return ERROR_INVALID_NAME;
  Result<std::vector<AccountNode>> list = LoadAccountList(control_dir);
  if (!list.ok()) return list.status();
  uint32_t wildcards = 0;
  for (const AccountNode& node : *list) {
    // Free slots are skipped since a deleted account keeps the rest of its name, and such a
    // remnant must not block a new account.
    if (!node.account.IsFree() && node.account.UA_name == account.UA_name) {
      return ERROR_ALREADY_EXISTS;
    }
    if (IsWildcardAccount(node.account)) ++wildcards;
  }
  const bool wildcard = IsWildcardAccount(account);
  if (wildcard && wildcards >= kMaxWildcardAccounts) return ERROR_TOO_MANY_NAMES;

  const uint32_t index = NewAccountIndex(*list, wildcard);
  if (Status status = InsertAccount(control_dir, index, account)) return status;
  // InsertAccount has put an empty alias at the index, so the real one can be written only after
  // the shift.
  if (Status status = WriteAlias(control_dir, index, alias)) return status;
  // The insertion may have moved the first wildcard account, so its position is taken from a fresh
  // list. The slots are appended at the end of the file, which leaves `index` valid.
  list = LoadAccountList(control_dir);
  if (!list.ok()) return list.status();
  if (Status status = AddWildcardSlots(control_dir, WildcardSectionStart(*list))) return status;
  return index;
}

// The table is filled in memory only; names added from ALIASES reach ACLGROUP when a caller passes
// them to WriteAclGroups.
Status LoadAclGroups(std::string_view control_dir, AclGroupTable& table) {
  table.fill(AclGroupRecord{});
  const std::string groups = GroupsPath(control_dir);
  if (IsFile(groups)) {
    for (uint32_t i = 0; i < table.size(); ++i) {
      bool full = false;
      if (Status status = ReadRecord(groups, i, table[i], full)) return status;
      // The records behind a short read stay empty from the fill above and can take names from
      // ALIASES.
      if (!full) break;
    }
  }
  const std::string aliases = AliasesPath(control_dir);
  if (!IsFile(aliases)) return NO_ERROR;
  for (uint32_t index = 0;; ++index) {
    AliasRecord alias;
    bool full = false;
    if (Status status = ReadRecord(aliases, index, alias, full)) return status;
    if (!full) return NO_ERROR;
    Result<std::vector<std::string>> names = alias.Names();
    if (!names.ok()) return names.status();
    for (const std::string& name : *names) {
      // The search also covers names added in earlier rounds, so a group that many accounts share
      // takes one record. The comparison is exact, letter case included.
      const bool known = std::any_of(table.begin(), table.end(), [&](const AclGroupRecord& group) {
        return !group.IsFree() && group.name.view() == name;
      });
      if (known) continue;
      const auto free = std::find_if(table.begin(), table.end(),
                                     [](const AclGroupRecord& group) { return group.IsFree(); });
      if (free == table.end()) return kGroupTableFull;
      free->name.Assign(name);
    }
  }
}

Status WriteAclGroups(std::string_view control_dir, uint32_t first,
                      std::span<const AclGroupRecord> records) {
  const std::string path = GroupsPath(control_dir);
  if (Status status = CreatePrivateRecordFile(path, first, sizeof(AclGroupRecord))) return status;
  // Stops at the first failed write; the records before it are already in the file.
  for (uint32_t i = 0; i < records.size(); ++i) {
    if (Status status = WriteRecord(path, first + i, records[i])) return status;
  }
  return NO_ERROR;
}

}  // namespace qm::netadmin
