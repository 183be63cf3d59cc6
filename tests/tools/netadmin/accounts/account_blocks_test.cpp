// The private clipboard blocks, the dates of the account dialogs and the group lists: the parts
// of the accounts pages that hold no window.
#include <gtest/gtest.h>

#include <cstring>

#include "tools/netadmin/store/account_clipboard.h"
#include "tools/netadmin/store/account_dates.h"
#include "tools/netadmin/store/group_names.h"

namespace qm::netadmin {
namespace {

USER_ACCOUNT Account(std::string_view name) {
  USER_ACCOUNT account;
  account.UA_name.Assign(name);
  account.UA_description.Assign("Front desk");
  account.UA_internal.fill(0xA5);
  account.UA_concurrent = 3;
  return account;
}

AliasRecord Groups(std::initializer_list<std::string_view> names) {
  AliasRecord alias;
  for (std::string_view name : names) EXPECT_EQ(alias.Add(name), NO_ERROR);
  return alias;
}

TEST(AccountClipboard, AnAccountBlockRoundTripsAndOnlyItsExactSizeIsTaken) {
  const ByteVector block = EncodeAccountClip(Account("TELLER"), Groups({"STAFF", "DESK"}));
  ASSERT_EQ(block.size(), 390u);
  EXPECT_EQ(block[0], 1);  // version
  EXPECT_EQ(block[2], 1);  // count
  EXPECT_EQ(block[132], kIndividualAccount);
  Result<ClipAccount> back = DecodeAccountClip(block);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->account.UA_name.view(), "TELLER");
  EXPECT_EQ(back->account.UA_internal, Account("TELLER").UA_internal);
  EXPECT_TRUE(HasGroupName(back->alias, "DESK"));

  EXPECT_EQ(EncodeAccountClip(Account("DEPT*"), {})[132], kWildcardAccount);

  struct Case {
    const char* what;
    size_t size;
    size_t offset;  // byte changed, or SIZE_MAX
    uint8_t value;
    Status status;
  } const cases[] = {
      {"one byte short", 389, SIZE_MAX, 0, ERROR_BAD_LENGTH},
      {"one byte over", 391, SIZE_MAX, 0, ERROR_BAD_LENGTH},
      {"empty", 0, SIZE_MAX, 0, ERROR_BAD_LENGTH},
      {"version 2", 390, 0, 2, ERROR_INVALID_DATA},
      {"two accounts", 390, 2, 2, ERROR_INVALID_DATA},
      {"kind 3", 390, 132, 3, ERROR_INVALID_DATA},
      {"kind 0", 390, 132, 0, ERROR_INVALID_DATA},
  };
  for (const Case& test : cases) {
    ByteVector bad = block;
    bad.resize(test.size);
    if (test.offset != SIZE_MAX) bad[test.offset] = test.value;
    EXPECT_EQ(DecodeAccountClip(bad).status(), test.status) << test.what;
  }
}

TEST(AccountClipboard, AGroupBlockHoldsEachMemberAndItsSizeMustMatchTheCount) {
  AclGroupRecord group;
  group.name.Assign("STAFF");
  group.description.Assign("Everybody");
  std::vector<ClipAccount> members;
  members.reserve(63);
  for (int i = 0; i < 63; ++i) {
    members.push_back(MakeClipAccount(Account("USER" + std::to_string(i)), Groups({"STAFF"})));
  }
  const ByteVector block = EncodeGroupClip(group, members);
  EXPECT_EQ(block.size(), 16386u);
  Result<GroupClip> back = DecodeGroupClip(block);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->group.name.view(), "STAFF");
  ASSERT_EQ(back->members.size(), 63u);
  EXPECT_EQ(back->members[62].account.UA_name.view(), "USER62");

  const ByteVector empty = EncodeGroupClip(group, {});
  EXPECT_EQ(empty.size(), 132u);
  EXPECT_TRUE(DecodeGroupClip(empty).ok());

  ByteVector short_block = block;
  short_block.pop_back();
  EXPECT_EQ(DecodeGroupClip(short_block).status(), ERROR_BAD_LENGTH);
  ByteVector counted_more = block;
  counted_more[2] = 64;  // the count says 64, the data holds 63
  EXPECT_EQ(DecodeGroupClip(counted_more).status(), ERROR_BAD_LENGTH);
  ByteVector header_only(131, 0);
  EXPECT_EQ(DecodeGroupClip(header_only).status(), ERROR_BAD_LENGTH);
  ByteVector version = block;
  version[0] = 1;
  EXPECT_EQ(DecodeGroupClip(version).status(), ERROR_INVALID_DATA);
}

TEST(AccountClipboard, TheTextNamesTheAccountButNeverHoldsItsPassword) {
  USER_ACCOUNT account = Account("TELLER");
  // A password whose encoded bytes are printable would show in the text if it were copied.
  std::memcpy(account.UA_internal.data(), "SECRETBYTES12345", 16);
  const std::string text = AccountClipText("C:\\QMCTL", account);
  EXPECT_EQ(text,
            "Control Directory:\tC:\\QMCTL\n\nAccount:\t\tTELLER\n"
            "Account Type:\t\tIndividual\nDescription:\t\tFront desk                      \n");
  EXPECT_EQ(text.find("SECRET"), std::string::npos);
  EXPECT_NE(AccountClipText("C:\\X", Account("DEPT*")).find("WildCard"), std::string::npos);

  AclGroupRecord group;
  group.name.Assign("STAFF");
  EXPECT_EQ(GroupClipText("C:\\QMCTL", group, 2),
            "Control Directory:\tC:\\QMCTL\n\nGroup:\t\t\tSTAFF\n"
            "Description:\t\t                                \nNumber of Accounts:\t2\n");
}

TEST(AccountDates, TwoDigitYearsInTheDesktopsOrder) {
  const os2::DateConvention us{"/", os2::kMonthDayYear};
  const os2::DateConvention european{".", os2::kDayMonthYear};
  const os2::DateConvention iso{"-", os2::kYearMonthDay};
  struct Case {
    const char* text;
    const os2::DateConvention* convention;
    int year, month, day;  // year 0: invalid
  } const cases[] = {
      {"12/31/99", &us, 1999, 12, 31},
      {"01/01/05", &us, 2005, 1, 1},
      {"01/01/69", &us, 2069, 1, 1},
      {"01/01/70", &us, 1970, 1, 1},
      {"12/31/1999", &us, 0, 0, 0},
      {"13/01/99", &us, 0, 0, 0},
      {"00/10/99", &us, 0, 0, 0},
      {"12/32/99", &us, 0, 0, 0},
      {"12/31", &us, 0, 0, 0},
      {"12/31/99/", &us, 0, 0, 0},
      {"12-31-99", &us, 0, 0, 0},
      {"", &us, 0, 0, 0},
      {"31.12.99", &european, 1999, 12, 31},
      {"99-12-31", &iso, 1999, 12, 31},
  };
  for (const Case& test : cases) {
    const std::optional<AccountDate> date = ParseAccountDate(test.text, *test.convention);
    if (test.year == 0) {
      EXPECT_FALSE(date) << test.text;
      continue;
    }
    ASSERT_TRUE(date) << test.text;
    EXPECT_EQ(date->year, test.year) << test.text;
    EXPECT_EQ(date->month, test.month) << test.text;
    EXPECT_EQ(date->day, test.day) << test.text;
  }
  AccountDate date;
  date.year = 2070;
  date.month = 3;
  date.day = 7;
  EXPECT_EQ(FormatAccountDate(date, us), "03/07/70");
  EXPECT_EQ(FormatAccountDate(date, european), "07.03.70");
  EXPECT_EQ(DateFormatHint(european, "mm", "dd", "yy"), "dd.mm.yy");
  EXPECT_EQ(DateFormatHint(iso, "mm", "dd", "yy"), "yy-mm-dd");
}

TEST(GroupNames, RemovingANameMovesTheOthersUpAndClearsTheRest) {
  AliasRecord alias = Groups({"STAFF", "DESK", "NIGHT"});
  EXPECT_EQ(GroupNameCount(alias), 3u);
  EXPECT_TRUE(RemoveGroupName(alias, "DESK"));
  EXPECT_FALSE(RemoveGroupName(alias, "DES"));
  AliasRecord expected = Groups({"STAFF", "NIGHT"});
  EXPECT_EQ(std::memcmp(alias.names.data(), expected.names.data(), 128), 0);
  EXPECT_TRUE(RemoveGroupName(alias, "STAFF"));
  EXPECT_TRUE(RemoveGroupName(alias, "NIGHT"));
  EXPECT_EQ(alias.names, AliasRecord{}.names);

  // Names and their NULs may take 127 bytes: 7 names of 16 and one of 7 fill it.
  AliasRecord full;
  for (int i = 0; i < 7; ++i)
    ASSERT_EQ(full.Add("GROUP_NAME_" + std::to_string(10000 + i)), NO_ERROR);
  EXPECT_EQ(full.Add("SEVEN77"), NO_ERROR);
  EXPECT_EQ(full.Add("X"), ERROR_BUFFER_OVERFLOW);
  EXPECT_TRUE(RemoveGroupName(full, "SEVEN77"));
  EXPECT_TRUE(RemoveGroupName(full, "GROUP_NAME_10003"));
  EXPECT_EQ(GroupNameCount(full), 6u);
  EXPECT_TRUE(HasGroupName(full, "GROUP_NAME_10006"));
}

}  // namespace
}  // namespace qm::netadmin
