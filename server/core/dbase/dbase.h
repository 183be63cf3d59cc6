#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/status.h"
#include "client/api/records.h"
#include "formats/account_records.h"
#include "formats/password.h"
#include "formats/resource_record.h"

// The account database: the accounts, aliases, groups and resource records of the control
// directory, read and written in place while the network manager may hold the same files open.
//
// Account and group indexes count from 1: record i lies at byte (i - 1) x 128. Every file is
// opened for one operation and closed again, reads denying writes and writes denying all
// others, with up to 10 tries 100 ms apart while another program holds it. An operation that
// changes one field of an account does the whole read-check-write under one open, so that it
// neither undoes another program's change nor writes over a record that moved.
//
// Unless said otherwise a call gives NO_ERROR or kDbaseFailed, which the caller turns into its
// own error. All calls are thread-safe.
namespace qm::core {

constexpr Status kDbaseFailed{0xFFFFFFFF};

// The option bits of the server that the database heeds.
enum DbaseOption : uint32_t {
  kOptionLoginSecurity = 0x0001,  // off: everybody gets the default account
  kOptionRemoteControl = 0x0008,
  kOptionAuditing = 0x0010,
  kOptionNotification = 0x0020,
  kOptionPrintServer = 0x0040,
};

// The bits of DbaseGetStatus.
enum DbaseChange : uint32_t {
  kChangedGroups = 0x02,
  kChangedAliases = 0x04,
  kChangedResources = 0x08,
  kChangedConfig = 0x10,
};

// An account as the core passes it around.
struct AccountEntry {
  uint32_t id = 0;  // the index in the low 16 bits, the sequence number in the high 16
  USER_ACCOUNT account;
  std::string name_used;  // the record's name, or for a wildcard account the name that matched

  uint32_t index() const { return id & 0xFFFF; }
  uint16_t sequence() const { return static_cast<uint16_t>(id >> 16); }
};

struct GroupEntry {
  uint32_t id = 0;  // index and sequence number, as for an account
  AclGroupRecord group;
};

// A file template of a resource: a path pattern below the resource and its access list.
struct ResourceTemplate {
  std::string path;  // at most 127 characters
  AclEntryList acl;
};
using ResourceTemplateList = std::vector<ResourceTemplate>;

// Sets the database up for the control directory `ctrl_dir` (a machine path). The server keeps
// its control directory, its option bits and the print module's spool path in the kernel
// information block; until that block exists they are given here. Restarts the sequence
// numbers and forgets what DbaseGetStatus saw. Called before any other call of the database.
void DbaseInitModule(std::string_view ctrl_dir, uint32_t options, std::string_view spool_path);
// A reload of the configuration changes the option bits.
void DbaseSetOptions(uint32_t options);
uint32_t DbaseOptions();

// Reads account `index` into the entry and sets the name used; the id is left as it is.
Status DbaseGetAccountByIndex(AccountEntry& entry, uint32_t index);
// Finds the account for a login name: with login security off, the default account. Otherwise
// the records in file order, skipping free slots: a wildcard record ("GUEST*") matches every
// name that starts with what precedes its "*", another record the same name only (both
// case-sensitive). The match gets its id; a sequence number of 0 is assigned first.
Status DbaseGetAccount(AccountEntry& entry, std::string_view name);
// Writes the entry's whole record at its index; does nothing with login security off. A change
// of one field goes through the calls below, which cannot undo another program's change.
Status DbaseUpdateAccount(const AccountEntry& entry);

// The single-field changes. Each reads the record at the entry's index under one exclusive
// open, fails with kDbaseFailed when it no longer holds the entry's account name, and writes
// only its own field back. With login security off there is no account to change: stamping
// does nothing, and the others refuse as for an account with a fixed password.
Status DbaseStampLastLogin(const AccountEntry& entry, AccountDate today);
// The stored password must equal `old_password` and the account must not carry the fixed
// password mark, else ERROR_NETWORK_ACCESS_DENIED. An account that renews its password every
// n days gets the expiry date today + n days.
Status DbaseSetPassword(const AccountEntry& entry, const EncodedPassword& old_password,
                        const EncodedPassword& new_password, AccountDate today);
// Sets the concurrent-login limit to 0 (disabled), under the same checks of the password and the
// mark.
Status DbaseDisableAccount(const AccountEntry& entry, const EncodedPassword& password);

// The group names of an account. A missing ALIASES, or one that ends before the account's
// record, is an empty list; so is any account with login security off.
Status DbaseGetAliasList(AliasRecord& aliases, uint32_t account_index);
Status DbaseGetAliasListFromAccount(AliasRecord& aliases, const AccountEntry& entry);

Status DbaseGetGroupByIndex(AclGroupRecord& group, uint32_t index);
Status DbaseUpdateGroupByIndex(const AclGroupRecord& group, uint32_t index);
// The first group whose name equals `name`; a sequence number of 0 is assigned first.
Status DbaseGetGroup(GroupEntry& entry, std::string_view name);

// Reads a resource's own record: "@NAME" is the device record of that name in the control
// directory, "." the control directory's LINKACL, another name NAME\LINKACL. With `templates`
// the file templates are read too and replace what the list held: a record missing is
// kDbaseFailed, a template path of 128 characters or more ERROR_BAD_FORMAT. A name that is not
// one resource name (a path, a pattern, "..", SYSTEM.NET) is kDbaseFailed.
Status DbaseGetResource(ResourceRecord& record, std::string_view name,
                        ResourceTemplateList* templates);

// The resource names: each subdirectory of the control directory but ".." and SYSTEM.NET, the
// "." entry first, then each file "@*.*".
Result<std::vector<std::string>> DbaseResourceNames();
// The same as a list of NUL-terminated names ended by an empty one: `count` receives the number
// of names; with `copy` the list is written to `buffer`, ERROR_NOT_ENOUGH_MEMORY when it does
// not fit.
Status DbaseGetResourceList(MutableBytes buffer, uint32_t* count, bool copy);

// What changed since the previous call (the first call only takes note): DbaseChange bits.
// ACCOUNTS is not watched; it is read afresh at every login. `spool_path` is the print module's
// spool path now: a path other than the one last seen counts as a change of resources.
uint32_t DbaseGetStatus(std::string_view spool_path);

// Today as the account dates hold it, from the machine's clock.
AccountDate DbaseToday();
// `date` moved by `days`, through the seconds since 1970 (unsigned: past 2038 too).
AccountDate AddDays(AccountDate date, uint32_t days);
// Whether `a` lies before `b`: year, then month, then day.
bool IsBefore(AccountDate a, AccountDate b);

}  // namespace qm::core
