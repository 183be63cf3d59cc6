/*
 * Runs the account, alias and ACL group stores against real files on a temporary drive. The
 * fixture writes ACCOUNTS itself and reads it back as raw 128-byte records, so the checks do not
 * rely on the store reading its own output. An alias belongs to the account with the same index,
 * which is why moves and deletions are checked in both files. Wildcard accounts stand behind the
 * individual ones, with spare slots kept for more of them.
 */
#include "tools/netadmin/store/accounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/netadmin/temp_drive.h"

namespace qm::netadmin {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr const char* kCtrl = "C:\\CTRL";

USER_ACCOUNT Account(std::string_view name) {
  USER_ACCOUNT account;
  account.UA_name.Assign(name);
  account.UA_description.Assign(Concat("about ", name));
  return account;
}

NetName Name(std::string_view name) {
  NetName field;
  field.Assign(name);
  return field;
}

// A failed Add is reported with EXPECT, because ASSERT cannot be used in a function that returns a
// value.
AliasRecord Alias(std::initializer_list<std::string_view> names) {
  AliasRecord alias;
  for (std::string_view name : names) EXPECT_EQ(alias.Add(name), NO_ERROR);
  return alias;
}

class AccountsTest : public testing::TempDrive {
 protected:
  // Only the directory is made here, so ACCOUNTS and ALIASES are missing until a test writes them.
  void SetUp() override {
    TempDrive::SetUp();
    std::filesystem::create_directories(Host("CTRL/SYSTEM.NET"));
  }

  // Writes ACCOUNTS with one record per name; "" is a free slot, "-*" a spare wildcard slot.
  void WriteAccounts(const std::vector<std::string>& names) {
    ByteVector file;
    for (const std::string& name : names) {
      USER_ACCOUNT account;
      if (name == "-*") {
        // Byte 0 stays NUL as in a free slot; the star in byte 1 is what tells the two apart.
        account.UA_name.chars[1] = '*';
      } else if (!name.empty()) {
        account = Account(name);
      }
      Append(file, BytesOf(account));
    }
    WriteHost("CTRL/SYSTEM.NET/ACCOUNTS", file);
  }

  // The names in ACCOUNTS as the test writes them.
  std::vector<std::string> StoredNames() {
    const ByteVector file = HostBytes("CTRL/SYSTEM.NET/ACCOUNTS");
    EXPECT_EQ(file.size() % 128, 0u);
    std::vector<std::string> names;
    for (size_t at = 0; at + 128 <= file.size(); at += 128) {
      const std::string_view name(reinterpret_cast<const char*>(&file[at]), 16);
      // The spare slot is tested first, since cutting it at its NUL would make it read as "" like
      // a free one.
      names.push_back(name[0] == '\0' && name[1] == '*' ? "-*" : std::string(UpToNul(name)));
    }
    return names;
  }

  std::vector<std::string> StoredAliasFirstNames() {
    const ByteVector file = HostBytes("CTRL/SYSTEM.NET/ALIASES");
    std::vector<std::string> names;
    for (size_t at = 0; at + 128 <= file.size(); at += 128) {
      names.emplace_back(UpToNul(std::string_view(reinterpret_cast<const char*>(&file[at]), 128)));
    }
    return names;
  }
};

// Deletion clears the first letter and keeps it in UA_undelete_char, so FRED becomes a NUL
// followed by "RED". The slot stays at index 5 and G behind it does not move.
TEST_F(AccountsTest, DeletingKeepsTheRecordWithItsFirstLetterAside) {
  WriteAccounts({"A", "B", "C", "D", "E", "FRED", "G"});
  ASSERT_EQ(WriteAlias(kCtrl, 5, Alias({"STAFF"})), NO_ERROR);

  EXPECT_EQ(DeleteAccount(kCtrl, 5), NO_ERROR);
  USER_ACCOUNT record;
  ASSERT_EQ(ReadAccount(kCtrl, 5, record), NO_ERROR);
  EXPECT_TRUE(record.IsFree());
  EXPECT_EQ(record.UA_undelete_char, 'F');
  EXPECT_EQ(std::string_view(record.UA_name.chars.data() + 1, 3), "RED");
  EXPECT_EQ(record.UA_description.view(), "about FRED");
  EXPECT_THAT(StoredNames(), ElementsAre("A", "B", "C", "D", "E", "", "G"));
  // The emptied alias remains as a record of its own, although it is the last one in the file.
  EXPECT_EQ(HostBytes("CTRL/SYSTEM.NET/ALIASES").size(), 6u * 128);
  EXPECT_EQ(StoredAliasFirstNames()[5], "");
}

// Records move up by one from the given index until a free slot absorbs the shift or the file
// grows by a record.
TEST_F(AccountsTest, InsertingShiftsUntilAFreeSlotOrTheEnd) {
  WriteAccounts({"A", "B", "C", "D", "E"});
  // ALIASES has three records here and ACCOUNTS five, so the shift must also lengthen the shorter
  // file: C-GROUP goes from 2 to 3 and six records result.
  ASSERT_EQ(WriteAlias(kCtrl, 2, Alias({"C-GROUP"})), NO_ERROR);
  EXPECT_EQ(InsertAccount(kCtrl, 2, Account("NEW")), NO_ERROR);
  EXPECT_THAT(StoredNames(), ElementsAre("A", "B", "NEW", "C", "D", "E"));
  // The aliases move with their accounts.
  EXPECT_THAT(StoredAliasFirstNames(), ElementsAre("", "", "", "C-GROUP", "", ""));

  // The free slot at 3 takes C, so E keeps index 4 and the file stays at five records.
  WriteAccounts({"A", "B", "C", "", "E"});
  EXPECT_EQ(InsertAccount(kCtrl, 2, Account("NEW")), NO_ERROR);
  EXPECT_THAT(StoredNames(), ElementsAre("A", "B", "NEW", "C", "E"));

  std::filesystem::remove(Host("CTRL/SYSTEM.NET/ACCOUNTS"));
  EXPECT_EQ(InsertAccount(kCtrl, 0, Account("NEW")), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(HostExists("CTRL/SYSTEM.NET/ACCOUNTS"));
}

// The second argument is the start of the wildcard section, and the file is filled up to that
// index plus 20. With 12 records and a start of 10, 18 spares go to 12 through 29; 40 records
// already reach past 30 and stay as they are.
TEST_F(AccountsTest, KeepsTwentySpareRecordsFromTheWildcardSection) {
  WriteAccounts(std::vector<std::string>(12, "X"));
  EXPECT_EQ(AddWildcardSlots(kCtrl, 10), NO_ERROR);
  const std::vector<std::string> names = StoredNames();
  ASSERT_EQ(names.size(), 30u);
  EXPECT_EQ(names[11], "X");
  EXPECT_EQ(names[12], "-*");
  EXPECT_EQ(names[29], "-*");
  // A spare slot is zeros but for its "*".
  ByteVector spare(128);
  spare[1] = '*';
  const ByteVector file = HostBytes("CTRL/SYSTEM.NET/ACCOUNTS");
  EXPECT_EQ(ByteVector(file.end() - 128, file.end()), spare);

  WriteAccounts(std::vector<std::string>(40, "X"));
  EXPECT_EQ(AddWildcardSlots(kCtrl, 10), NO_ERROR);
  EXPECT_EQ(StoredNames().size(), 40u);
}

// An index may point at another account by the time a change is made. Callers can therefore pass
// the name they read, which is compared before the file or their record is touched.
TEST_F(AccountsTest, ChangesRefuseAnAccountThatIsNoLongerTheOneRead) {
  WriteAccounts({"ANN", "BOB"});
  const NetName ann = Name("ANN");
  const NetName bob = Name("BOB");
  USER_ACCOUNT changed = Account("ANN");
  changed.UA_concurrent = 3;

  // Allowed: the record still holds the name.
  EXPECT_EQ(UpdateAccount(kCtrl, 0, changed, &ann), NO_ERROR);
  USER_ACCOUNT read;
  ASSERT_EQ(ReadAccount(kCtrl, 0, read, &ann), NO_ERROR);
  EXPECT_EQ(read.UA_concurrent, 3);

  // Refused: another name, or a record that is gone; nothing is written or read.
  const ByteVector before = HostBytes("CTRL/SYSTEM.NET/ACCOUNTS");
  USER_ACCOUNT untouched = Account("UNTOUCHED");
  EXPECT_EQ(UpdateAccount(kCtrl, 1, changed, &ann), kAccountSyncFailed);
  // Index 2 lies behind the two records; with a name to check, a missing record counts as a
  // mismatch.
  EXPECT_EQ(UpdateAccount(kCtrl, 2, changed, &ann), kAccountSyncFailed);
  EXPECT_EQ(ReadAccount(kCtrl, 1, untouched, &ann), kAccountSyncFailed);
  EXPECT_EQ(ReadAccount(kCtrl, 2, untouched, &ann), kAccountSyncFailed);
  EXPECT_EQ(untouched.UA_name.view(), "UNTOUCHED");
  EXPECT_EQ(DeleteAccount(kCtrl, 1, &ann), kAccountSyncFailed);
  EXPECT_EQ(HostBytes("CTRL/SYSTEM.NET/ACCOUNTS"), before);

  // Without a name to check, the write goes through, at the end of the file too.
  EXPECT_EQ(DeleteAccount(kCtrl, 1, &bob), NO_ERROR);
  // Index 2 equals the record count, so this write appends. It stores a second ANN, as updating
  // does not refuse a duplicate name.
  EXPECT_EQ(UpdateAccount(kCtrl, 2, changed), NO_ERROR);
  EXPECT_THAT(StoredNames(), ElementsAre("ANN", "", "ANN"));
  EXPECT_EQ(ReadAccount(kCtrl, 3, read), ERROR_HANDLE_EOF);
}

TEST_F(AccountsTest, PlacesNewAccountsAndKeepsTheSpareSlotsBounded) {
  WriteAccounts({});
  // With no wildcard account, new accounts take the spare slots instead of piling up behind
  // them.
  for (const char* name : {"ANN", "BOB", "CID"}) ASSERT_TRUE(AddAccount(kCtrl, Account(name)).ok());
  std::vector<std::string> expected = {"ANN", "BOB", "CID"};
  expected.resize(22, "-*");
  EXPECT_THAT(StoredNames(), ElementsAreArray(expected));

  // A wildcard account goes behind the last individual one; the next individual account goes
  // to the lowest free slot before it, then pushes the wildcard section down.
  Result<uint32_t> index = AddAccount(kCtrl, Account("GUEST*"));
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(*index, 3u);
  ASSERT_EQ(DeleteAccount(kCtrl, 1), NO_ERROR);
  index = AddAccount(kCtrl, Account("DAN"));
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(*index, 1u);
  // No free slot is left before the wildcard section, so EVE takes index 3 and GUEST* moves to 4.
  index = AddAccount(kCtrl, Account("EVE"));
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(*index, 3u);
  index = AddAccount(kCtrl, Account("TEMP*"));
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(*index, 4u);  // the first wildcard account's place
  std::vector<std::string> names = StoredNames();
  EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 6),
              ElementsAre("ANN", "DAN", "CID", "EVE", "TEMP*", "GUEST*"));
  // Four individual accounts put the section start at 4, and 4 + 20 gives 24.
  EXPECT_EQ(names.size(), 24u);  // 20 records from the first wildcard account on

  EXPECT_EQ(AddAccount(kCtrl, Account("EVE")).status(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(AddAccount(kCtrl, USER_ACCOUNT{}).status(), ERROR_INVALID_NAME);
  EXPECT_EQ(StoredNames(), names);
}

// W0* to W19* reach the limit of 20. It counts wildcard accounts only, so BOB can still be added
// after the refusal.
TEST_F(AccountsTest, RefusesATwentyFirstWildcardAccount) {
  WriteAccounts({"ANN"});
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(AddAccount(kCtrl, Account(Format("W%d*", i))).ok()) << i;
  }
  const ByteVector before = HostBytes("CTRL/SYSTEM.NET/ACCOUNTS");
  EXPECT_EQ(AddAccount(kCtrl, Account("W20*")).status(), ERROR_TOO_MANY_NAMES);
  EXPECT_EQ(HostBytes("CTRL/SYSTEM.NET/ACCOUNTS"), before);
  EXPECT_TRUE(AddAccount(kCtrl, Account("BOB")).ok());
}

// The index is worked out on a list in memory: X, X, W*, W*. With the account at 2 selected, a new
// wildcard account goes to 3; with none selected it goes to the section start, 2. An individual
// account gets 2 as well, since no earlier slot is free.
TEST_F(AccountsTest, PlacesWildcardAccountsBehindTheSelectedOne) {
  std::vector<AccountNode> list;
  for (uint32_t i = 0; i < 4; ++i) {
    list.push_back({.index = i, .account = Account(i < 2 ? "X" : "W*")});
  }
  EXPECT_EQ(NewAccountIndex(list, true, 2), 3u);
  EXPECT_EQ(NewAccountIndex(list, true), 2u);
  EXPECT_EQ(NewAccountIndex(list, false), 2u);
  EXPECT_EQ(WildcardSectionStart(list), 2u);
  EXPECT_EQ(NewAccountIndex({}, false), 0u);
  EXPECT_EQ(NewAccountIndex({}, true), 0u);
}

// Free slots stay in the list so that a node's position equals its record number: BOB is still 2
// behind the empty slot.
TEST_F(AccountsTest, LoadsTheAccountListWithFreeSlots) {
  WriteAccounts({"ANN", "", "BOB"});
  ASSERT_EQ(WriteAlias(kCtrl, 2, Alias({"STAFF", "SALES"})), NO_ERROR);
  Result<std::vector<AccountNode>> list = LoadAccountList(kCtrl);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_TRUE((*list)[1].account.IsFree());
  EXPECT_EQ((*list)[2].index, 2u);
  EXPECT_THAT((*list)[2].alias.Names().value_or({}), ElementsAre("STAFF", "SALES"));

  // A missing ALIASES does not stop the accounts from loading, and a missing ACCOUNTS gives an
  // empty list, not an error.
  std::filesystem::remove(Host("CTRL/SYSTEM.NET/ALIASES"));
  list = LoadAccountList(kCtrl);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 3u);
  std::filesystem::remove(Host("CTRL/SYSTEM.NET/ACCOUNTS"));
  list = LoadAccountList(kCtrl);
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(list->empty());
}

// Writing behind the end creates the file and fills the skipped records with zeros, so index 3
// makes four records.
TEST_F(AccountsTest, MakesMissingRecordFilesForTheirOwnerOnly) {
  EXPECT_EQ(WriteAlias(kCtrl, 3, Alias({"STAFF"})), NO_ERROR);
  EXPECT_EQ(HostBytes("CTRL/SYSTEM.NET/ALIASES").size(), 4u * 128);
  EXPECT_THAT(StoredAliasFirstNames(), ElementsAre("", "", "", "STAFF"));
  EXPECT_EQ(HostMode("CTRL/SYSTEM.NET/ALIASES"), 0600);

  AclGroupRecord group;
  group.name.Assign("STAFF");
  EXPECT_EQ(WriteAclGroups(kCtrl, 2, std::vector<AclGroupRecord>{group}), NO_ERROR);
  const ByteVector file = HostBytes("CTRL/SYSTEM.NET/ACLGROUP");
  ASSERT_EQ(file.size(), 3u * 128);
  EXPECT_EQ(ByteVector(file.begin(), file.begin() + 256), ByteVector(256));
  EXPECT_EQ(HostMode("CTRL/SYSTEM.NET/ACLGROUP"), 0600);
}

// The table takes the groups of ACLGROUP first, then names found only in ALIASES. STAFF is in both
// and keeps its description at 0; SALES comes from the alias and lands at 1 without one.
TEST_F(AccountsTest, LoadsGroupsAndAddsTheOnesOnlyAliasesName) {
  AclGroupRecord staff;
  staff.name.Assign("STAFF");
  staff.description.Assign("everybody here");
  ASSERT_EQ(WriteAclGroups(kCtrl, 0, std::vector<AclGroupRecord>{staff}), NO_ERROR);
  ASSERT_EQ(WriteAlias(kCtrl, 0, Alias({"STAFF", "SALES"})), NO_ERROR);

  AclGroupTable table;
  ASSERT_EQ(LoadAclGroups(kCtrl, table), NO_ERROR);
  EXPECT_EQ(table[0].description.view(), "everybody here");
  EXPECT_EQ(table[1].name.view(), "SALES");
  EXPECT_TRUE(table[1].description.empty());
  EXPECT_TRUE(table[2].IsFree());

  // G0 to G63 replace STAFF on disk and fill the table, so the names from the alias find no place.
  std::vector<AclGroupRecord> full(64);
  for (size_t i = 0; i < full.size(); ++i) full[i].name.Assign(Format("G%zu", i));
  ASSERT_EQ(WriteAclGroups(kCtrl, 0, full), NO_ERROR);
  EXPECT_EQ(LoadAclGroups(kCtrl, table), kGroupTableFull);
}

// Sixteen characters are the longest name that loads. WriteAlias stores an overlong name without
// complaint, so it is the loading that has to detect it.
TEST_F(AccountsTest, RefusesAliasRecordsWithOverlongNames) {
  AliasRecord alias = Alias({"SIXTEEN-LETTERS!"});
  ASSERT_EQ(WriteAlias(kCtrl, 0, alias), NO_ERROR);
  AclGroupTable table;
  EXPECT_EQ(LoadAclGroups(kCtrl, table), NO_ERROR);
  EXPECT_EQ(table[0].name.view(), "SIXTEEN-LETTERS!");

  // A record without any NUL: one name of 128 characters.
  std::fill(alias.names.begin(), alias.names.end(), 'X');
  ASSERT_EQ(WriteAlias(kCtrl, 0, alias), NO_ERROR);
  EXPECT_EQ(LoadAclGroups(kCtrl, table), ERROR_INVALID_DATA);
}

}  // namespace
}  // namespace qm::netadmin
