#include "server/core/dbase/dbase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "formats/control_dir.h"
#include "platform/os2/files.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/resources.h"

namespace qm::core {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Clock = std::chrono::steady_clock;

constexpr const char* kCtrl = "C:\\QUILLMES.NET";
constexpr uint32_t kSecurityOn = kOptionLoginSecurity;

USER_ACCOUNT Account(std::string_view name, uint16_t sequence = 0) {
  USER_ACCOUNT account;
  account.UA_name.Assign(name);
  account.UA_description.Assign(Concat("about ", name));
  account.UA_concurrent = 3;
  account.set_sequence(sequence);
  return account;
}

EncodedPassword Password(uint8_t fill) {
  EncodedPassword password;
  password.bytes.fill(fill);
  return password;
}

long MillisecondsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class DbaseTest : public netadmin::testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    ASSERT_EQ(netadmin::CreateControlDirectory(kCtrl), NO_ERROR);
    DbaseInitModule(kCtrl, kSecurityOn, "C:\\QUILLMES.NET\\SPOOL.NET");
  }

  static std::string Member(uint32_t id) { return Concat("QUILLMES.NET/", Slashed(id)); }
  static std::string Slashed(uint32_t id) {
    std::string path(ControlDirMemberPath(id));
    for (char& c : path) c = c == '\\' ? '/' : c;
    return path;
  }

  // Writes ACCOUNTS with these records at indexes 1, 2, ...
  void WriteAccounts(const std::vector<USER_ACCOUNT>& accounts) {
    ByteVector file;
    for (const USER_ACCOUNT& account : accounts) Append(file, BytesOf(account));
    WriteHost(Member(kMemberAccountsFile), file);
  }
  USER_ACCOUNT StoredAccount(uint32_t index) {
    USER_ACCOUNT account;
    const ByteVector file = HostBytes(Member(kMemberAccountsFile));
    EXPECT_GE(file.size(), index * sizeof account);
    if (file.size() >= index * sizeof account) {
      std::copy_n(file.begin() + (index - 1) * sizeof account, sizeof account,
                  reinterpret_cast<uint8_t*>(&account));
    }
    return account;
  }
  void WriteGroups(const std::vector<std::pair<std::string, uint16_t>>& groups) {
    ByteVector file;
    for (const auto& [name, sequence] : groups) {
      AclGroupRecord group;
      group.name.Assign(name);
      group.sequence = sequence;
      Append(file, BytesOf(group));
    }
    WriteHost(Member(kMemberAclGroupFile), file);
  }
  // Moves a file's modification time a second on, as a later write would.
  void Touch(const std::string& relative) {
    const auto path = std::filesystem::path(Host(relative));
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) + std::chrono::seconds(1));
  }
};

// ---------------------------------------------------------------------------------------------
// Accounts

TEST_F(DbaseTest, AccountsAreFoundInFileOrderWithWildcardsAndFreeSlots) {
  USER_ACCOUNT full = Account("");
  full.UA_name.Assign("SIXTEENCHARSNAME");  // fills the field: no NUL
  WriteAccounts({Account("ADMIN"), Account("GUEST*"), USER_ACCOUNT{}, full, Account("GUESTBOOK")});
  struct Case {
    std::string name;
    Status status;
    uint32_t index;
    std::string used;
  };
  const Case cases[] = {
      {"ADMIN", NO_ERROR, 1, "ADMIN"},
      {"GUESTBOOK", NO_ERROR, 2, "GUESTBOOK"},  // the wildcard comes first in the file
      {"GUEST", NO_ERROR, 2, "GUEST"},
      {"SIXTEENCHARSNAME", NO_ERROR, 4, "SIXTEENCHARSNAME"},
      {"SIXTEENCHARSNAMEX", kDbaseFailed, 0, ""},
      {"admin", kDbaseFailed, 0, ""},  // names compare with case
      {"ADMI", kDbaseFailed, 0, ""},
      {"GUES", kDbaseFailed, 0, ""},
  };
  for (const Case& c : cases) {
    AccountEntry entry;
    EXPECT_EQ(DbaseGetAccount(entry, c.name), c.status) << c.name;
    if (c.status != NO_ERROR) continue;
    EXPECT_EQ(entry.index(), c.index) << c.name;
    EXPECT_EQ(entry.name_used, c.used) << c.name;
  }
  AccountEntry by_index;
  by_index.id = 77;
  ASSERT_EQ(DbaseGetAccountByIndex(by_index, 5), NO_ERROR);
  EXPECT_EQ(by_index.name_used, "GUESTBOOK");
  EXPECT_EQ(by_index.id, 77u);
  EXPECT_EQ(DbaseGetAccountByIndex(by_index, 6), kDbaseFailed);
  EXPECT_EQ(DbaseGetAccountByIndex(by_index, 0), kDbaseFailed);
}

TEST_F(DbaseTest, SequenceNumbersComeFromOneCounterPerStartAndAreStored) {
  WriteAccounts({Account("ANN"), Account("BOB", 7), Account("CAT")});
  WriteGroups({{"STAFF", 0}, {"SALES", 0}, {"SIXTEENCHARGROUP", 4}});
  AccountEntry entry;
  ASSERT_EQ(DbaseGetAccount(entry, "CAT"), NO_ERROR);
  EXPECT_EQ(entry.id, 3u | 1u << 16);
  ASSERT_EQ(DbaseGetAccount(entry, "BOB"), NO_ERROR);
  EXPECT_EQ(entry.id, 2u | 7u << 16);
  ASSERT_EQ(DbaseGetAccount(entry, "ANN"), NO_ERROR);
  EXPECT_EQ(entry.sequence(), 2);
  ASSERT_EQ(DbaseGetAccount(entry, "CAT"), NO_ERROR);
  EXPECT_EQ(entry.sequence(), 1);  // kept, not numbered again
  EXPECT_EQ(StoredAccount(3).sequence(), 1);
  EXPECT_EQ(StoredAccount(1).sequence(), 2);
  EXPECT_EQ(StoredAccount(1).UA_description.view(), "about ANN");

  // Groups count on their own.
  GroupEntry group;
  ASSERT_EQ(DbaseGetGroup(group, "SALES"), NO_ERROR);
  EXPECT_EQ(group.id, 2u | 1u << 16);
  AclGroupRecord stored;
  ASSERT_EQ(DbaseGetGroupByIndex(stored, 2), NO_ERROR);
  EXPECT_EQ(stored.sequence, 1);
  ASSERT_EQ(DbaseGetGroup(group, "SIXTEENCHARGROUP"), NO_ERROR);  // fills its field
  EXPECT_EQ(group.id, 3u | 4u << 16);
  EXPECT_EQ(DbaseGetGroup(group, "sales"), kDbaseFailed);
  EXPECT_EQ(DbaseGetGroup(group, "NONE"), kDbaseFailed);

  // A new start numbers from 1 again.
  WriteAccounts({Account("DAN")});
  DbaseInitModule(kCtrl, kSecurityOn, "");
  ASSERT_EQ(DbaseGetAccount(entry, "DAN"), NO_ERROR);
  EXPECT_EQ(entry.sequence(), 1);
}

// Logins of one new account at once all see the one number that the first of them stored.
TEST_F(DbaseTest, ConcurrentLookupsAgreeOnANewSequenceNumber) {
  WriteAccounts({Account("ANN"), Account("BOB")});
  std::vector<uint32_t> ids(16);
  std::vector<std::thread> threads;
  for (uint32_t& id : ids) {
    threads.emplace_back([&id] {
      AccountEntry entry;
      EXPECT_EQ(DbaseGetAccount(entry, "BOB"), NO_ERROR);
      id = entry.id;
    });
  }
  for (std::thread& thread : threads) thread.join();
  const uint16_t stored = StoredAccount(2).sequence();
  EXPECT_NE(stored, 0);
  for (const uint32_t id : ids) EXPECT_EQ(id, 2u | uint32_t{stored} << 16);
}

TEST_F(DbaseTest, WithoutLoginSecurityEverybodyGetsTheDefaultAccount) {
  WriteAccounts({Account("ANN")});
  const ByteVector before = HostBytes(Member(kMemberAccountsFile));
  struct Case {
    uint32_t options;
    uint8_t privilege;
    uint8_t extra;
  };
  const Case cases[] = {
      {0, kPrivilegeM, kPrivilegeFixedPassword},
      {kOptionAuditing, kPrivilegeM | kPrivilegeU, kPrivilegeFixedPassword},
      {kOptionPrintServer, kPrivilegeM | kPrivilegeQ, kPrivilegeFixedPassword},
      {kOptionRemoteControl, kPrivilegeM | kPrivilegeS, kPrivilegeFixedPassword | kPrivilegeN},
      {kOptionNotification, kPrivilegeM, kPrivilegeFixedPassword | kPrivilegeO},
  };
  for (const Case& c : cases) {
    DbaseSetOptions(c.options);
    AccountEntry entry;
    ASSERT_EQ(DbaseGetAccount(entry, "ANYBODY"), NO_ERROR);
    EXPECT_EQ(entry.id, 0u);
    EXPECT_EQ(entry.account.UA_name.view(), "*");
    EXPECT_EQ(entry.name_used, "ANYBODY");
    EXPECT_EQ(entry.account.UA_concurrent, 255);
    EXPECT_EQ(entry.account.UA_privilege, c.privilege) << c.options;
    EXPECT_EQ(entry.account.UA_xprivilege, c.extra) << c.options;
    EXPECT_EQ(DbaseUpdateAccount(entry), NO_ERROR);
    EXPECT_EQ(DbaseStampLastLogin(entry, {2030, 1, 1}), NO_ERROR);
    EXPECT_EQ(DbaseSetPassword(entry, {}, Password(1), {2030, 1, 1}), ERROR_NETWORK_ACCESS_DENIED);
    AliasRecord aliases;
    aliases.names[0] = 'X';
    EXPECT_EQ(DbaseGetAliasListFromAccount(aliases, entry), NO_ERROR);
    EXPECT_EQ(aliases.names[0], '\0');
  }
  EXPECT_EQ(HostBytes(Member(kMemberAccountsFile)), before);
}

// The single-field changes keep what another program wrote in the meantime, and refuse a record
// that is no longer the account's.
TEST_F(DbaseTest, StampingKeepsChangesMadeSinceTheAccountWasRead) {
  WriteAccounts({Account("ANN", 5), Account("BOB", 6)});
  AccountEntry entry;
  ASSERT_EQ(DbaseGetAccount(entry, "BOB"), NO_ERROR);
  // The network manager edits the account after the login read it.
  USER_ACCOUNT edited = StoredAccount(2);
  edited.UA_description.Assign("edited");
  edited.UA_privilege = kPrivilegeA;
  ASSERT_EQ(netadmin::UpdateAccount(kCtrl, 1, edited), NO_ERROR);

  ASSERT_EQ(DbaseStampLastLogin(entry, {2031, 17, 4}), NO_ERROR);
  const USER_ACCOUNT stamped = StoredAccount(2);
  EXPECT_EQ(stamped.UA_last_login_time, (AccountDate{2031, 17, 4}));
  EXPECT_EQ(stamped.UA_description.view(), "edited");
  EXPECT_EQ(stamped.UA_privilege, kPrivilegeA);

  // The manager inserts an account ahead of BOB: record 2 is now someone else.
  ASSERT_EQ(netadmin::InsertAccount(kCtrl, 1, Account("AMY")), NO_ERROR);
  const ByteVector shifted = HostBytes(Member(kMemberAccountsFile));
  EXPECT_EQ(DbaseStampLastLogin(entry, {2031, 18, 4}), kDbaseFailed);
  EXPECT_EQ(DbaseSetPassword(entry, {}, Password(9), {2031, 18, 4}), kDbaseFailed);
  EXPECT_EQ(DbaseDisableAccount(entry, {}), kDbaseFailed);
  EXPECT_EQ(HostBytes(Member(kMemberAccountsFile)), shifted);
}

TEST_F(DbaseTest, PasswordChangeChecksTheStoredRecordAndSetsTheExpiry) {
  USER_ACCOUNT renewing = Account("ANN", 1);
  renewing.UA_internal = Password(0x11).bytes;
  renewing.UA_password_extension = 60;
  USER_ACCOUNT fixed = Account("BOB", 2);
  fixed.UA_xprivilege = kPrivilegeFixedPassword;
  USER_ACCOUNT plain = Account("CAT", 3);
  plain.UA_password_expiration = {2040, 9, 9};
  WriteAccounts({renewing, fixed, plain});
  AccountEntry ann, bob, cat;
  ASSERT_EQ(DbaseGetAccount(ann, "ANN"), NO_ERROR);
  ASSERT_EQ(DbaseGetAccount(bob, "BOB"), NO_ERROR);
  ASSERT_EQ(DbaseGetAccount(cat, "CAT"), NO_ERROR);

  const ByteVector before = HostBytes(Member(kMemberAccountsFile));
  EXPECT_EQ(DbaseSetPassword(ann, Password(0x12), Password(0x22), {2037, 20, 12}),
            ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(DbaseSetPassword(bob, {}, Password(0x22), {2037, 20, 12}), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(HostBytes(Member(kMemberAccountsFile)), before);

  // Changed meanwhile by the manager: the change keeps it.
  USER_ACCOUNT edited = StoredAccount(1);
  edited.UA_concurrent = 9;
  ASSERT_EQ(netadmin::UpdateAccount(kCtrl, 0, edited), NO_ERROR);
  ASSERT_EQ(DbaseSetPassword(ann, Password(0x11), Password(0x22), {2037, 20, 12}), NO_ERROR);
  const USER_ACCOUNT changed = StoredAccount(1);
  EXPECT_EQ(changed.UA_internal, Password(0x22).bytes);
  EXPECT_EQ(changed.UA_password_expiration, (AccountDate{2038, 18, 2}));  // past 2038-01-19
  EXPECT_EQ(changed.UA_concurrent, 9);

  ASSERT_EQ(DbaseSetPassword(cat, {}, Password(0x33), {2037, 20, 12}), NO_ERROR);
  EXPECT_EQ(StoredAccount(3).UA_password_expiration, (AccountDate{2040, 9, 9}));
}

TEST_F(DbaseTest, DisablingNeedsThePasswordAndSetsTheLimitToZero) {
  USER_ACCOUNT ann = Account("ANN", 1);
  ann.UA_internal = Password(0x11).bytes;
  WriteAccounts({ann});
  AccountEntry entry;
  ASSERT_EQ(DbaseGetAccount(entry, "ANN"), NO_ERROR);
  EXPECT_EQ(DbaseDisableAccount(entry, Password(0x10)), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(StoredAccount(1).UA_concurrent, 3);
  ASSERT_EQ(DbaseDisableAccount(entry, Password(0x11)), NO_ERROR);
  const USER_ACCOUNT disabled = StoredAccount(1);
  EXPECT_EQ(disabled.UA_concurrent, 0);
  EXPECT_EQ(disabled.UA_internal, Password(0x11).bytes);
}

TEST(AccountDates, DaysAreAddedPast2038AndComparedByYearMonthDay) {
  EXPECT_EQ(AddDays({2038, 19, 1}, 1), (AccountDate{2038, 20, 1}));
  EXPECT_EQ(AddDays({2099, 31, 12}, 366), (AccountDate{2101, 1, 1}));  // 2100 has no 29 Feb
  EXPECT_TRUE(IsBefore({2030, 31, 1}, {2030, 1, 2}));
  EXPECT_FALSE(IsBefore({2030, 1, 2}, {2030, 1, 2}));
  EXPECT_FALSE(IsBefore({2031, 1, 1}, {2030, 31, 12}));
}

// ---------------------------------------------------------------------------------------------
// Aliases and the opening routine

TEST_F(DbaseTest, AMissingOrShortAliasFileMeansNoGroups) {
  WriteAccounts({Account("ANN"), Account("BOB"), Account("CAT")});
  AliasRecord aliases;
  ASSERT_FALSE(HostExists(Member(kMemberAliasesFile)));
  const auto start = Clock::now();
  EXPECT_EQ(DbaseGetAliasList(aliases, 2), NO_ERROR);
  EXPECT_LT(MillisecondsSince(start), 100);  // a missing file is not waited for
  EXPECT_EQ(aliases.Names()->size(), 0u);

  AliasRecord two;
  ASSERT_EQ(two.Add("STAFF"), NO_ERROR);
  ASSERT_EQ(two.Add("SALES"), NO_ERROR);
  ASSERT_EQ(netadmin::WriteAlias(kCtrl, 1, two), NO_ERROR);
  ASSERT_EQ(DbaseGetAliasList(aliases, 2), NO_ERROR);
  EXPECT_THAT(*aliases.Names(), ElementsAre("STAFF", "SALES"));
  ASSERT_EQ(DbaseGetAliasList(aliases, 3), NO_ERROR);  // behind the file's end
  EXPECT_EQ(aliases.Names()->size(), 0u);

  // A record cut short is no record.
  ByteVector cut = HostBytes(Member(kMemberAliasesFile));
  cut.resize(128 + 40);
  WriteHost(Member(kMemberAliasesFile), cut);
  ASSERT_EQ(DbaseGetAliasList(aliases, 2), NO_ERROR);
  EXPECT_EQ(aliases.Names()->size(), 0u);
}

TEST_F(DbaseTest, AFileHeldByAnotherProgramIsTriedAgainForAboutASecond) {
  WriteAccounts({Account("ANN", 1)});
  const std::string accounts = Concat(kCtrl, "\\", ControlDirMemberPath(kMemberAccountsFile));
  Result<os2::Opened> held =
      os2::DosOpen(accounts, os2::kOpenIfExists, os2::kAccessReadWrite | os2::kShareDenyReadWrite);
  ASSERT_TRUE(held.ok()) << held.status();

  AccountEntry entry;
  auto start = Clock::now();
  EXPECT_EQ(DbaseGetAccount(entry, "ANN"), kDbaseFailed);
  const long waited = MillisecondsSince(start);
  EXPECT_GE(waited, 850);
  EXPECT_LT(waited, 3000);

  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(os2::DosClose(held->handle), NO_ERROR);
  });
  start = Clock::now();
  EXPECT_EQ(DbaseGetAccount(entry, "ANN"), NO_ERROR);
  EXPECT_GE(MillisecondsSince(start), 200);
  release.join();

  // Another reader does not stand in the way of a read.
  Result<os2::Opened> reader =
      os2::DosOpen(accounts, os2::kOpenIfExists, os2::kAccessRead | os2::kShareDenyWrite);
  ASSERT_TRUE(reader.ok());
  start = Clock::now();
  EXPECT_EQ(DbaseGetAccount(entry, "ANN"), NO_ERROR);
  EXPECT_LT(MillisecondsSince(start), 100);
  EXPECT_EQ(os2::DosClose(reader->handle), NO_ERROR);
}

TEST_F(DbaseTest, RunningOutOfFileHandlesIsNotWaitedFor) {
  WriteAccounts({Account("ANN", 1)});
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  AccountEntry entry;
  const auto start = Clock::now();
  const Status status = DbaseGetAccount(entry, "ANN");
  const long waited = MillisecondsSince(start);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(status, kDbaseFailed);
  EXPECT_LT(waited, 100);
  EXPECT_EQ(DbaseGetAccount(entry, "ANN"), NO_ERROR);
}

// ---------------------------------------------------------------------------------------------
// Resources

ResourceRecord Resource(std::string_view description, std::string_view path, uint16_t rights) {
  ResourceRecord record;
  record.description.Assign(description);
  record.path_length = static_cast<uint16_t>(path.size());
  std::copy(path.begin(), path.end(), reinterpret_cast<char*>(&record.path));
  record.acl = AclEntryList::Everybody(rights);
  return record;
}

TEST_F(DbaseTest, ResourceRecordsAndTheirTemplatesAreRead) {
  const std::string long_name(100, 'L');
  ASSERT_EQ(
      netadmin::CreateResourceFiles(kCtrl, "DATA", Resource("data", "D:\\DATA", kRightRead), false),
      NO_ERROR);
  ASSERT_EQ(netadmin::CreateResourceFiles(kCtrl, long_name, Resource("long", "D:\\L", kRightWrite),
                                          false),
            NO_ERROR);
  ASSERT_EQ(netadmin::CreateResourceFiles(kCtrl, "@PRN", Resource("printer", " LPT1", 0), false),
            NO_ERROR);
  ResourceRecord first = Resource("", "\\*.DOC", kRightRead);
  ResourceRecord second = Resource("", std::string(127, 'P'), kRightDelete);
  ASSERT_EQ(netadmin::WriteResourceTemplates(kCtrl, "DATA", {first, second}), NO_ERROR);

  ResourceRecord record;
  ResourceTemplateList templates = {{"old", {}}};
  ASSERT_EQ(DbaseGetResource(record, "DATA", &templates), NO_ERROR);
  EXPECT_EQ(record.description.view(), "data");
  EXPECT_EQ(record.template_count, 2);
  ASSERT_EQ(templates.size(), 2u);
  EXPECT_EQ(templates[0].path, "\\*.DOC");
  EXPECT_EQ(templates[0].acl.bytes, first.acl.bytes);
  EXPECT_EQ(templates[1].path, std::string(127, 'P'));
  EXPECT_EQ(templates[1].acl.bytes, second.acl.bytes);

  ASSERT_EQ(DbaseGetResource(record, long_name, nullptr), NO_ERROR);
  EXPECT_EQ(record.description.view(), "long");
  ASSERT_EQ(DbaseGetResource(record, "@PRN", nullptr), NO_ERROR);
  EXPECT_EQ(record.description.view(), "printer");
  ASSERT_EQ(DbaseGetResource(record, ".", nullptr), NO_ERROR);
  EXPECT_EQ(record.path_text(), kCtrl);
  EXPECT_EQ(DbaseGetResource(record, "NONE", nullptr), kDbaseFailed);
}

TEST_F(DbaseTest, DamagedTemplatesFailTheRead) {
  ResourceRecord header = Resource("data", "D:\\DATA", kRightRead);
  header.template_count = 2;
  ByteVector file;
  Append(file, BytesOf(header));
  WriteHost("QUILLMES.NET/DATA/LINKACL", file);  // exactly 707 bytes
  ResourceRecord record;
  ResourceTemplateList templates;
  EXPECT_EQ(DbaseGetResource(record, "DATA", &templates), kDbaseFailed);
  EXPECT_EQ(DbaseGetResource(record, "DATA", nullptr), NO_ERROR);

  ResourceRecord bad = Resource("", "\\X", kRightRead);
  bad.path_length = 128;
  Append(file, BytesOf(bad));
  Append(file, BytesOf(bad));
  WriteHost("QUILLMES.NET/DATA/LINKACL", file);
  EXPECT_EQ(DbaseGetResource(record, "DATA", &templates), ERROR_BAD_FORMAT);
}

// A resource name reaches its own record file and nothing else, however it is spelt.
TEST_F(DbaseTest, ANameThatIsNotOneResourceReadsNothing) {
  const ResourceRecord record0 = Resource("reachable", "D:\\X", kRightRead);
  ByteVector bytes;
  Append(bytes, BytesOf(record0));
  for (const char* host : {"QUILLMES.NET/SYSTEM.NET/LINKACL", "QUILLMES.NET/A/B/LINKACL", "LINKACL",
                           "QUILLMES.NET/A/LINKACL"}) {
    WriteHost(host, bytes);
  }
  ResourceRecord record;
  EXPECT_EQ(DbaseGetResource(record, "A", nullptr), NO_ERROR);  // the control
  for (const char* name : {"SYSTEM.NET", "system.net", "A\\B", "..", "*", "A?", "C:", "", "A/B"}) {
    EXPECT_EQ(DbaseGetResource(record, name, nullptr), kDbaseFailed) << name;
  }
}

TEST_F(DbaseTest, TheResourceListHoldsDirectoriesAndDevices) {
  ASSERT_EQ(netadmin::CreateResourceFiles(kCtrl, "DATA", Resource("d", "D:\\D", 0), false),
            NO_ERROR);
  ASSERT_EQ(netadmin::CreateResourceFiles(kCtrl, "@PRN", Resource("p", " LPT1", 0), false),
            NO_ERROR);
  WriteHost("QUILLMES.NET/NOTES.TXT", {1, 2, 3});
  Result<std::vector<std::string>> names = DbaseResourceNames();
  ASSERT_TRUE(names.ok());
  ASSERT_FALSE(names->empty());
  EXPECT_EQ(names->front(), ".");
  EXPECT_THAT(*names, UnorderedElementsAre(".", "DATA", "SPOOL.NET", "@PRN"));

  uint32_t count = 0;
  EXPECT_EQ(DbaseGetResourceList({}, &count, false), NO_ERROR);
  EXPECT_EQ(count, 4u);
  std::array<uint8_t, 64> buffer{};
  buffer.fill(0xEE);
  ASSERT_EQ(DbaseGetResourceList(buffer, &count, true), NO_ERROR);
  const std::string list(reinterpret_cast<const char*>(buffer.data()), 2 + 5 + 10 + 5 + 1);
  EXPECT_EQ(list.substr(0, 2), std::string(".\0", 2));
  EXPECT_EQ(list.back(), '\0');
  EXPECT_EQ(list[list.size() - 2], '\0');
  EXPECT_EQ(buffer[list.size()], 0xEE);
  std::array<uint8_t, 22> small{};  // one byte short
  EXPECT_EQ(DbaseGetResourceList(small, &count, true), ERROR_NOT_ENOUGH_MEMORY);
}

// ---------------------------------------------------------------------------------------------
// Change detection

TEST_F(DbaseTest, StatusReportsWhatChangedSinceTheLastCall) {
  WriteAccounts({Account("ANN")});
  WriteGroups({{"STAFF", 0}});
  ASSERT_EQ(netadmin::WriteAlias(kCtrl, 0, {}), NO_ERROR);
  ASSERT_EQ(netadmin::CreateResourceFiles(kCtrl, "DATA", Resource("d", "D:\\D", 0), false),
            NO_ERROR);
  const std::string spool = "C:\\QUILLMES.NET\\SPOOL.NET";
  EXPECT_EQ(DbaseGetStatus(spool), 0u);  // takes note only
  EXPECT_EQ(DbaseGetStatus(spool), 0u);

  struct Step {
    const char* what;
    std::function<void()> change;
    uint32_t bits;
  };
  const Step steps[] = {
      {"accounts", [&] { Touch(Member(kMemberAccountsFile)); }, 0},
      {"groups", [&] { Touch(Member(kMemberAclGroupFile)); }, kChangedGroups},
      {"aliases", [&] { Touch(Member(kMemberAliasesFile)); }, kChangedAliases},
      {"config", [&] { Touch(Member(kMemberConfigFile)); }, kChangedConfig},
      {"root record", [&] { Touch("QUILLMES.NET/LINKACL"); }, kChangedResources},
      {"resource record", [&] { Touch("QUILLMES.NET/DATA/LINKACL"); }, kChangedResources},
      {"new resource",
       [&] {
         ASSERT_EQ(netadmin::CreateResourceFiles(kCtrl, "@PRN", Resource("p", " LPT1", 0), false),
                   NO_ERROR);
       },
       kChangedResources},
      {"removed resource",
       [&] { ASSERT_EQ(netadmin::DeleteResourceFiles(kCtrl, "DATA"), NO_ERROR); },
       kChangedResources},
      {"two at once",
       [&] {
         Touch(Member(kMemberAclGroupFile));
         Touch(Member(kMemberConfigFile));
       },
       kChangedGroups | kChangedConfig},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(DbaseGetStatus(spool), step.bits) << step.what;
    EXPECT_EQ(DbaseGetStatus(spool), 0u) << step.what << " again";
  }
  EXPECT_EQ(DbaseGetStatus("D:\\SPOOL"), kChangedResources);
  EXPECT_EQ(DbaseGetStatus("D:\\SPOOL"), 0u);
}

}  // namespace
}  // namespace qm::core
