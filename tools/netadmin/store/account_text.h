#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The text forms in which the network manager writes accounts for an administrator to edit and
// reads them back. Every account is 18 fields in one order; the export and the import both go by
// the tables here, so the two cannot drift apart.
namespace qm::netadmin {

// The three forms, numbered as the format dialog stores the choice.
enum class AccountTextForm : uint32_t {
  kFixedLength = 0,     // columns of fixed width, one line per account
  kCommaDelimited = 1,  // quoted fields separated by commas, one line per account
  kKeywordTable = 2,    // one "KEYWORD: value" line per field
};

// Field positions, in file order.
enum AccountTextField : size_t {
  kFieldName = 0,
  kFieldDescription,
  kFieldAccountExpiration,
  kFieldPassword,
  kFieldPasswordMode,
  kFieldPasswordExpiration,
  kFieldPasswordRenewal,
  kFieldPrivileges,
  kFieldSelfModify,
  kFieldLogins,
  kFieldGroups,
  kFieldTimesSunday,  // then one field per day up to Saturday
  kAccountTextFieldCount = kFieldTimesSunday + 7,
};

struct AccountTextFieldInfo {
  std::string_view keyword;
  size_t width;  // column width in the fixed-length form
};

inline constexpr std::array<AccountTextFieldInfo, kAccountTextFieldCount> kAccountTextFields{{
    {"NAME", 16},
    {"DESC", 32},
    {"AEDT", 8},
    {"PSWD", 16},
    {"PCHG", 1},
    {"PSXD", 8},
    {"PNEW", 3},
    {"PRIV", 8},
    {"AMOD", 1},
    {"LOGS", 3},
    {"ACLG", 126},
    {"TOD1", 48},
    {"TOD2", 48},
    {"TOD3", 48},
    {"TOD4", 48},
    {"TOD5", 48},
    {"TOD6", 48},
    {"TOD7", 48},
}};

// A fixed-length line before its CR LF.
constexpr size_t kFixedLineWidth = [] {
  size_t width = 0;
  for (const AccountTextFieldInfo& field : kAccountTextFields) width += field.width;
  return width;
}();
static_assert(kFixedLineWidth == 558);

constexpr std::string_view kAccountLineEnd = "\r\n";
// Between a keyword and its value in the keyword table.
constexpr std::string_view kKeywordSeparator = ": ";
constexpr char kCommaQuote = '"';
constexpr char kCommaSeparator = ',';

// Passwords never leave the control directory: the field is written empty, and the mode "M"
// tells the import to keep the password that the account already has.
constexpr std::string_view kExportedPasswordMode = "M";

// The privilege letters in the order written, with their bit in the privilege byte or, for
// `extended`, in the extended privilege byte.
struct PrivilegeLetter {
  char letter;
  bool extended;
  uint8_t bit;
};
inline constexpr std::array<PrivilegeLetter, 8> kPrivilegeLetters{{
    {'A', false, 0x80},
    {'Q', false, 0x40},
    {'M', false, 0x10},
    {'U', false, 0x08},
    {'S', false, 0x04},
    {'O', true, 0x02},
    {'D', true, 0x04},
    {'N', true, 0x10},
}};

// The self-modify field: "N" when the user may neither change the password nor disable the
// account (bit 0 of the extended privilege byte), else "Y".
constexpr char kSelfModifyDenied = 'N';
constexpr char kSelfModifyAllowed = 'Y';

// A day's login times: 48 half hours from midnight, one character each.
constexpr size_t kHalfHoursPerDay = 48;
constexpr char kHalfHourForbidden = '.';
constexpr char kHalfHourAllowed = '*';

// The group names, separated by single blanks; an alias record has room for no more.
constexpr size_t kGroupListMax = 126;

// Dates are "YYYYMMDD"; "00000000" is never.
constexpr size_t kDateTextWidth = 8;

// Messages of the export and the import.
constexpr uint32_t kMsgExportAccountsOpen = 10130;  // "Account file open error, can't export."
constexpr uint32_t kMsgExportCreate = 10131;        // "Can't create export file %s."
constexpr uint32_t kMsgExportWrite = 10132;         // "File write error %x, can't finish export."

}  // namespace qm::netadmin
