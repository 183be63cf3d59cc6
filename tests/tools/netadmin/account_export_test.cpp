/*
 * Runs ExportAccounts on ACCOUNTS and ALIASES files built record by record on a temporary drive,
 * and compares the text file it writes with text assembled by hand. Normally a test stores its
 * records with WriteDatabase or WriteFixture, exports in the keyword, comma or fixed-length form,
 * and reads the result back with Exported. Teller and Clerk are the two sample accounts: one
 * plain, the other with values at the limits of its fields. The remaining tests look at the
 * returned outcome: values that would not read back, files that cannot be opened or created, and a
 * write that fails partway.
 */
#include "tools/netadmin/store/account_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "tests/tools/netadmin/temp_drive.h"

namespace qm::netadmin {
namespace {

using ::testing::IsEmpty;

// ExportAccounts takes drive paths while the fixture's helpers take host paths below the temporary
// drive, so this is the same file as "CTRL/SYSTEM.NET/ACCOUNTS". ALIASES is not passed in: the
// export finds it beside ACCOUNTS.
constexpr const char* kAccounts = "C:\\CTRL\\SYSTEM.NET\\ACCOUNTS";
constexpr const char* kExport = "C:\\OUT.TXT";

// One day in the export is 48 half hours, and a star marks an allowed one. The parentheses matter:
// with braces this would be a string of two characters.
const std::string kAllowedDay(48, '*');

// A name that cannot be added fails the test but does not stop it, so the record returned may then
// lack that name.
AliasRecord Alias(std::initializer_list<std::string_view> names) {
  AliasRecord alias;
  for (std::string_view name : names) EXPECT_EQ(alias.Add(name), NO_ERROR);
  return alias;
}

// TELLER: described, no dates, renewal 30, privileges A and O, 2 logins, all hours allowed.
USER_ACCOUNT Teller() {
  USER_ACCOUNT account;
  account.UA_name.Assign("TELLER");
  account.UA_description.Assign("Sales");
  account.UA_password_extension = 30;
  account.UA_privilege = kPrivilegeA;
  account.UA_xprivilege = kPrivilegeO;
  account.UA_concurrent = 2;
  account.UA_internal.fill(0x5A);  // an encoded password, which must not leave the file
  return account;
}

// A name filling its 16 bytes, a description ending in blanks, an expiry after 2069, the first
// hour of Sunday and the last half hour of Saturday forbidden, every other privilege letter.
USER_ACCOUNT Clerk() {
  USER_ACCOUNT account;
  account.UA_name.Assign("ABCDEFGHIJKLMNOP");
  account.UA_description.Assign("Desk  ");
  account.UA_account_expiration.year = 2071;
  account.UA_account_expiration.month = 3;
  account.UA_account_expiration.day = 5;
  account.UA_password_expiration.year = 1999;
  account.UA_password_expiration.month = 12;
  account.UA_password_expiration.day = 31;
  account.UA_password_extension = 255;
  // Letters from both privilege fields end up in one exported value, QMUS from this one and DN
  // from the next. The fixed-password bit has no letter there; it turns AMOD from Y to N.
  account.UA_privilege = kPrivilegeQ | kPrivilegeM | kPrivilegeU | kPrivilegeS;
  account.UA_xprivilege = kPrivilegeD | kPrivilegeN | kPrivilegeFixedPassword;
  account.UA_concurrent = 10;
  // The 42 bytes hold 7 * 48 = 336 half hours, Sunday first and the highest bit of a byte first,
  // and a set bit forbids. 0xC0 is binary 11000000, half hours 0 and 1 of Sunday; 0x01 in byte 41
  // is half hour 335, the last of Saturday.
  account.UA_allowed_times[0] = 0xC0;
  account.UA_allowed_times[41] = 0x01;
  account.UA_internal.fill('X');
  return account;
}

const std::string kClerkSunday = ".." + std::string(46, '*');
const std::string kClerkSaturday = std::string(47, '*') + ".";

class AccountExportTest : public testing::TempDrive {
 protected:
  // ACCOUNTS and ALIASES from the pairs; a default account is a free slot.
  void WriteDatabase(const std::vector<std::pair<USER_ACCOUNT, AliasRecord>>& records) {
    ByteVector accounts;
    ByteVector aliases;
    // The two files are matched by position: record n of ALIASES holds the groups of record n of
    // ACCOUNTS. A free slot therefore needs its alias record too, or the accounts after it would
    // get the wrong groups.
    for (const auto& [account, alias] : records) {
      Append(accounts, BytesOf(account));
      Append(aliases, BytesOf(alias));
    }
    WriteHost("CTRL/SYSTEM.NET/ACCOUNTS", accounts);
    WriteHost("CTRL/SYSTEM.NET/ALIASES", aliases);
  }

  // The bytes are taken over unchanged, so comparisons also cover the CR LF at the line ends.
  std::string Exported() {
    const ByteVector bytes = HostBytes("OUT.TXT");
    return std::string(bytes.begin(), bytes.end());
  }

  // Two live accounts enclose a deleted one and a slot that was never used. A deleted account has
  // a NUL as the first character of its name, with the lost letter kept in UA_undelete_char. Its
  // group GONE is there for the pairing: an export that skipped the account but not its alias
  // record would give GONE to Clerk, whose ACLG is expected empty.
  void WriteFixture() {
    USER_ACCOUNT deleted = Teller();
    deleted.UA_undelete_char = 'T';
    deleted.UA_name.chars[0] = '\0';
    WriteDatabase({{Teller(), Alias({"SALES", "ADMIN"})},
                   {deleted, Alias({"GONE"})},
                   {USER_ACCOUNT{}, AliasRecord{}},
                   {Clerk(), AliasRecord{}}});
  }
};

TEST_F(AccountExportTest, KeywordTableHasOneLinePerFieldAndSkipsFreeSlots) {
  WriteFixture();
  const ExportOutcome outcome = ExportAccounts(kAccounts, kExport, AccountTextForm::kKeywordTable);
  ASSERT_EQ(outcome.message, 0u);
  EXPECT_EQ(outcome.accounts, 2u);
  EXPECT_THAT(outcome.problems, IsEmpty());

  // PSWD is empty and PCHG is M although the account has a password: the export does not give the
  // password away, and M tells an import to keep the one already stored.
  std::string teller =
      "NAME: TELLER\r\nDESC: Sales\r\nAEDT: 00000000\r\nPSWD: \r\nPCHG: M\r\n"
      "PSXD: 00000000\r\nPNEW: 30\r\nPRIV: AO\r\nAMOD: Y\r\nLOGS: 2\r\nACLG: SALES ADMIN\r\n";
  for (int day = 1; day <= 7; ++day)
    teller += Concat("TOD", std::to_string(day), ": ", kAllowedDay, "\r\n");
  std::string clerk =
      "NAME: ABCDEFGHIJKLMNOP\r\nDESC: Desk  \r\nAEDT: 20710305\r\nPSWD: \r\nPCHG: M\r\n"
      "PSXD: 19991231\r\nPNEW: 255\r\nPRIV: QMUSDN\r\nAMOD: N\r\nLOGS: 10\r\nACLG: \r\n";
  clerk += Concat("TOD1: ", kClerkSunday, "\r\n");
  for (int day = 2; day <= 6; ++day)
    clerk += Concat("TOD", std::to_string(day), ": ", kAllowedDay, "\r\n");
  clerk += Concat("TOD7: ", kClerkSaturday, "\r\n");
  EXPECT_EQ(Exported(), teller + clerk);
}

TEST_F(AccountExportTest, CommaFormQuotesEveryField) {
  WriteFixture();
  ASSERT_EQ(ExportAccounts(kAccounts, kExport, AccountTextForm::kCommaDelimited).message, 0u);
  // The fields and their order are those of the keyword form, without the keywords. Numbers and
  // empty values get quotes as well, and trailing blanks survive inside them, as in Clerk's
  // description.
  std::string teller =
      R"("TELLER","Sales","00000000","","M","00000000","30","AO","Y","2","SALES ADMIN")";
  for (int day = 1; day <= 7; ++day) teller += Concat(",\"", kAllowedDay, "\"");
  std::string clerk =
      R"("ABCDEFGHIJKLMNOP","Desk  ","20710305","","M","19991231","255","QMUSDN","N","10","")";
  clerk += Concat(",\"", kClerkSunday, "\"");
  for (int day = 2; day <= 6; ++day) clerk += Concat(",\"", kAllowedDay, "\"");
  clerk += Concat(",\"", kClerkSaturday, "\"");
  EXPECT_EQ(Exported(), teller + "\r\n" + clerk + "\r\n");
}

TEST_F(AccountExportTest, FixedLengthColumnsHoldEvenWithTrailingBlanks) {
  WriteFixture();
  ASSERT_EQ(ExportAccounts(kAccounts, kExport, AccountTextForm::kFixedLength).message, 0u);
  const std::string blanks16(16, ' ');
  // The column widths are name 16, description 32, expiry 8, password 16, mode 1, password expiry
  // 8, renewal 3, privileges 8, self-modify 1, logins 3, groups 126 and seven days of 48. That
  // makes 222 + 336 = 558 characters before the CR LF.
  std::string teller = "TELLER" + std::string(10, ' ') + "Sales" + std::string(27, ' ') +
                       "00000000" + blanks16 + "M" + "00000000" + "30 " + "AO      " + "Y" + "2  " +
                       "SALES ADMIN" + std::string(115, ' ');
  for (int day = 1; day <= 7; ++day) teller += kAllowedDay;
  // The two blanks that end the stored description cannot be told from the padding: "Desk" and 28
  // blanks fill the 32 columns.
  std::string clerk = "ABCDEFGHIJKLMNOP" + std::string("Desk") + std::string(28, ' ') + "20710305" +
                      blanks16 + "M" + "19991231" + "255" + "QMUSDN  " + "N" + "10 " +
                      std::string(126, ' ') + kClerkSunday;
  for (int day = 2; day <= 6; ++day) clerk += kAllowedDay;
  clerk += kClerkSaturday;
  // This checks the expected strings themselves, so that a miscounted padding shows up as a wrong
  // size and not as a long text mismatch.
  ASSERT_EQ(teller.size(), 558u);
  ASSERT_EQ(clerk.size(), 558u);
  EXPECT_EQ(Exported(), teller + "\r\n" + clerk + "\r\n");
}

TEST_F(AccountExportTest, GroupsEndWhereAliasesEnds) {
  ByteVector accounts;
  Append(accounts, BytesOf(Teller()));
  Append(accounts, BytesOf(Clerk()));
  WriteHost("CTRL/SYSTEM.NET/ACCOUNTS", accounts);
  // ALIASES gets one record for two accounts, so the second account lies past its end and must
  // come out without groups, not as an error.
  ByteVector aliases;
  Append(aliases, BytesOf(Alias({"SALES"})));
  WriteHost("CTRL/SYSTEM.NET/ALIASES", aliases);
  ASSERT_EQ(ExportAccounts(kAccounts, kExport, AccountTextForm::kKeywordTable).message, 0u);
  EXPECT_THAT(Exported(), ::testing::HasSubstr("ACLG: SALES\r\n"));
  // "LOGS: 10" picks out Clerk, since Teller has 2 logins.
  EXPECT_THAT(Exported(), ::testing::HasSubstr("LOGS: 10\r\nACLG: \r\n"));

  // Without ALIASES every account is exported without groups.
  std::filesystem::remove(Host("CTRL/SYSTEM.NET/ALIASES"));
  ASSERT_EQ(ExportAccounts(kAccounts, kExport, AccountTextForm::kKeywordTable).message, 0u);
  EXPECT_THAT(Exported(), ::testing::HasSubstr("LOGS: 2\r\nACLG: \r\n"));
}

// Values that the file would not give back as they are stored are reported with their account
// and field; the export still writes them.
TEST_F(AccountExportTest, ReportsValuesThatWouldNotReadBack) {
  // Eight names of 15 characters and their NULs fill the record without a closing empty name:
  // 127 characters with the blanks.
  AliasRecord full_groups;
  for (size_t at = 0; at < full_groups.names.size(); ++at) {
    // Bytes 0 to 14 become A and byte 15 a NUL, bytes 16 to 30 become B, and so on up to H. Joined
    // with blanks that is 8 * 15 + 7 = 127 characters, one more than the 126 that an import
    // accepts.
    full_groups.names[at] = at % 16 == 15 ? '\0' : static_cast<char>('A' + at / 16);
  }
  struct Case {
    std::string description;
    AliasRecord alias;
    AccountTextForm form;
    std::vector<size_t> problems;
  };
  // In the comma form a quote followed by a comma, even with a blank between them, would be read
  // as the end of the field. The quote in 5" disk is followed by a word, and a quote that ends the
  // text is followed by the closing quote, so neither is reported. The other two forms have no
  // quotes to confuse, but a line break spoils the keyword form too.
  const std::vector<Case> cases = {
      {R"(say "hi", ok)", {}, AccountTextForm::kCommaDelimited, {kFieldDescription}},
      {R"(say "hi" , ok)", {}, AccountTextForm::kCommaDelimited, {kFieldDescription}},
      {R"(say "hi", ok)", {}, AccountTextForm::kKeywordTable, {}},
      {R"(say "hi", ok)", {}, AccountTextForm::kFixedLength, {}},
      {R"(5" disk, "big)", {}, AccountTextForm::kCommaDelimited, {}},
      {R"(ends in a quote")", {}, AccountTextForm::kCommaDelimited, {}},
      {"two\r\nlines", {}, AccountTextForm::kKeywordTable, {kFieldDescription}},
      {"new\nline", {}, AccountTextForm::kCommaDelimited, {kFieldDescription}},
      {"plain", full_groups, AccountTextForm::kKeywordTable, {kFieldGroups}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.description);
    USER_ACCOUNT account = Teller();
    account.UA_description.Assign(test.description);
    // The free slot in front makes the account record 1 of the file. The reported index is that
    // position, counted from 0, and not a count of exported accounts, which would give 0.
    WriteDatabase({{USER_ACCOUNT{}, AliasRecord{}}, {account, test.alias}});
    const ExportOutcome outcome = ExportAccounts(kAccounts, kExport, test.form);
    ASSERT_EQ(outcome.message, 0u);
    EXPECT_EQ(outcome.accounts, 1u);
    std::vector<size_t> fields;
    for (const ExportProblem& problem : outcome.problems) {
      EXPECT_EQ(problem.index, 1u);
      EXPECT_EQ(problem.name, "TELLER");
      fields.push_back(problem.field);
    }
    EXPECT_EQ(fields, test.problems);
    EXPECT_THAT(Exported(), ::testing::HasSubstr(test.description));
  }
}

TEST_F(AccountExportTest, OpenAndCreateFailures) {
  // No ACCOUNTS: nothing is created.
  ExportOutcome outcome = ExportAccounts(kAccounts, kExport, AccountTextForm::kKeywordTable);
  EXPECT_EQ(outcome.message, kMsgExportAccountsOpen);
  EXPECT_FALSE(HostExists("OUT.TXT"));

  WriteFixture();
  outcome = ExportAccounts(kAccounts, "C:\\MISSING\\OUT.TXT", AccountTextForm::kKeywordTable);
  EXPECT_EQ(outcome.message, kMsgExportCreate);
  EXPECT_NE(outcome.error, NO_ERROR);

  // An existing export file is replaced without a question.
  WriteHost("OUT.TXT", testing::Filled(5000, 'x'));
  // The old 5000 bytes are longer than the two new lines of 560 bytes, so any remainder of the old
  // file would show in the size.
  ASSERT_EQ(ExportAccounts(kAccounts, kExport, AccountTextForm::kFixedLength).message, 0u);
  EXPECT_EQ(Exported().size(), 2u * 560u);
}

// A file-size limit makes a write fail partway, as a full disk would: the export must say so
// rather than leave a short file that looks complete.
TEST_F(AccountExportTest, FailedWriteIsReported) {
  std::vector<std::pair<USER_ACCOUNT, AliasRecord>> many(20, {Teller(), AliasRecord{}});
  // The database must be on disk before the limit is set, because the limit applies to each file
  // this process writes.
  WriteDatabase(many);

  struct sigaction ignore {};
  struct sigaction old_action {};
  // By default SIGXFSZ ends the process. When it is ignored, the write past the limit returns an
  // error that the export can report.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_action), 0);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = old_limit;
  // Twenty lines need 20 * 560 = 11200 bytes and the limit is 1780, which falls inside the fourth
  // line. Lowering just the soft limit lets the process raise it again afterwards.
  limit.rlim_cur = 3 * 560 + 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const ExportOutcome outcome = ExportAccounts(kAccounts, kExport, AccountTextForm::kFixedLength);
  // The limit and the signal handling are restored before the outcome is checked, so that a failed
  // expectation cannot leave them in force for later tests.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  ASSERT_EQ(sigaction(SIGXFSZ, &old_action, nullptr), 0);

  EXPECT_EQ(outcome.message, kMsgExportWrite);
  EXPECT_NE(outcome.error, NO_ERROR);
  EXPECT_LT(outcome.accounts, 20u);
}

TEST_F(AccountExportTest, PasswordNeverLeavesTheControlDirectory) {
  WriteFixture();
  for (AccountTextForm form : {AccountTextForm::kFixedLength, AccountTextForm::kCommaDelimited,
                               AccountTextForm::kKeywordTable}) {
    ASSERT_EQ(ExportAccounts(kAccounts, kExport, form).message, 0u);
    const std::string text = Exported();
    // The fixture's encoded passwords are runs of 0x5A, which is the letter Z, and of X. No other
    // fixture value has four of either in a row, so a match could come only from UA_internal.
    EXPECT_EQ(text.find("ZZZZ"), std::string::npos);
    EXPECT_EQ(text.find("XXXX"), std::string::npos);
  }
}

}  // namespace
}  // namespace qm::netadmin
