// Drives the account import's readers with arbitrary text in each of the three forms, as an
// administrator may hand the import any file. What they accept must be a valid account list,
// and must read back the same when exported again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/text.h"
#include "tools/netadmin/store/account_export.h"
#include "tools/netadmin/store/account_import.h"

namespace {

using namespace qm;
using namespace qm::netadmin;

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckAccount(const ImportedAccount& imported, bool wildcard) {
  const std::string_view name = imported.account.UA_name.view();
  Require(!name.empty() && name.find_first_of(" \t") == std::string_view::npos);
  Require(name.find('*') == (wildcard ? name.size() - 1 : std::string_view::npos));
  const char mode = static_cast<char>(imported.account.UA_internal1[0]);
  Require(mode == 'M' || mode == 'O');
  size_t characters = 0;
  size_t names = 0;
  imported.alias.ForEachName([&](std::string_view group) {
    Require(group.size() <= kGroupNameMax);
    characters += group.size();
    ++names;
    return true;
  });
  // The groups were at most 126 characters with their blanks.
  Require(characters + (names > 0 ? names - 1 : 0) <= kGroupListMax);
}

// Everything the export writes, and so everything a second import must give back.
std::string Exported(const std::vector<ImportedAccount>& accounts) {
  std::string text;
  for (const ImportedAccount& imported : accounts) {
    text += FormatExportedAccount(imported.account, imported.alias, AccountTextForm::kKeywordTable);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t form = data[0] % 3;
  const Bytes input(data + 1, size - 1);
  const PasswordSettings settings;
  const ParsedImport parsed = ParseAccountText(input, form, {}, settings);
  if (parsed.code != kImportDone) {
    Require(parsed.accounts.empty() && parsed.wildcards.empty());
    Require(ImportCodeMessage(parsed.code) != 10000 && ImportCodeMessage(parsed.code) != 10100);
    return 0;
  }
  Require(parsed.accounts.size() + parsed.wildcards.size() <= kImportMaxAccounts);
  Require(parsed.wildcards.size() <= kImportMaxWildcards);
  std::vector<ImportedAccount> all = parsed.accounts;
  all.insert(all.end(), parsed.wildcards.begin(), parsed.wildcards.end());
  for (const ImportedAccount& imported : parsed.accounts) CheckAccount(imported, false);
  for (const ImportedAccount& imported : parsed.wildcards) CheckAccount(imported, true);
  for (size_t a = 0; a < all.size(); ++a) {
    for (size_t b = a + 1; b < all.size(); ++b) {
      Require(!EqualsIgnoreCase(all[a].account.UA_name.view(), all[b].account.UA_name.view()));
    }
  }

  // The accepted accounts, exported as a keyword table and read again, are the same accounts.
  const std::string text = Exported(all);
  const ParsedImport again = ParseAccountText(AsBytes(text), 2, {}, settings);
  Require(again.code == kImportDone &&
          again.accounts.size() + again.wildcards.size() == all.size());
  std::vector<ImportedAccount> second = again.accounts;
  second.insert(second.end(), again.wildcards.begin(), again.wildcards.end());
  for (size_t n = 0; n < all.size(); ++n) {
    USER_ACCOUNT first_account = all[n].account;
    USER_ACCOUNT second_account = second[n].account;
    // The export never writes passwords: the mode "M" keeps them.
    first_account.UA_internal = second_account.UA_internal = {};
    first_account.UA_internal1 = second_account.UA_internal1 = {};
    Require(std::ranges::equal(BytesOf(first_account), BytesOf(second_account)));
    Require(std::ranges::equal(BytesOf(all[n].alias), BytesOf(second[n].alias)));
  }
  return 0;
}
