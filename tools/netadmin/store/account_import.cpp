#include "tools/netadmin/store/account_import.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/text.h"
#include "formats/control_dir.h"
#include "platform/os2/country.h"
#include "platform/os2/files.h"
#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/journals.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/private_files.h"

namespace qm::netadmin {
namespace {

constexpr int kEnd = -1;
constexpr char kLineEnd = '\n';
// A file larger than this holds far more than the 500 accounts that an import takes.
constexpr size_t kImportFileMax = 64u << 20;

constexpr std::string_view kTempAccounts = "AA.AAA";
constexpr std::string_view kTempAliases = "BB.BBB";
// The replaced files stay under these names until both new ones are in place.
constexpr std::string_view kKeptAccounts = "AA.OLD";
constexpr std::string_view kKeptAliases = "BB.OLD";

constexpr bool IsBlank(int c) { return c == ' ' || c == '\t'; }

// Upper case as the machine's country writes it, so that accented letters of the code page are
// capitalised too.
std::string CountryUpper(std::string_view text) {
  std::string upper(text);
  MutableBytes bytes(reinterpret_cast<uint8_t*>(upper.data()), upper.size());
  if (os2::DosMapCase({}, bytes) != NO_ERROR) return ToUpper(text);
  return upper;
}

bool IsDecimal(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// A decimal number of 0 to 255; none for a larger one.
std::optional<uint8_t> ParseByteValue(std::string_view digits) {
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.size() > 3) return std::nullopt;
  const uint32_t value = digits.empty() ? 0 : *ParseUnsigned(digits);
  if (value > 255) return std::nullopt;
  return static_cast<uint8_t>(value);
}

// The bytes of the fixed-length and comma forms as their readers see them: a carriage return is
// a line end, a line feed and a NUL are not there. A file whose lines end in line feeds alone is
// therefore one long line.
class CharStream {
 public:
  explicit CharStream(Bytes input) {
    text_.reserve(input.size());
    for (uint8_t byte : input) {
      if (byte == '\0' || byte == '\n') continue;
      text_ += byte == '\r' ? kLineEnd : static_cast<char>(byte);
    }
  }
  int Peek(size_t ahead = 0) const {
    return at_ + ahead < text_.size() ? static_cast<unsigned char>(text_[at_ + ahead]) : kEnd;
  }
  int Next() {
    const int c = Peek();
    if (c != kEnd) ++at_;
    return c;
  }
  void SkipBlanks() {
    while (IsBlank(Peek())) ++at_;
  }
  // Whether the quote just read closes a field: only a comma, a line end or the end of the
  // input may follow it, after white space. Any other quote belongs to the value.
  bool QuoteCloses() const {
    size_t ahead = 0;
    while (IsBlank(Peek(ahead))) ++ahead;
    const int c = Peek(ahead);
    return c == kCommaSeparator || c == kLineEnd || c == kEnd;
  }

 private:
  std::string text_;
  size_t at_ = 0;
};

// Reads the values of the fields into an account and checks each by its rules.
class AccountBuilder {
 public:
  AccountBuilder(const std::vector<std::string>& known_groups, const PasswordSettings& settings)
      : groups_(known_groups), settings_(settings) {}

  void Start(uint32_t line) {
    current_ = ImportedAccount{};
    current_.line = line;
  }

  // Takes the text of one field. kImportDone, or the code of the rule that it breaks.
  int32_t Apply(size_t field, std::string_view raw) {
    const std::string_view value = Trim(raw);
    USER_ACCOUNT& account = current_.account;
    switch (field) {
      case kFieldName:
        return ApplyName(value);
      case kFieldDescription:
        if (value.size() > account.UA_description.capacity()) return kImportBadFormat;
        account.UA_description.Assign(value);
        return kImportDone;
      case kFieldAccountExpiration:
        return ApplyDate(value, account.UA_account_expiration);
      case kFieldPassword:
        return ApplyPassword(value);
      case kFieldPasswordMode: {
        const char mode = value.empty() ? '\0' : ToUpper(value.front());
        if (mode != 'M' && mode != 'O') return kImportBadPasswordMode;
        account.UA_internal1[0] = static_cast<uint8_t>(mode);
        return kImportDone;
      }
      case kFieldPasswordExpiration:
        return ApplyDate(value, account.UA_password_expiration);
      case kFieldPasswordRenewal: {
        if (!IsDecimal(value)) return kImportBadRenewal;
        const std::optional<uint8_t> days = ParseByteValue(value);
        if (!days) return kImportRenewalRange;
        account.UA_password_extension = *days;
        return kImportDone;
      }
      case kFieldPrivileges:
        return ApplyPrivileges(value);
      case kFieldSelfModify:
        return ApplySelfModify(value);
      case kFieldLogins: {
        // Text that is no number counts as none.
        uint8_t logins = 0;
        if (IsDecimal(value)) {
          const std::optional<uint8_t> parsed = ParseByteValue(value);
          if (!parsed) return kImportBadLogins;
          logins = *parsed;
        }
        account.UA_concurrent = logins;
        return kImportDone;
      }
      case kFieldGroups:
        return ApplyGroups(raw);
      default:
        return ApplyDay(static_cast<unsigned>(field - kFieldTimesSunday), raw);
    }
  }

  ImportedAccount& current() { return current_; }

 private:
  int32_t ApplyName(std::string_view value) {
    if (value.size() > current_.account.UA_name.capacity()) return kImportBadFormat;
    const std::string name = CountryUpper(value);
    if (name.find_first_of(" \t") != std::string::npos) return kImportBlankInName;
    const size_t star = name.find('*');
    if (star != std::string::npos && star + 1 != name.size()) return kImportBadWildcard;
    current_.account.UA_name.Assign(name);
    return kImportDone;
  }

  // "YYYYMMDD"; "00000000" or nothing is no date.
  static int32_t ApplyDate(std::string_view value, AccountDate& date) {
    if (value.empty()) {
      date = AccountDate{};
      return kImportDone;
    }
    if (value.size() != kDateTextWidth || !IsDecimal(value)) return kImportBadDate;
    const uint32_t year = *ParseUnsigned(value.substr(0, 4));
    const uint32_t month = *ParseUnsigned(value.substr(4, 2));
    const uint32_t day = *ParseUnsigned(value.substr(6, 2));
    static constexpr uint32_t kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if ((year != 0 || month != 0) && (month < 1 || month > 12)) return kImportBadDate;
    if (year != 0 || month != 0 || day != 0) {
      if (month < 1 || day < 1 || day > kMonthDays[month - 1]) return kImportBadDate;
    }
    if (year != 0 && year <= 1985) return kImportBadDate;
    date.year = static_cast<uint16_t>(year);
    date.month = static_cast<uint8_t>(month);
    date.day = static_cast<uint8_t>(day);
    return kImportDone;
  }

  int32_t ApplyPassword(std::string_view value) {
    std::string clear = CountryUpper(value);
    if (clear.find_first_of(" \t") != std::string::npos) return kImportBlankInPassword;
    // Only asterisks stand for no password, as a masked field shows one.
    if (clear.find_first_not_of('*') == std::string::npos) clear.clear();
    if (clear.size() > 16) clear.resize(16);
    current_.account.UA_internal = EncodePassword(clear, settings_).bytes;
    Wipe(MutableBytes(reinterpret_cast<uint8_t*>(clear.data()), clear.size()));
    return kImportDone;
  }

  int32_t ApplyPrivileges(std::string_view value) {
    USER_ACCOUNT& account = current_.account;
    account.UA_privilege = 0;
    for (char c : value) {
      if (IsBlank(c) || c == '-') continue;
      const auto letter =
          std::find_if(kPrivilegeLetters.begin(), kPrivilegeLetters.end(),
                       [&](const PrivilegeLetter& known) { return known.letter == ToUpper(c); });
      if (letter == kPrivilegeLetters.end()) return kImportBadPrivilege;
      (letter->extended ? account.UA_xprivilege : account.UA_privilege) |= letter->bit;
    }
    return kImportDone;
  }

  int32_t ApplySelfModify(std::string_view value) {
    USER_ACCOUNT& account = current_.account;
    bool denied = false;
    if (value.empty()) {
      // A wildcard account stands for many users, none of whom may change its password.
      denied = account.UA_name.view().ends_with('*');
    } else if (value.size() == 1 && ToUpper(value.front()) == kSelfModifyDenied) {
      denied = true;
    } else if (value.size() != 1 || ToUpper(value.front()) != kSelfModifyAllowed) {
      return kImportBadPrivilege;
    }
    if (denied) {
      account.UA_xprivilege |= kPrivilegeFixedPassword;
    } else {
      account.UA_xprivilege &= static_cast<uint8_t>(~kPrivilegeFixedPassword);
    }
    return kImportDone;
  }

  int32_t ApplyGroups(std::string_view raw) {
    if (raw.size() > kGroupListMax) return kImportBadGroupName;
    AliasRecord& alias = current_.alias;
    for (std::string_view piece : Split(raw, ' ')) {
      for (std::string_view part : Split(piece, '\t')) {
        if (part.empty()) continue;
        if (part.size() > kGroupNameMax) return kImportBadGroupName;
        const std::string name = CountryUpper(part);
        if (int32_t code = AddGroupName(name)) return code;
        bool listed = false;
        alias.ForEachName([&](std::string_view held) {
          listed = EqualsIgnoreCase(held, name);
          return !listed;
        });
        // 126 characters always fit the record: its names and their NULs take no more.
        if (!listed && alias.Add(name) != NO_ERROR) return kImportBadGroupName;
      }
    }
    return kImportDone;
  }

  int32_t AddGroupName(const std::string& name) {
    for (const std::string& known : groups_) {
      if (EqualsIgnoreCase(known, name)) return kImportDone;
    }
    if (groups_.size() >= kImportMaxGroups) return kImportTooManyGroups;
    groups_.push_back(name);
    return kImportDone;
  }

  int32_t ApplyDay(unsigned day, std::string_view raw) {
    if (raw.size() > kHalfHoursPerDay) return kImportTrailingCharacter;
    if (raw.size() < kHalfHoursPerDay) return kImportBadTimes;
    for (unsigned half_hour = 0; half_hour < kHalfHoursPerDay; ++half_hour) {
      const unsigned bit = day * kHalfHoursPerDay + half_hour;
      if (raw[half_hour] == kHalfHourForbidden) {
        current_.account.UA_allowed_times[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
      } else if (raw[half_hour] != kHalfHourAllowed) {
        return kImportBadTimes;
      }
    }
    return kImportDone;
  }

  std::vector<std::string> groups_;
  const PasswordSettings& settings_;
  ImportedAccount current_;
};

// Collects the accounts read, in the order of the file, and refuses the file when they break
// the rules of an account list.
class AccountCollector {
 public:
  explicit AccountCollector(ParsedImport& parsed) : parsed_(parsed) {}

  int32_t Add(const ImportedAccount& account) {
    const std::string_view name = account.account.UA_name.view();
    const auto same = [&](const ImportedAccount& other) {
      return EqualsIgnoreCase(other.account.UA_name.view(), name);
    };
    if (name.empty() || std::any_of(parsed_.accounts.begin(), parsed_.accounts.end(), same) ||
        std::any_of(parsed_.wildcards.begin(), parsed_.wildcards.end(), same)) {
      return kImportDuplicateName;
    }
    const bool wildcard = name.ends_with('*');
    if (wildcard && parsed_.wildcards.size() >= kImportMaxWildcards) {
      return kImportTooManyWildcards;
    }
    if (parsed_.accounts.size() + parsed_.wildcards.size() >= kImportMaxAccounts) {
      return kImportTooManyAccounts;
    }
    (wildcard ? parsed_.wildcards : parsed_.accounts).push_back(account);
    return kImportDone;
  }

 private:
  ParsedImport& parsed_;
};

// One account of a fixed-length line. The columns before the groups may not hold a line end:
// such a line is short, and reading on would take the next line's text as this one's.
int32_t ReadFixedAccount(CharStream& in, AccountBuilder& builder) {
  for (size_t field = 0; field < kAccountTextFieldCount; ++field) {
    std::string raw;
    const size_t width = kAccountTextFields[field].width;
    while (raw.size() < width) {
      const int c = in.Next();
      if (c == kEnd) return kImportEndOfLine;
      if (c == kLineEnd) return field >= kFieldTimesSunday ? kImportBadTimes : kImportEndOfLine;
      raw += static_cast<char>(c);
    }
    if (int32_t code = builder.Apply(field, raw)) return code;
  }
  const int c = in.Next();
  return c == kLineEnd || c == kEnd ? kImportDone : kImportTrailingCharacter;
}

// One account of a comma-delimited line: 18 quoted values.
int32_t ReadCommaAccount(CharStream& in, AccountBuilder& builder) {
  for (size_t field = 0; field < kAccountTextFieldCount; ++field) {
    in.SkipBlanks();
    if (in.Next() != kCommaQuote) return kImportMissingQuote;
    const size_t width = kAccountTextFields[field].width;
    std::string raw;
    for (;;) {
      const int c = in.Next();
      if (c == kEnd) return kImportMissingQuote;
      if (c == kLineEnd) {
        if (field == kFieldGroups) return kImportEndOfLine;
        return field >= kFieldTimesSunday ? kImportBadTimes : kImportMissingQuote;
      }
      if (c == kCommaQuote && in.QuoteCloses()) break;
      if (raw.size() == width) {
        return field == kFieldGroups ? kImportBadGroupName : kImportMissingQuote;
      }
      raw += static_cast<char>(c);
    }
    if (int32_t code = builder.Apply(field, raw)) return code;
    in.SkipBlanks();
    const int after = in.Next();
    if (field + 1 < kAccountTextFieldCount) {
      if (after != kCommaSeparator) return kImportMissingQuote;
    } else if (after != kLineEnd && after != kEnd) {
      return kImportTrailingCharacter;
    }
  }
  return kImportDone;
}

void ParseLines(Bytes input, bool comma, AccountBuilder& builder, ParsedImport& parsed) {
  CharStream in(input);
  AccountCollector collector(parsed);
  uint32_t line = 1;
  for (;; ++line) {
    // An empty line between accounts is passed over.
    if (in.Peek() == kLineEnd) {
      in.Next();
      continue;
    }
    if (in.Peek() == kEnd) return;
    builder.Start(line);
    int32_t code = comma ? ReadCommaAccount(in, builder) : ReadFixedAccount(in, builder);
    if (!code) code = collector.Add(builder.current());
    if (code) {
      parsed.code = code;
      parsed.line = line;
      return;
    }
  }
}

// The lines of a keyword table. Here a line ends at a line feed, a carriage return or both.
std::vector<std::string> KeywordLines(Bytes input) {
  std::vector<std::string> lines(1);
  for (size_t at = 0; at < input.size(); ++at) {
    const uint8_t byte = input[at];
    if (byte == '\r' || byte == '\n') {
      if (byte == '\r' && at + 1 < input.size() && input[at + 1] == '\n') ++at;
      lines.emplace_back();
    } else if (byte != '\0') {
      lines.back() += static_cast<char>(byte);
    }
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

std::optional<size_t> KeywordIndex(std::string_view line) {
  for (size_t field = 0; field < kAccountTextFieldCount; ++field) {
    if (StartsWithIgnoreCase(line, kAccountTextFields[field].keyword)) return field;
  }
  return std::nullopt;
}

void ParseKeywords(Bytes input, AccountBuilder& builder, ParsedImport& parsed) {
  AccountCollector collector(parsed);
  const std::vector<std::string> lines = KeywordLines(input);
  size_t expected = kFieldName;
  uint32_t number = 0;
  const auto fail = [&](int32_t code, uint32_t line) {
    parsed.code = code;
    parsed.line = line;
  };
  for (const std::string& text : lines) {
    ++number;
    const std::string_view line = Trim(text);
    if (line.empty()) continue;
    const std::optional<size_t> field = KeywordIndex(line);
    const size_t colon = line.find(':');
    if (text.size() > kKeywordLineMax || !field || *field != expected ||
        colon == std::string_view::npos) {
      return fail(kImportBadFormat, number);
    }
    if (*field == kFieldName) builder.Start(number);
    std::string value(line.substr(colon + 1));
    if (*field != kFieldDescription) value = CountryUpper(value);
    if (int32_t code = builder.Apply(*field, Trim(value))) return fail(code, number);
    if (++expected < kAccountTextFieldCount) continue;
    expected = kFieldName;
    if (int32_t code = collector.Add(builder.current())) {
      return fail(code, builder.current().line);
    }
  }
  // A file cut inside an account would give that account empty fields, such as a password mode
  // that takes the empty password: it is refused.
  if (expected != kFieldName) fail(kImportBadFormat, number);
}

Result<ByteVector> ReadWholeFile(std::string_view path) {
  Result<os2::Opened> opened = os2::DosOpen(path, os2::kOpenIfExists | os2::kFailIfNew,
                                            os2::kAccessRead | os2::kShareDenyWrite);
  if (!opened.ok()) return opened.status();
  os2::OwnedFile file(opened->handle);
  ByteVector bytes;
  ByteVector piece(64 * 1024);
  for (;;) {
    uint32_t got = 0;
    if (Status status = os2::DosRead(file.get(), piece, &got)) return status;
    if (got == 0) return bytes;
    if (bytes.size() + got > kImportFileMax) return ERROR_NOT_ENOUGH_MEMORY;
    bytes.insert(bytes.end(), piece.begin(), piece.begin() + got);
  }
}

// The group names of ACLGROUP; more than the table holds is a corrupt file.
Result<std::vector<std::string>> ReadKnownGroups(std::string_view control_dir) {
  std::vector<std::string> names;
  Result<ByteVector> bytes = ReadWholeFile(BuildControlDirPath(control_dir, kMemberAclGroupFile));
  if (!bytes.ok()) return names;
  for (size_t at = 0; at + sizeof(AclGroupRecord) <= bytes->size(); at += sizeof(AclGroupRecord)) {
    AclGroupRecord record;
    CopyBytes(Bytes(*bytes).subspan(at, sizeof record), MutableBytesOf(record));
    if (record.IsFree()) continue;
    const std::string_view name = record.name.view();
    if (std::any_of(names.begin(), names.end(),
                    [&](const std::string& known) { return EqualsIgnoreCase(known, name); })) {
      continue;
    }
    if (names.size() == kImportMaxGroups) return ERROR_INVALID_DATA;
    names.emplace_back(name);
  }
  return names;
}

// Creates a file that holds encoded passwords: it is kept to its owner before anything is
// written into it.
Status WritePrivateFile(std::string_view path, Bytes data) {
  DeleteOneFile(path);
  Result<os2::Opened> opened = os2::DosOpen(path, os2::kFailIfExists | os2::kCreateIfNew,
                                            os2::kAccessWrite | os2::kShareDenyReadWrite);
  if (!opened.ok()) return opened.status();
  os2::OwnedFile file(opened->handle);
  if (Status status = KeepToOwner(path)) return status;
  uint32_t written = 0;
  if (Status status = os2::DosWrite(file.get(), data, &written)) return status;
  if (written != data.size()) return ERROR_DISK_FULL;
  return os2::DosClose(file.release());
}

// Puts a new file in the place of a live one. The file that stood there stays under `kept` until
// the swap is finished with, so that it can be put back. On the host the new file arrives in one
// rename, and the live name is never missing; on another computer's drive, or without hard
// links, the old file is moved aside first.
class Swap {
 public:
  Swap(std::string fresh, std::string live, std::string kept)
      : fresh_(std::move(fresh)), live_(std::move(live)), kept_(std::move(kept)) {}

  Status Run() {
    DeleteOneFile(kept_);
    had_live_ = GetPathKind(live_) == PathKind::kFile;
    Result<std::string> fresh = os2::HostPathOf(fresh_);
    Result<std::string> live = os2::HostPathOf(live_);
    Result<std::string> kept = os2::HostPathOf(kept_);
    if (fresh.ok() && live.ok() && kept.ok()) {
      std::error_code error;
      if (had_live_) std::filesystem::create_hard_link(*live, *kept, error);
      if (!error) {
        std::filesystem::rename(*fresh, *live, error);
        if (error) return ERROR_ACCESS_DENIED;
        done_ = true;
        return NO_ERROR;
      }
    }
    if (had_live_) {
      if (Status status = os2::DosMove(live_, kept_)) return status;
    }
    if (Status status = os2::DosMove(fresh_, live_)) {
      if (had_live_) (void)os2::DosMove(kept_, live_);
      return status;
    }
    done_ = true;
    return NO_ERROR;
  }

  // Puts the old file back.
  void Undo() {
    if (!done_) return;
    done_ = false;
    if (!had_live_) {
      DeleteOneFile(live_);
      return;
    }
    Result<std::string> live = os2::HostPathOf(live_);
    Result<std::string> kept = os2::HostPathOf(kept_);
    if (live.ok() && kept.ok()) {
      std::error_code error;
      std::filesystem::rename(*kept, *live, error);
      return;
    }
    DeleteOneFile(live_);
    (void)os2::DosMove(kept_, live_);
  }

  // The old file, for the journals; an empty one when there was none.
  Status KeepOld() {
    if (had_live_) return NO_ERROR;
    return WritePrivateFile(kept_, {});
  }
  const std::string& kept() const { return kept_; }
  const std::string& live() const { return live_; }

  // The old file goes once the new one stands; were the live name missing, it is all that is
  // left of the accounts, and stays.
  ~Swap() {
    if (GetPathKind(live_) == PathKind::kFile) DeleteOneFile(kept_);
  }

 private:
  std::string fresh_, live_, kept_;
  bool had_live_ = false;
  bool done_ = false;
};

// Removes the new files that were not put in place, whatever way the import ends.
struct TempFiles {
  std::string accounts, aliases;
  ~TempFiles() {
    DeleteOneFile(accounts);
    DeleteOneFile(aliases);
  }
};

void Append(ByteVector& bytes, Bytes record) {
  bytes.insert(bytes.end(), record.begin(), record.end());
}

}  // namespace

uint32_t ImportCodeMessage(int32_t code) {
  struct CodeMessage {
    int32_t code;
    uint32_t message;
  };
  static constexpr CodeMessage kMessages[] = {
      {kImportDone, 10100},              // "File Successfully Imported."
      {kImportAccountsFile, 10102},      // "Could Not Open or Write Account File."
      {kImportAliasesFile, 10103},       // "Could Not Open or Write ACL Groups File."
      {kImportTooManyWildcards, 10104},  // "Too many Wildcard Accounts."
      {kImportTooManyGroups, 10105},     // "Too many ACL Group Names."
      {kImportGroupFileCorrupt, 10106},  // "ACL Group File corrupt."
      {kImportBlankInName, 10110},       // "Field contains illegal whitespace characters ..."
      {kImportDuplicateName, 10111},
      {kImportMissingQuote, 10112},
      {kImportBadWildcard, 10113},
      {kImportBadForm, 10114},
      {kImportBadRenewal, 10115},
      {kImportRenewalRange, 10116},
      {kImportBadPrivilege, 10117},
      {kImportBadLogins, 10118},
      {kImportBadGroupName, 10119},
      {kImportBlankInPassword, 10110},
      {kImportBadTimes, 10121},
      {kImportBadFormat, 10122},
      {kImportBadDate, 10123},
      {kImportEndOfLine, 10124},
      {kImportTrailingCharacter, 10125},
      {kImportBadPasswordMode, 10126},
      {kImportCannotRead, 10107},  // "Could Not Access Import File."
      {kImportNoMemory, 10031},    // "Insufficient memory, can't process request."
      {kImportTooManyAccounts, 10108},
  };
  for (const CodeMessage& entry : kMessages) {
    if (entry.code == code) return entry.message;
  }
  return 10000;  // "Internal Error."
}

ParsedImport ParseAccountText(Bytes input, uint32_t form,
                              const std::vector<std::string>& known_groups,
                              const PasswordSettings& settings) {
  ParsedImport parsed;
  AccountBuilder builder(known_groups, settings);
  switch (static_cast<AccountTextForm>(form)) {
    case AccountTextForm::kFixedLength:
      ParseLines(input, false, builder, parsed);
      break;
    case AccountTextForm::kCommaDelimited:
      ParseLines(input, true, builder, parsed);
      break;
    case AccountTextForm::kKeywordTable:
      ParseKeywords(input, builder, parsed);
      break;
    default:
      parsed.code = kImportBadForm;
      parsed.line = 1;
      break;
  }
  if (parsed.code) {
    parsed.accounts.clear();
    parsed.wildcards.clear();
  }
  return parsed;
}

uint32_t CountImportRecords(std::string_view import_path, uint32_t form) {
  Result<ByteVector> bytes = ReadWholeFile(import_path);
  if (!bytes.ok()) return 0;
  const std::string_view text = AsText(*bytes);
  uint32_t count = 0;
  if (static_cast<AccountTextForm>(form) == AccountTextForm::kKeywordTable) {
    for (size_t at = text.find("NAME:"); at != std::string_view::npos;
         at = text.find("NAME:", at + 1)) {
      ++count;
    }
  } else {
    count = static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n'));
  }
  return count;
}

ImportOutcome ImportAccounts(std::string_view control_dir, std::string_view import_path,
                             uint32_t form, const PasswordSettings& settings) {
  ImportOutcome outcome;
  const auto fail = [&outcome](int32_t code, uint32_t line = 0) {
    outcome.code = code;
    outcome.line = line;
    return outcome;
  };

  Result<ByteVector> input = ReadWholeFile(import_path);
  if (!input.ok()) {
    return fail(input.status() == ERROR_NOT_ENOUGH_MEMORY ? kImportNoMemory : kImportCannotRead);
  }
  Result<std::vector<std::string>> groups = ReadKnownGroups(control_dir);
  if (!groups.ok()) return fail(kImportGroupFileCorrupt);
  ParsedImport parsed = ParseAccountText(*input, form, *groups, settings);
  if (parsed.code) return fail(parsed.code, parsed.line);

  // The passwords that the file keeps come from the accounts as they stand, whether or not any
  // journal is written: a file that cannot be read replaces nothing.
  const std::string accounts_path = BuildControlDirPath(control_dir, kMemberAccountsFile);
  std::vector<USER_ACCOUNT> old_accounts;
  if (GetPathKind(accounts_path) != PathKind::kMissing) {
    Result<ByteVector> old_bytes = ReadWholeFile(accounts_path);
    if (!old_bytes.ok()) return fail(kImportAccountsFile);
    for (size_t at = 0; at + sizeof(USER_ACCOUNT) <= old_bytes->size();
         at += sizeof(USER_ACCOUNT)) {
      USER_ACCOUNT account;
      CopyBytes(Bytes(*old_bytes).subspan(at, sizeof account), MutableBytesOf(account));
      if (!account.IsFree()) old_accounts.push_back(account);
    }
    Wipe(*old_bytes);
  }
  const auto carry_password = [&](ImportedAccount& imported) {
    if (!imported.KeepsPassword()) return;
    for (const USER_ACCOUNT& old : old_accounts) {
      if (EqualsIgnoreCase(old.UA_name.view(), imported.account.UA_name.view())) {
        imported.account.UA_internal = old.UA_internal;
        return;
      }
    }
  };
  std::for_each(parsed.accounts.begin(), parsed.accounts.end(), carry_password);
  std::for_each(parsed.wildcards.begin(), parsed.wildcards.end(), carry_password);
  for (USER_ACCOUNT& old : old_accounts) Wipe(MutableBytesOf(old));

  // Individual accounts, one empty record, then the wildcard accounts; ALIASES beside them.
  ByteVector accounts_bytes, aliases_bytes;
  for (const ImportedAccount& imported : parsed.accounts) {
    Append(accounts_bytes, BytesOf(imported.account));
    Append(aliases_bytes, BytesOf(imported.alias));
  }
  Append(accounts_bytes, BytesOf(USER_ACCOUNT{}));
  Append(aliases_bytes, BytesOf(AliasRecord{}));
  for (const ImportedAccount& imported : parsed.wildcards) {
    Append(accounts_bytes, BytesOf(imported.account));
    Append(aliases_bytes, BytesOf(imported.alias));
  }
  for (ImportedAccount& imported : parsed.accounts) Wipe(MutableBytesOf(imported.account));
  for (ImportedAccount& imported : parsed.wildcards) Wipe(MutableBytesOf(imported.account));

  const std::string system = BuildControlDirPath(control_dir, kMemberSystemNet);
  TempFiles temp{Concat(system, "\\", kTempAccounts), Concat(system, "\\", kTempAliases)};
  const Status written = WritePrivateFile(temp.accounts, accounts_bytes);
  Wipe(accounts_bytes);
  if (written) return fail(kImportAccountsFile);
  if (WritePrivateFile(temp.aliases, aliases_bytes)) return fail(kImportAliasesFile);

  Swap accounts(temp.accounts, accounts_path, Concat(system, "\\", kKeptAccounts));
  Swap aliases(temp.aliases, BuildControlDirPath(control_dir, kMemberAliasesFile),
               Concat(system, "\\", kKeptAliases));
  if (accounts.Run()) return fail(kImportAccountsFile);
  if (aliases.Run()) {
    accounts.Undo();
    return fail(kImportAliasesFile);
  }
  outcome.replaced = true;

  // The journals learn of the changes once they have happened.
  if (accounts.KeepOld()) return fail(kImportJournalFailed);
  switch (JournalImportChanges(control_dir, accounts.kept(), accounts.live())) {
    case SyncResult::kDone:
    case SyncResult::kNoTargets:
      break;
    case SyncResult::kRecordsLost:
      outcome.records_lost = true;
      break;
    case SyncResult::kFailed:
      return fail(kImportJournalFailed);
  }
  return outcome;
}

}  // namespace qm::netadmin
