#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "client/api/records.h"
#include "formats/account_records.h"
#include "formats/password.h"
#include "tools/netadmin/store/account_text.h"

// Reading accounts back from a text file in one of the forms of account_text.h. The import
// replaces all accounts of a control directory: the whole file is read and checked first, and
// only a good file replaces ACCOUNTS and ALIASES. A failure names the line at fault and leaves
// both files as they were.
namespace qm::netadmin {

// The result of an import. Each has its message (ImportCodeMessage), most with the line number.
enum ImportCode : int32_t {
  kImportDone = 0,
  kImportAccountsFile = 2,  // ACCOUNTS cannot be read, or the new one written or put in place
  kImportAliasesFile = 3,   // the new ALIASES cannot be written or put in place
  kImportTooManyWildcards = 4,
  kImportTooManyGroups = 5,  // a 65th distinct group name
  kImportGroupFileCorrupt = 6,
  kImportBlankInName = 7,
  kImportDuplicateName = 8,  // also an empty name
  kImportMissingQuote = 9,   // also a comma line that ends inside an account
  kImportBadWildcard = 10,
  kImportBadForm = 11,
  kImportBadRenewal = 12,
  kImportRenewalRange = 13,
  kImportBadPrivilege = 14,
  kImportBadLogins = 15,
  kImportBadGroupName = 16,  // a name over 16 characters, or a list over 126
  kImportBlankInPassword = 17,
  kImportBadTimes = 18,
  kImportBadFormat = 19,  // keyword table: unknown or misplaced keyword, or a cut account
  kImportBadDate = 20,
  kImportEndOfLine = 21,  // also a fixed-length line that ends inside an account
  kImportTrailingCharacter = 22,
  kImportBadPasswordMode = 23,
  kImportCannotRead = 24,
  kImportNoMemory = 25,
  kImportTooManyAccounts = 26,
  kImportJournalFailed = -1,  // the accounts were replaced, but the journals are not complete
};

// "File Successfully Imported." and the message of every other code.
uint32_t ImportCodeMessage(int32_t code);
constexpr uint32_t kMsgImportNothing = 10099;  // "Can't open import file %s."

constexpr uint32_t kImportMaxAccounts = 500;
constexpr uint32_t kImportMaxWildcards = 20;
constexpr size_t kImportMaxGroups = 64;
// A line of the keyword table; a longer one is not the table's.
constexpr size_t kKeywordLineMax = 255;

// One account as read, with its groups and the line of its name.
struct ImportedAccount {
  USER_ACCOUNT account;
  AliasRecord alias;
  uint32_t line = 0;
  // Whether the file asks to keep the password that an account of this name has already.
  bool KeepsPassword() const { return account.UA_internal1[0] == 'M'; }
};

struct ParsedImport {
  int32_t code = kImportDone;
  uint32_t line = 0;                       // where the fault lies
  std::vector<ImportedAccount> accounts;   // individual accounts, in file order
  std::vector<ImportedAccount> wildcards;  // wildcard accounts, in file order
};

// Reads every account of `input` in `form` (a number as the format dialog stores it).
// `known_groups` are the group names of ACLGROUP; with the names that the file brings they may
// be 64 at most. Passwords are encoded with `settings`.
ParsedImport ParseAccountText(Bytes input, uint32_t form,
                              const std::vector<std::string>& known_groups,
                              const PasswordSettings& settings);

// How many accounts the file seems to hold before it is read: in the keyword table the times
// the text "NAME:" stands in it, in the other forms its line feeds. 0 for a file that cannot
// be read.
uint32_t CountImportRecords(std::string_view import_path, uint32_t form);

struct ImportOutcome {
  int32_t code = kImportDone;
  uint32_t line = 0;
  bool replaced = false;      // ACCOUNTS and ALIASES hold the file's accounts now
  bool records_lost = false;  // a full journal could not take all the changes
};

// Replaces the accounts of `control_dir` by those of the file. An account that the control
// directory has already and that the file marks "M" keeps its password. ACCOUNTS and ALIASES
// are replaced together or not at all; the changes are journalled afterwards.
ImportOutcome ImportAccounts(std::string_view control_dir, std::string_view import_path,
                             uint32_t form, const PasswordSettings& settings);

}  // namespace qm::netadmin
