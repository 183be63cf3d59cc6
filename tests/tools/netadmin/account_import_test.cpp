/*
 * Feeds text files in the three forms to ImportAccounts on a control directory of a temporary
 * drive, and checks the accounts that result, the code and line returned, and the files left
 * behind. AddAccounts fills the directory, WriteImport or Exported puts the text into the one file
 * that Import reads, and Database or Files shows the effect. Database reduces accounts to the
 * values that survive a round trip, while Files gives raw bytes, which prove that a refused import
 * changed nothing. Much of the input comes from ExportAccounts and is then damaged on purpose, so
 * a change to the export format also shows up here.
 */
#include "tools/netadmin/store/account_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/account_export.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/journals.h"

namespace qm::netadmin {
namespace {

using ::testing::ElementsAre;

constexpr const char* kCtrl = "C:\\CTRL";
constexpr const char* kAccounts = "C:\\CTRL\\SYSTEM.NET\\ACCOUNTS";
// Exports are written to this file and imports read it, so whichever text was put there last is
// the one imported.
constexpr const char* kFile = "C:\\IMPORT.TXT";

constexpr AccountTextForm kForms[] = {AccountTextForm::kFixedLength,
                                      AccountTextForm::kCommaDelimited,
                                      AccountTextForm::kKeywordTable};

// Accounts are encoded and imported with the same settings, which is what lets the tests compare
// encoded passwords byte for byte.
const PasswordSettings kSettings{};

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

AliasRecord Alias(std::initializer_list<std::string_view> names) {
  AliasRecord alias;
  for (std::string_view name : names) EXPECT_EQ(alias.Add(name), NO_ERROR);
  return alias;
}

// The clear password is encoded here because UA_internal holds the encoded form. The tests rely on
// the same password and settings giving the same 16 bytes each time.
USER_ACCOUNT Account(std::string_view name, std::string_view password) {
  USER_ACCOUNT account;
  account.UA_name.Assign(name);
  account.UA_internal = EncodePassword(password, kSettings).bytes;
  account.UA_concurrent = 1;
  return account;
}

// Every field in use: a full name, quotes and a comma in the description, dates after 2069,
// forbidden half hours at both ends of the week, every privilege letter.
USER_ACCOUNT Clerk() {
  USER_ACCOUNT account = Account("ABCDEFGHIJKLMNOP", "CLERKPW");
  // Neither quote is followed by a comma, so the comma form can still tell where this field ends.
  account.UA_description.Assign(R"(the "front" desk, left)");
  account.UA_account_expiration.year = 2071;
  account.UA_account_expiration.month = 3;
  account.UA_account_expiration.day = 5;
  account.UA_password_expiration.year = 1996;
  account.UA_password_expiration.month = 2;
  account.UA_password_expiration.day = 29;
  account.UA_password_extension = 255;
  account.UA_privilege = kPrivilegeA | kPrivilegeQ | kPrivilegeM | kPrivilegeU | kPrivilegeS;
  account.UA_xprivilege = kPrivilegeO | kPrivilegeD | kPrivilegeN | kPrivilegeFixedPassword;
  account.UA_concurrent = 10;
  account.UA_allowed_times[0] = 0xC0;
  account.UA_allowed_times[41] = 0x01;
  return account;
}

// The asterisk at the end of the name makes this a wildcard account, which is stored behind the
// individual ones. Its password is empty.
USER_ACCOUNT Guest() {
  USER_ACCOUNT account = Account("GUEST*", "");
  account.UA_xprivilege = kPrivilegeFixedPassword;
  return account;
}

// The fields that an import restores: all but the password mode and the sequence number.
struct Stored {
  std::string name, description;
  ByteVector rest;  // password, privileges, logins, times and dates
  std::vector<std::string> groups;
  friend bool operator==(const Stored&, const Stored&) = default;
};
// GoogleTest finds this function by its argument type and uses it in failure messages, which then
// show account names and not the raw bytes.
void PrintTo(const Stored& stored, std::ostream* out) { *out << stored.name; }

Stored StoredOf(const USER_ACCOUNT& account, const AliasRecord& alias) {
  // Trailing blanks are dropped before comparing, because in the fixed-length form they merge with
  // the padding and cannot come back.
  Stored stored{account.UA_name.str(), std::string(account.UA_description.trimmed()), {}, {}};
  USER_ACCOUNT rest = account;
  // The name and description are already held as text, so they are cleared from the raw bytes,
  // where leftovers behind the text would count as a difference. UA_internal1 is cleared because
  // an import need not restore it.
  rest.UA_name = {};
  rest.UA_description = {};
  rest.UA_internal1 = {};
  stored.rest.assign(BytesOf(rest).begin(), BytesOf(rest).end());
  // Names() is dereferenced without a check, so the record must hold a readable list of groups.
  stored.groups = *alias.Names();
  return stored;
}

class AccountImportTest : public testing::TempDrive {
 protected:
  void SetUp() override {
    // The base class must come first: it provides the drive on which the control directory is
    // created.
    TempDrive::SetUp();
    ASSERT_EQ(CreateControlDirectory(kCtrl), NO_ERROR);
  }

  // A failed ASSERT leaves this helper but not the calling test, which carries on with fewer
  // accounts and is marked as failed.
  void AddAccounts(const std::vector<std::pair<USER_ACCOUNT, AliasRecord>>& accounts) {
    for (const auto& [account, alias] : accounts) {
      ASSERT_TRUE(AddAccount(kCtrl, account, alias).ok()) << account.UA_name.str();
    }
  }

  // The named accounts in file order; `separator` receives the index of the empty record
  // between individual and wildcard accounts.
  std::vector<Stored> Database(size_t* separator = nullptr) {
    Result<std::vector<AccountNode>> nodes = LoadAccountList(kCtrl);
    EXPECT_TRUE(nodes.ok());
    std::vector<Stored> stored;
    if (!nodes.ok()) return stored;
    for (const AccountNode& node : *nodes) {
      if (node.account.IsFree()) {
        // Only named accounts go into the list, so its size at the first free record is the number
        // of individual accounts. The caller must set *separator to 0 beforehand, since a value
        // other than 0 counts as already found.
        if (separator != nullptr && *separator == 0) *separator = stored.size();
        continue;
      }
      stored.push_back(StoredOf(node.account, node.alias));
    }
    return stored;
  }

  void WriteImport(const std::string& text) {
    WriteHost("IMPORT.TXT", ByteVector(text.begin(), text.end()));
  }
  // The export goes to the file that Import reads, so Import can follow directly. It also
  // overwrites whatever WriteImport put there before.
  std::string Exported(AccountTextForm form) {
    EXPECT_EQ(ExportAccounts(kAccounts, kFile, form).message, 0u);
    const ByteVector bytes = HostBytes("IMPORT.TXT");
    return std::string(bytes.begin(), bytes.end());
  }
  ImportOutcome Import(AccountTextForm form) {
    // The form is passed as a plain number, which lets a test ask for one that does not exist.
    return ImportAccounts(kCtrl, kFile, static_cast<uint32_t>(form), kSettings);
  }

  // Both account files as the disk holds them.
  std::pair<ByteVector, ByteVector> Files() {
    return {HostBytes("CTRL/SYSTEM.NET/ACCOUNTS"), HostBytes("CTRL/SYSTEM.NET/ALIASES")};
  }
  // Only ACCOUNTS and ALIASES and what the control directory had: no temporary or kept file.
  void ExpectNoLeftovers() {
    for (const char* name : {"AA.AAA", "BB.BBB", "AA.OLD", "BB.OLD"}) {
      EXPECT_FALSE(HostExists(Concat("CTRL/SYSTEM.NET/", name))) << name;
    }
  }
};

// Export then import in each form gives back every account with its password and groups,
// without any journal; the individual accounts come first, then the wildcard accounts.
TEST_F(AccountImportTest, ExportThenImportGivesBackTheSameAccounts) {
  // The wildcard account is added second but is expected last: three individual accounts, the
  // empty record, then GUEST*.
  AddAccounts({{Account("TELLER", "SECRET"), Alias({"SALES", "ADMIN"})},
               {Guest(), Alias({"VISITORS"})},
               {Clerk(), AliasRecord{}},
               {Account("BOSS", "TOP"), Alias({"ADMIN"})}});
  const std::vector<Stored> before = Database();
  ASSERT_EQ(before.size(), 4u);

  // Each form is imported over the accounts that the form before it left, so a loss in one would
  // show in those after it as well.
  for (AccountTextForm form : kForms) {
    SCOPED_TRACE(static_cast<int>(form));
    const std::string text = Exported(form);
    const ImportOutcome outcome = Import(form);
    // The exported text holds no password. The accounts get theirs back because the export writes
    // mode M and accounts of the same names still exist.
    ASSERT_EQ(outcome.code, kImportDone) << outcome.line;
    EXPECT_TRUE(outcome.replaced);
    EXPECT_FALSE(outcome.records_lost);
    size_t separator = 0;
    EXPECT_EQ(Database(&separator), before);
    EXPECT_EQ(separator, 3u);
    // Export again: the same text.
    EXPECT_EQ(Exported(form), text);
    // The import puts a new ACCOUNTS in place of the old one, and the new file must again be
    // readable and writable by its owner alone.
    EXPECT_EQ(HostMode("CTRL/SYSTEM.NET/ACCOUNTS"), 0600);
    ExpectNoLeftovers();
  }
}

// "M" keeps the password of an account that exists; "O", or a new account, takes the file's.
TEST_F(AccountImportTest, PasswordModeDecidesWhosePasswordStands) {
  AddAccounts({{Account("KEEP", "OLDPW"), {}}, {Account("TAKE", "OLDPW"), {}}});
  const std::string days = Concat(std::string(48, '*'));
  std::string text;
  // The fourth field is the password and the fifth its mode. KEEP and TAKE exist already and the
  // other three are new. FRESH has mode M but no old password to keep, so it takes NEWPW from the
  // file.
  for (const char* line : {R"("keep","","00000000","","M","00000000","0","","Y","1","")",
                           R"("take","","00000000","","O","00000000","0","","Y","1","")",
                           R"("given","","00000000","new pw","O","00000000","0","","Y","1","")",
                           R"("fresh","","00000000","NEWPW","M","00000000","0","","Y","1","")",
                           R"("stars","","00000000","****","O","00000000","0","","Y","1","")"}) {
    text += line;
    for (int day = 0; day < 7; ++day) text += Concat(",\"", days, "\"");
    text += "\r\n";
  }
  WriteImport(text);
  ImportOutcome outcome = Import(AccountTextForm::kCommaDelimited);
  // A blank inside a password.
  EXPECT_EQ(outcome.code, kImportBlankInPassword);
  // The third line is refused, and the whole import with it. KEEP and TAKE therefore still have
  // OLDPW when the corrected file is imported.
  EXPECT_EQ(outcome.line, 3u);
  ReplaceAll(text, "new pw", "newpw");
  WriteImport(text);
  outcome = Import(AccountTextForm::kCommaDelimited);
  ASSERT_EQ(outcome.code, kImportDone) << outcome.line;

  const auto password = [](std::string_view clear) {
    return EncodePassword(clear, kSettings).bytes;
  };
  std::vector<std::pair<std::string, std::array<uint8_t, 16>>> stored;
  const Result<std::vector<AccountNode>> nodes = LoadAccountList(kCtrl);
  ASSERT_TRUE(nodes.ok());
  for (const AccountNode& node : *nodes) {
    if (!node.account.IsFree())
      stored.emplace_back(node.account.UA_name.str(), node.account.UA_internal);
  }
  // TAKE ends with an empty password, since mode O takes even an empty field from the file. STARS
  // does too: a password of asterisks counts as none. Names and passwords come out in capitals, so
  // "newpw" is stored as NEWPW.
  EXPECT_THAT(stored, ElementsAre(std::pair{std::string("KEEP"), password("OLDPW")},
                                  std::pair{std::string("TAKE"), password("")},
                                  std::pair{std::string("GIVEN"), password("NEWPW")},
                                  std::pair{std::string("FRESH"), password("NEWPW")},
                                  std::pair{std::string("STARS"), password("")}));
}

// A file that is cut, malformed or hostile is refused with its line, and both account files
// stay exactly as they were.
TEST_F(AccountImportTest, BadFilesChangeNothing) {
  AddAccounts({{Account("TELLER", "SECRET"), Alias({"SALES"})}, {Clerk(), Alias({"DESK"})}});
  const std::string fixed = Exported(AccountTextForm::kFixedLength);
  const std::string comma = Exported(AccountTextForm::kCommaDelimited);
  const std::string keyword = Exported(AccountTextForm::kKeywordTable);
  const size_t second = fixed.find("\r\n") + 2;  // where the second line starts
  const std::string teller_line = comma.substr(0, comma.find("\r\n") + 2);
  const auto replaced = [](std::string text, std::string_view from, std::string_view to) {
    ReplaceAll(text, from, to);
    return text;
  };
  // Changes the value at the first place where the keyword occurs, which is in the first account,
  // so the expected line is the keyword's own position from 1 to 18.
  const auto keyword_with = [&](std::string_view field, std::string_view value) {
    const size_t at = keyword.find(Concat(field, ": "));
    const size_t end = keyword.find("\r\n", at);
    return Concat(keyword.substr(0, at), field, ": ", value, keyword.substr(end));
  };

  struct Case {
    const char* what;
    AccountTextForm form;
    std::string text;
    int32_t code;
    uint32_t line;
  };
  const std::vector<Case> cases = {
      {"fixed, cut inside the second line", AccountTextForm::kFixedLength,
       fixed.substr(0, second + 300), kImportEndOfLine, 2},
      {"fixed, cut inside the login times", AccountTextForm::kFixedLength,
       fixed.substr(0, fixed.size() - 10), kImportEndOfLine, 2},
      {"fixed, a short line", AccountTextForm::kFixedLength,
       Concat(fixed.substr(0, 100), "\r\n", fixed.substr(second)), kImportEndOfLine, 1},
      {"fixed, lines ending in line feeds", AccountTextForm::kFixedLength,
       replaced(fixed, "\r\n", "\n"), kImportTrailingCharacter, 1},
      {"comma, cut inside quotes", AccountTextForm::kCommaDelimited,
       comma.substr(0, teller_line.size() + 25), kImportMissingQuote, 2},
      {"comma, cut between fields", AccountTextForm::kCommaDelimited,
       comma.substr(0, teller_line.size() + 19), kImportMissingQuote, 2},
      {"comma, a line end inside quotes", AccountTextForm::kCommaDelimited,
       replaced(comma, "TELLER", "TEL\rLER"), kImportMissingQuote, 1},
      {"comma, a line end inside the groups", AccountTextForm::kCommaDelimited,
       replaced(comma, "SALES", "SA\r\nLES"), kImportEndOfLine, 1},
      {"comma, more than 126 characters of groups", AccountTextForm::kCommaDelimited,
       replaced(comma, "SALES", std::string(127, 'S').replace(16, 1, " ")), kImportBadGroupName, 1},
      {"comma, a group name of 17 characters", AccountTextForm::kCommaDelimited,
       replaced(comma, "SALES", std::string(17, 'S')), kImportBadGroupName, 1},
      {"comma, a field without quotes", AccountTextForm::kCommaDelimited,
       replaced(comma, "\"TELLER\"", "TELLER"), kImportMissingQuote, 1},
      {"comma, a character after the last field", AccountTextForm::kCommaDelimited,
       replaced(comma, "*\"\r\n\"ABC", "*\",\r\n\"ABC"), kImportTrailingCharacter, 1},
      {"comma, a duplicate name in other case", AccountTextForm::kCommaDelimited,
       comma + replaced(teller_line, "TELLER", "teller"), kImportDuplicateName, 3},
      {"comma, an empty name", AccountTextForm::kCommaDelimited,
       replaced(comma, "\"TELLER\"", "\"\""), kImportDuplicateName, 1},
      {"comma, a blank inside a name", AccountTextForm::kCommaDelimited,
       replaced(comma, "TELLER", "TEL LER"), kImportBlankInName, 1},
      {"comma, an asterisk inside a name", AccountTextForm::kCommaDelimited,
       replaced(comma, "TELLER", "TEL*LER"), kImportBadWildcard, 1},
      {"comma, a wrong login-time character", AccountTextForm::kCommaDelimited,
       replaced(comma, "..**", ".x**"), kImportBadTimes, 2},
      {"keyword, cut before the last line", AccountTextForm::kKeywordTable,
       keyword.substr(0, keyword.rfind("TOD7")), kImportBadFormat, 35},
      {"keyword, the first line not a name", AccountTextForm::kKeywordTable,
       keyword.substr(keyword.find("DESC")), kImportBadFormat, 1},
      {"keyword, the first account without its last day", AccountTextForm::kKeywordTable,
       Concat(keyword.substr(0, keyword.find("TOD7")), keyword.substr(keyword.find("NAME: ABC"))),
       kImportBadFormat, 18},
      {"keyword, an unknown keyword", AccountTextForm::kKeywordTable,
       replaced(keyword, "LOGS: 1", "LOGX: 1"), kImportBadFormat, 10},
      {"keyword, a line without a colon", AccountTextForm::kKeywordTable,
       replaced(keyword, "PNEW: 0", "PNEW 0"), kImportBadFormat, 7},
      {"keyword, February 30th", AccountTextForm::kKeywordTable, keyword_with("AEDT", "19950230"),
       kImportBadDate, 3},
      {"keyword, a date in 1985", AccountTextForm::kKeywordTable, keyword_with("AEDT", "19850101"),
       kImportBadDate, 3},
      {"keyword, a renewal of 256 days", AccountTextForm::kKeywordTable,
       keyword_with("PNEW", "256"), kImportRenewalRange, 7},
      {"keyword, a renewal that is no number", AccountTextForm::kKeywordTable,
       keyword_with("PNEW", "1X"), kImportBadRenewal, 7},
      {"keyword, an unknown privilege", AccountTextForm::kKeywordTable, keyword_with("PRIV", "AZ"),
       kImportBadPrivilege, 8},
      {"keyword, an unknown self-modify value", AccountTextForm::kKeywordTable,
       keyword_with("AMOD", "X"), kImportBadPrivilege, 9},
      {"keyword, 256 logins", AccountTextForm::kKeywordTable, keyword_with("LOGS", "256"),
       kImportBadLogins, 10},
      {"keyword, an unknown password mode", AccountTextForm::kKeywordTable,
       keyword_with("PCHG", "X"), kImportBadPasswordMode, 5},
      {"keyword, a short day", AccountTextForm::kKeywordTable, keyword_with("TOD3", "***"),
       kImportBadTimes, 14},
      {"a form that does not exist", static_cast<AccountTextForm>(3), comma, kImportBadForm, 1},
  };
  const auto before = Files();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    WriteImport(test.text);
    const ImportOutcome outcome = Import(test.form);
    EXPECT_EQ(outcome.code, test.code);
    EXPECT_EQ(outcome.line, test.line);
    EXPECT_FALSE(outcome.replaced);
    // Raw bytes are compared here, so even a rewrite that kept the accounts but changed their
    // order or unused bytes would be noticed.
    EXPECT_TRUE(Files() == before);
    ExpectNoLeftovers();
  }

  // With ACLGROUP full, a group name that it lacks is a 65th; more than 64 names there are a
  // corrupt group file.
  std::vector<AclGroupRecord> groups(kAclGroupCount + 1);
  for (size_t n = 0; n < groups.size(); ++n) groups[n].name.Assign(Concat("G", std::to_string(n)));
  // SALES must be among the known groups, or the first line would already be refused and the line
  // check below would prove less.
  groups[0].name.Assign("SALES");
  ASSERT_EQ(WriteAclGroups(kCtrl, 0, std::span(groups).first(kAclGroupCount)), NO_ERROR);
  WriteImport(comma);
  ImportOutcome outcome = Import(AccountTextForm::kCommaDelimited);
  EXPECT_EQ(outcome.code, kImportTooManyGroups);
  EXPECT_EQ(outcome.line, 2u);
  ASSERT_EQ(WriteAclGroups(kCtrl, 0, groups), NO_ERROR);
  EXPECT_EQ(Import(AccountTextForm::kCommaDelimited).code, kImportGroupFileCorrupt);
  EXPECT_TRUE(Files() == before);
  // The oversized group file has to go, or the whole files below would be refused as well.
  std::filesystem::remove(Host("CTRL/SYSTEM.NET/ACLGROUP"));

  // Those same files, whole, import.
  for (const auto& [form, text] : {std::pair{AccountTextForm::kFixedLength, fixed},
                                   std::pair{AccountTextForm::kCommaDelimited, comma},
                                   std::pair{AccountTextForm::kKeywordTable, keyword}}) {
    WriteImport(text);
    // This shows that the refusals above came from the damage and not from the accounts. Each
    // import succeeds over the result of the one before.
    EXPECT_EQ(Import(form).code, kImportDone);
  }
  EXPECT_EQ(ImportAccounts(kCtrl, "C:\\MISSING.TXT", 0, kSettings).code, kImportCannotRead);
}

TEST_F(AccountImportTest, KeywordTableRules) {
  // The text strays from the exported form where the reader is lenient: small letters, blanks
  // before a keyword, no blank after a colon, an empty line, and day lines ending in a bare line
  // feed. The second colon in "Sales: North" belongs to the value.
  std::string account =
      "name: teller\r\n  desc: Sales: North\r\naedt:19950229\r\npswd: \r\npchg: m\r\n"
      "psxd: 00000000\r\npnew: 30\r\npriv: a q - o\r\namod:\r\nlogs: many\r\n"
      "aclg: sales  admin sales\r\n\r\n";
  for (int day = 1; day <= 7; ++day)
    account += Concat("tod", std::to_string(day), ": ", std::string(48, '*'), "\n");
  WriteImport(account);
  // Only the exact text "NAME:" counts as a record before the import.
  EXPECT_EQ(CountImportRecords(kFile, 2), 0u);
  ASSERT_EQ(Import(AccountTextForm::kKeywordTable).code, kImportDone);
  const Result<std::vector<AccountNode>> nodes = LoadAccountList(kCtrl);
  ASSERT_TRUE(nodes.ok() && !nodes->empty());
  const USER_ACCOUNT& teller = (*nodes)[0].account;
  EXPECT_EQ(teller.UA_name.str(), "TELLER");
  EXPECT_EQ(teller.UA_description.str(), "Sales: North");
  EXPECT_EQ(teller.UA_account_expiration.year, 1995);
  // 1995 was no leap year, yet February 29th is accepted and stored as written. February 30th is
  // refused in BadFilesChangeNothing.
  EXPECT_EQ(teller.UA_account_expiration.day, 29);
  EXPECT_EQ(teller.UA_privilege, kPrivilegeA | kPrivilegeQ);
  // Blanks and the dash between the letters are skipped. The exact value also shows that the empty
  // "amod:" did not set the fixed-password bit.
  EXPECT_EQ(teller.UA_xprivilege, kPrivilegeO);
  // Text that is no number gives 0 logins and no error, unlike 256, which is refused as out of
  // range.
  EXPECT_EQ(teller.UA_concurrent, 0);
  // The second "sales" is dropped as a duplicate, and the double blank does not produce an empty
  // name.
  EXPECT_THAT(*(*nodes)[0].alias.Names(), ElementsAre("SALES", "ADMIN"));
}

// The tables grow as needed: 500 accounts of the file import, the 501st does not, and so does
// not the 21st wildcard account.
TEST_F(AccountImportTest, AccountAndWildcardLimits) {
  const std::string days = Concat(std::string(48, '*'));
  // Builds a comma file with the individual accounts first and the wildcard accounts after them.
  // The number n runs on through both groups, so names do not repeat and account n stands on line
  // n + 1.
  const auto file = [&](int individual, int wildcards) {
    std::string text;
    for (int n = 0; n < individual + wildcards; ++n) {
      const std::string name =
          n < individual ? Concat("U", std::to_string(n)) : Concat("W", std::to_string(n), "*");
      text += Concat("\"", name, R"(","","00000000","","M","00000000","0","","","1","")");
      for (int day = 0; day < 7; ++day) text += Concat(",\"", days, "\"");
      text += "\r\n";
    }
    return text;
  };
  // Both limits are reached at once here: 480 + 20 = 500 accounts, 20 of them wildcards.
  WriteImport(file(480, 20));
  ASSERT_EQ(Import(AccountTextForm::kCommaDelimited).code, kImportDone);
  size_t separator = 0;
  EXPECT_EQ(Database(&separator).size(), 500u);
  EXPECT_EQ(separator, 480u);
  const auto before = Files();

  WriteImport(file(481, 20));
  ImportOutcome outcome = Import(AccountTextForm::kCommaDelimited);
  EXPECT_EQ(outcome.code, kImportTooManyAccounts);
  EXPECT_EQ(outcome.line, 501u);
  WriteImport(file(10, 21));
  outcome = Import(AccountTextForm::kCommaDelimited);
  EXPECT_EQ(outcome.code, kImportTooManyWildcards);
  EXPECT_EQ(outcome.line, 31u);
  // After both refusals the 500 accounts of the first import are still in place, byte for byte.
  EXPECT_EQ(Files(), before);
}

// Failures of the control directory's own files: an ACCOUNTS that cannot be read replaces
// nothing; an ALIASES that cannot be replaced puts the old ACCOUNTS back.
TEST_F(AccountImportTest, FileFailuresLeaveTheOldAccounts) {
  AddAccounts({{Account("TELLER", "SECRET"), Alias({"SALES"})}});
  // Apart from returning the text, this leaves the file that both imports below read.
  const std::string text = Exported(AccountTextForm::kKeywordTable);
  const auto before = Files();

  std::filesystem::remove(Host("CTRL/SYSTEM.NET/ALIASES"));
  // A directory of that name cannot be replaced by a file, whatever rights the test runs with, so
  // the import fails at ALIASES.
  std::filesystem::create_directory(Host("CTRL/SYSTEM.NET/ALIASES"));
  ImportOutcome outcome = Import(AccountTextForm::kKeywordTable);
  EXPECT_EQ(outcome.code, kImportAliasesFile);
  EXPECT_FALSE(outcome.replaced);
  // ALIASES comes second, so by the time it fails ACCOUNTS may already have been exchanged. Equal
  // bytes show that the old file is back, which keeps the two files matching record by record.
  EXPECT_EQ(HostBytes("CTRL/SYSTEM.NET/ACCOUNTS"), before.first);
  ExpectNoLeftovers();
  std::filesystem::remove(Host("CTRL/SYSTEM.NET/ALIASES"));

  std::filesystem::rename(Host("CTRL/SYSTEM.NET/ACCOUNTS"), Host("CTRL/SYSTEM.NET/SAVED"));
  // ACCOUNTS now exists but cannot be read as a file. The import has to treat that as an error and
  // not as an empty database.
  std::filesystem::create_directory(Host("CTRL/SYSTEM.NET/ACCOUNTS"));
  outcome = Import(AccountTextForm::kKeywordTable);
  EXPECT_EQ(outcome.code, kImportAccountsFile);
  EXPECT_TRUE(std::filesystem::is_directory(Host("CTRL/SYSTEM.NET/ACCOUNTS")));
  // ALIASES was removed above, so it would exist again only if the import had gone on to write it.
  EXPECT_FALSE(HostExists("CTRL/SYSTEM.NET/ALIASES"));
  ExpectNoLeftovers();
}

// With a journal listed, the import records what it changed once the files are in place; a
// full journal loses records, which the outcome says, and the accounts are replaced all the
// same.
TEST_F(AccountImportTest, ChangesAreJournalled) {
  // The accounts are added before any journal is listed, so the journal read below holds the
  // records of the import alone.
  AddAccounts({{Account("BOB", "BOBPW"), {}}, {Account("CAROL", "CAROLPW"), {}}});
  std::filesystem::create_directories(Host("SYNC"));
  // ACCTSYNC lists journals in slots of a fixed size. This is one slot, with the path at its start
  // and zeros behind it. The journal file does not exist yet, just its directory, and the import
  // creates it.
  ByteVector targets(kSyncTargetNameSize, 0);
  CopyBytes(AsBytes("C:\\SYNC\\J1.DAT"), targets);
  WriteHost("CTRL/SYSTEM.NET/ACCTSYNC", targets);

  const std::string days = Concat(std::string(48, '*'));
  std::string text;
  for (const char* name : {"ALICE", "bob"}) {
    text += Concat("\"", name, R"(","","00000000","","M","00000000","0","","Y","1","")");
    for (int day = 0; day < 7; ++day) text += Concat(",\"", days, "\"");
    text += "\r\n";
  }
  WriteImport(text);
  ImportOutcome outcome = Import(AccountTextForm::kCommaDelimited);
  ASSERT_EQ(outcome.code, kImportDone);
  EXPECT_FALSE(outcome.records_lost);

  const ByteVector journal = HostBytes("SYNC/J1.DAT");
  std::vector<std::pair<uint16_t, std::string>> records;
  // The first kSyncRecordSize bytes are the header, so records start behind it. The condition
  // leaves out a piece at the end that is shorter than a record.
  for (size_t at = kSyncRecordSize; at + kSyncRecordSize <= journal.size(); at += kSyncRecordSize) {
    AccountSyncRecord record;
    CopyBytes(Bytes(journal).subspan(at, kSyncRecordSize), MutableBytesOf(record));
    USER_ACCOUNT account;
    CopyBytes(record.account, MutableBytesOf(account));
    records.emplace_back(record.kind, account.UA_name.str());
    // The journal holds the password that the account has now.
    if (account.UA_name.view() == "BOB") {
      // BOB's line has an empty password and mode M, so the record must carry the kept password
      // and not the empty field of the file.
      EXPECT_EQ(account.UA_internal, EncodePassword("BOBPW", kSettings).bytes);
    }
  }
  // ALICE is new and BOB exists under another case, so they are an addition and a change, in file
  // order. CAROL is missing from the file, which makes her a deletion, recorded last.
  EXPECT_THAT(records, ElementsAre(std::pair{uint16_t{kSyncAccountAdded}, std::string("ALICE")},
                                   std::pair{uint16_t{kSyncAccountChanged}, std::string("BOB")},
                                   std::pair{uint16_t{kSyncAccountDeleted}, std::string("CAROL")}));

  // A journal that has room for one record more.
  AccountSyncHeader header;
  // The sequence number matches the 499 records appended below, so the journal is consistent and
  // just one record short of its maximum size.
  header.sequence = 499;
  header.hold = 1;
  ByteVector full(BytesOf(header).begin(), BytesOf(header).end());
  AccountSyncRecord kept;
  kept.kind = kSyncAccountAdded;
  for (int n = 0; n < 499; ++n) Append(full, BytesOf(kept));
  WriteHost("SYNC/J1.DAT", full);
  outcome = Import(AccountTextForm::kCommaDelimited);
  EXPECT_EQ(outcome.code, kImportDone);
  EXPECT_TRUE(outcome.replaced);
  // ALICE and BOB both exist by now and the import has more to record than the single free place
  // takes. The file grows to its maximum size and the rest is dropped. The code is still
  // kImportDone, so records_lost is the one sign of it.
  EXPECT_TRUE(outcome.records_lost);
  EXPECT_EQ(HostBytes("SYNC/J1.DAT").size(), kSyncJournalMaxSize);
  ExpectNoLeftovers();

  // A file that is no journal is left alone; the accounts are replaced all the same, and the
  // outcome says so, so that the pages reload.
  WriteHost("SYNC/J1.DAT", testing::Filled(10, 'x'));
  // A new name is needed to tell this import from the one before, whose accounts would otherwise
  // look the same.
  ReplaceAll(text, "ALICE", "DAVE");
  WriteImport(text);
  outcome = Import(AccountTextForm::kCommaDelimited);
  // An unusable journal has a code of its own, unlike a full one. A caller must not take this code
  // to mean that the accounts are unchanged: replaced is true, and DAVE is now the first account.
  EXPECT_EQ(outcome.code, kImportJournalFailed);
  EXPECT_EQ(ImportCodeMessage(outcome.code), 10000u);
  EXPECT_TRUE(outcome.replaced);
  EXPECT_EQ(HostBytes("SYNC/J1.DAT"), testing::Filled(10, 'x'));
  EXPECT_EQ(Database().front().name, "DAVE");
  ExpectNoLeftovers();
}

}  // namespace
}  // namespace qm::netadmin
