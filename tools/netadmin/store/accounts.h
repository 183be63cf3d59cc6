#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "client/api/records.h"
#include "formats/account_records.h"

// The account database of a control directory as the network manager keeps it: ACCOUNTS,
// ALIASES at the same indexes, and ACLGROUP. Indexes count from 0. Every operation opens its
// file, works and closes it; nothing is locked in between, so an operation that changes an
// account can be given the name read earlier, and refuses (kAccountSyncFailed) when the record
// no longer holds it.
//
// ACCOUNTS as the manager keeps it: individual accounts first, then the wildcard accounts (names
// ending in "*"), and at least 20 records from the first wildcard account on. A record whose
// first name byte is 0 is a free slot; a spare wildcard slot is all zeros but for a "*" as its
// second name byte.
namespace qm::netadmin {

// Another administrator changed or removed the account since it was read.
constexpr Status kAccountSyncFailed{0x8000};
// A group name of ALIASES finds no free record of the group table.
constexpr Status kGroupTableFull{0xFFFFFFFF};

constexpr uint32_t kWildcardSlotsKept = 20;
constexpr uint32_t kMaxWildcardAccounts = 20;

inline bool IsWildcardAccount(const USER_ACCOUNT& account) {
  return !account.IsFree() && account.UA_name.view().ends_with('*');
}

// Reads account `index`. With `expected`, a record that is short or whose name differs gives
// kAccountSyncFailed; without it a record past the end of the file gives ERROR_HANDLE_EOF.
Status ReadAccount(std::string_view control_dir, uint32_t index, USER_ACCOUNT& account,
                   const NetName* expected = nullptr);
// Writes account `index`. With `expected`, the stored record must still be a full record that
// holds that name, else kAccountSyncFailed and nothing is written.
Status UpdateAccount(std::string_view control_dir, uint32_t index, const USER_ACCOUNT& account,
                     const NetName* expected = nullptr);
// Frees the record: the first name byte moves into UA_undelete_char and becomes 0. The alias
// record is emptied; the result is that of the account write.
Status DeleteAccount(std::string_view control_dir, uint32_t index,
                     const NetName* expected = nullptr);
// Inserts the account and an empty alias at `index`, shifting the records behind it down until
// a free slot or the end of the file absorbs the shift. ACCOUNTS must exist.
Status InsertAccount(std::string_view control_dir, uint32_t index, const USER_ACCOUNT& account);
// Writes alias `index`; a missing ALIASES is made first, with empty records up to the index.
Status WriteAlias(std::string_view control_dir, uint32_t index, const AliasRecord& alias);
// Appends spare wildcard slots until 20 records exist from `first` on.
Status AddWildcardSlots(std::string_view control_dir, uint32_t first);

// One record of ACCOUNTS with its alias; free slots are part of the list.
struct AccountNode {
  uint32_t index = 0;
  USER_ACCOUNT account;
  AliasRecord alias;
};
// Every record of ACCOUNTS in file order. A missing ACCOUNTS gives an empty list, a missing
// ALIASES empty aliases.
Result<std::vector<AccountNode>> LoadAccountList(std::string_view control_dir);

// Where a new account goes. An individual account takes the lowest free slot below the first
// wildcard account, else the first wildcard account's place; with no wildcard account, the
// lowest free slot of the file, else the end. A wildcard account goes behind `selected` when
// one is given, else to the first wildcard account's place, else behind the last individual
// account.
uint32_t NewAccountIndex(std::span<const AccountNode> accounts, bool wildcard,
                         std::optional<uint32_t> selected = std::nullopt);
// The index from which the spare wildcard slots are counted after an insertion: the first
// wildcard account, else the last individual account (0 in an empty file).
uint32_t WildcardSectionStart(std::span<const AccountNode> accounts);

// Adds an account where the rules above place it, with its alias record, and keeps the spare
// wildcard slots. A name that an account has already is ERROR_ALREADY_EXISTS, an empty name
// ERROR_INVALID_NAME, a 21st wildcard account ERROR_TOO_MANY_NAMES. Returns the index.
Result<uint32_t> AddAccount(std::string_view control_dir, const USER_ACCOUNT& account,
                            const AliasRecord& alias = {});

using AclGroupTable = std::array<AclGroupRecord, kAclGroupCount>;
// Reads ACLGROUP into the table, then adds every group name of ALIASES that the table lacks
// into its first free record (name only). kGroupTableFull when a name finds no free record;
// ERROR_INVALID_DATA for an alias record that is not one.
Status LoadAclGroups(std::string_view control_dir, AclGroupTable& table);
// Writes `records` from index `first`; a missing ACLGROUP is made first, with empty records up
// to the index.
Status WriteAclGroups(std::string_view control_dir, uint32_t first,
                      std::span<const AclGroupRecord> records);

}  // namespace qm::netadmin
