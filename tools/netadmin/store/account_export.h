#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "client/api/records.h"
#include "formats/account_records.h"
#include "tools/netadmin/store/account_text.h"

// Writing the accounts of a control directory as text (see account_text.h for the forms).
namespace qm::netadmin {

// The text of one field of an account (fields of account_text.h), before any padding or quotes.
std::string ExportFieldText(const USER_ACCOUNT& account, const AliasRecord& alias, size_t field);

// One account as it stands in the form: a line, or for the keyword table 18 lines.
std::string FormatExportedAccount(const USER_ACCOUNT& account, const AliasRecord& alias,
                                  AccountTextForm form);

// A value that the file holds but that would not read back as written: a line end in any form,
// a quote that an import would take as the field's end in the comma form, a value wider than its
// column in the fixed-length form, or more group names than an account can hold.
struct ExportProblem {
  uint32_t index = 0;  // of the record in ACCOUNTS
  std::string name;
  size_t field = 0;
};
std::vector<size_t> ProblemFields(const USER_ACCOUNT& account, const AliasRecord& alias,
                                  AccountTextForm form);

struct ExportOutcome {
  // 0, or the message to show: kMsgExportAccountsOpen, kMsgExportCreate (with the export path)
  // or kMsgExportWrite (with `error`) when a read, a write or the close failed.
  uint32_t message = 0;
  Status error = NO_ERROR;
  uint32_t accounts = 0;  // written
  std::vector<ExportProblem> problems;
};

// Writes every account of `accounts_path` (free slots skipped) with its groups from the
// ALIASES beside it to `export_path`, which is replaced. The control directory is not changed.
ExportOutcome ExportAccounts(std::string_view accounts_path, std::string_view export_path,
                             AccountTextForm form);

}  // namespace qm::netadmin
