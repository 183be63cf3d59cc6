#include "tools/netadmin/store/account_export.h"

#include <algorithm>
#include <cstdio>

#include "base/bytes.h"
#include "base/text.h"
#include "platform/os2/files.h"
#include "tools/netadmin/store/file_records.h"

namespace qm::netadmin {
namespace {

std::string DateText(const AccountDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u%02u%02u", static_cast<unsigned>(date.year),
                static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
  return text;
}

std::string PrivilegeText(const USER_ACCOUNT& account) {
  std::string text;
  for (const PrivilegeLetter& letter : kPrivilegeLetters) {
    const uint8_t byte = letter.extended ? account.UA_xprivilege : account.UA_privilege;
    if ((byte & letter.bit) != 0) text += letter.letter;
  }
  return text;
}

std::string GroupText(const AliasRecord& alias) {
  std::string text;
  alias.ForEachName([&](std::string_view name) {
    if (!text.empty()) text += ' ';
    text += name;
    return true;
  });
  return text;
}

std::string DayText(const USER_ACCOUNT& account, unsigned day) {
  std::string text(kHalfHoursPerDay, kHalfHourAllowed);
  for (unsigned half_hour = 0; half_hour < kHalfHoursPerDay; ++half_hour) {
    if (account.LogonForbidden(day, half_hour)) text[half_hour] = kHalfHourForbidden;
  }
  return text;
}

// Whether the comma form's import would end the field early: a quote inside the value closes
// it when only white space stands between the quote and a comma.
bool QuoteEndsField(std::string_view value) {
  for (size_t at = value.find(kCommaQuote); at != std::string_view::npos;
       at = value.find(kCommaQuote, at + 1)) {
    const size_t next = value.find_first_not_of(" \t", at + 1);
    if (next != std::string_view::npos && value[next] == kCommaSeparator) return true;
  }
  return false;
}

std::string AliasesPathOf(std::string_view accounts_path) {
  const size_t slash = accounts_path.find_last_of("\\:");
  const std::string_view dir =
      slash == std::string_view::npos ? std::string_view() : accounts_path.substr(0, slash + 1);
  return Concat(dir, "ALIASES");
}

// Reads the next record of an open record file: true with a whole record, false at the end.
Result<bool> ReadRecordAt(os2::HFILE file, MutableBytes record) {
  uint32_t got = 0;
  if (Status status = os2::DosRead(file, record, &got)) return status;
  return got == record.size();
}

}  // namespace

std::string ExportFieldText(const USER_ACCOUNT& account, const AliasRecord& alias, size_t field) {
  switch (field) {
    case kFieldName:
      return std::string(account.UA_name.view());
    case kFieldDescription:
      return std::string(account.UA_description.view());
    case kFieldAccountExpiration:
      return DateText(account.UA_account_expiration);
    case kFieldPassword:
      return {};
    case kFieldPasswordMode:
      return std::string(kExportedPasswordMode);
    case kFieldPasswordExpiration:
      return DateText(account.UA_password_expiration);
    case kFieldPasswordRenewal:
      return std::to_string(account.UA_password_extension);
    case kFieldPrivileges:
      return PrivilegeText(account);
    case kFieldSelfModify:
      return std::string(1, (account.UA_xprivilege & kPrivilegeFixedPassword) ? kSelfModifyDenied
                                                                              : kSelfModifyAllowed);
    case kFieldLogins:
      return std::to_string(account.UA_concurrent);
    case kFieldGroups:
      return GroupText(alias);
    default:
      if (field < kAccountTextFieldCount) {
        return DayText(account, static_cast<unsigned>(field - kFieldTimesSunday));
      }
      return {};
  }
}

std::string FormatExportedAccount(const USER_ACCOUNT& account, const AliasRecord& alias,
                                  AccountTextForm form) {
  std::string line;
  for (size_t field = 0; field < kAccountTextFieldCount; ++field) {
    const std::string value = ExportFieldText(account, alias, field);
    const size_t width = kAccountTextFields[field].width;
    switch (form) {
      case AccountTextForm::kFixedLength:
        // Trailing blanks are part of the value: padding counts them, so every column starts
        // where the table says.
        line += value;
        line.append(width - std::min(width, value.size()), ' ');
        break;
      case AccountTextForm::kCommaDelimited:
        if (field != 0) line += kCommaSeparator;
        line += kCommaQuote;
        line += value;
        line += kCommaQuote;
        break;
      case AccountTextForm::kKeywordTable:
        line += kAccountTextFields[field].keyword;
        line += kKeywordSeparator;
        line += value;
        line += kAccountLineEnd;
        break;
    }
  }
  if (form != AccountTextForm::kKeywordTable) line += kAccountLineEnd;
  return line;
}

std::vector<size_t> ProblemFields(const USER_ACCOUNT& account, const AliasRecord& alias,
                                  AccountTextForm form) {
  std::vector<size_t> fields;
  for (size_t field = 0; field < kAccountTextFieldCount; ++field) {
    const std::string value = ExportFieldText(account, alias, field);
    bool bad = value.find_first_of("\r\n") != std::string::npos;
    if (field == kFieldGroups && value.size() > kGroupListMax) bad = true;
    if (form == AccountTextForm::kFixedLength && value.size() > kAccountTextFields[field].width) {
      bad = true;
    }
    if (form == AccountTextForm::kCommaDelimited && QuoteEndsField(value)) bad = true;
    if (bad) fields.push_back(field);
  }
  return fields;
}

ExportOutcome ExportAccounts(std::string_view accounts_path, std::string_view export_path,
                             AccountTextForm form) {
  ExportOutcome outcome;
  const auto fail = [&outcome](uint32_t message, Status error) {
    outcome.message = message;
    outcome.error = error;
    return outcome;
  };

  Result<os2::Opened> accounts_open = os2::DosOpen(
      accounts_path, os2::kOpenIfExists | os2::kFailIfNew, os2::kAccessRead | os2::kShareDenyNone);
  if (!accounts_open.ok()) return fail(kMsgExportAccountsOpen, accounts_open.status());
  os2::OwnedFile accounts(accounts_open->handle);

  // ALIASES may be missing: the accounts then have no groups.
  os2::OwnedFile aliases;
  const std::string aliases_path = AliasesPathOf(accounts_path);
  if (IsFile(aliases_path)) {
    Result<os2::Opened> opened = os2::DosOpen(aliases_path, os2::kOpenIfExists | os2::kFailIfNew,
                                              os2::kAccessRead | os2::kShareDenyNone);
    if (!opened.ok()) return fail(kMsgExportWrite, opened.status());
    aliases.reset(opened->handle);
  }

  Result<os2::Opened> export_open =
      os2::DosOpen(export_path, os2::kReplaceIfExists | os2::kCreateIfNew,
                   os2::kAccessWrite | os2::kShareDenyReadWrite);
  if (!export_open.ok()) return fail(kMsgExportCreate, export_open.status());
  os2::OwnedFile out(export_open->handle);

  bool aliases_left = static_cast<bool>(aliases);
  for (uint32_t index = 0;; ++index) {
    USER_ACCOUNT account;
    Result<bool> whole = ReadRecordAt(accounts.get(), MutableBytesOf(account));
    if (!whole.ok()) return fail(kMsgExportWrite, whole.status());
    if (!*whole) break;
    // The alias records run beside the accounts; past the end of ALIASES the groups are empty.
    AliasRecord alias;
    if (aliases_left) {
      Result<bool> alias_whole = ReadRecordAt(aliases.get(), MutableBytesOf(alias));
      if (!alias_whole.ok()) return fail(kMsgExportWrite, alias_whole.status());
      if (!*alias_whole) {
        alias = AliasRecord{};
        aliases_left = false;
      }
    }
    if (account.IsFree()) continue;

    for (size_t field : ProblemFields(account, alias, form)) {
      outcome.problems.push_back({index, std::string(account.UA_name.view()), field});
    }
    const std::string text = FormatExportedAccount(account, alias, form);
    uint32_t written = 0;
    if (Status status = os2::DosWrite(out.get(), AsBytes(text), &written)) {
      return fail(kMsgExportWrite, status);
    }
    if (written != text.size()) return fail(kMsgExportWrite, ERROR_DISK_FULL);
    ++outcome.accounts;
  }

  if (Status status = os2::DosClose(out.release())) return fail(kMsgExportWrite, status);
  return outcome;
}

}  // namespace qm::netadmin
