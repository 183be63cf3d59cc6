#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "server/core/dbase/dbase.h"
#include "tests/server/core/admin/admin_fixture.h"

namespace qm::core::testing {
namespace {

using ::testing::ElementsAre;

class AccountsTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    // PLAIN at 1, a free slot at 2, ADMIN at 3.
    WriteAccounts({Account("PLAIN", "PLAIN", 0), USER_ACCOUNT{},
                   Account("ADMIN", "SECRET", kPrivS | kPrivU)});
    AliasRecord aliases;
    ASSERT_EQ(aliases.Add("STAFF"), NO_ERROR);
    ByteVector alias_file(2 * sizeof(AliasRecord));
    Append(alias_file, BytesOf(aliases));  // record 3
    WriteHost("QUILLMES.NET/SYSTEM.NET/ALIASES", alias_file);
    AclGroupRecord staff;
    staff.name.Assign("STAFF");
    WriteHost("QUILLMES.NET/SYSTEM.NET/ACLGROUP",
              ByteVector(BytesOf(staff).begin(), BytesOf(staff).end()));
  }
  OwnAccountReply OwnAccount(uint32_t connection, const char* name, Status* status) {
    std::array<uint8_t, sizeof(OwnAccountReply)> reply{};
    reply.fill(0xEE);
    SXB sxb = Request(kAdminGetOwnAccount, connection);
    sxb.admin.name = name;
    sxb.admin.reply = reply.data();
    *status = Run(sxb);
    OwnAccountReply found;
    std::memcpy(&found, reply.data(), sizeof found);
    return found;
  }
  static bool PasswordZero(const USER_ACCOUNT& account) {
    for (const uint8_t byte : account.UA_internal) {
      if (byte != 0) return false;
    }
    return true;
  }
};

TEST_F(AccountsTest, TheCallersOwnAccountComesFromTheLoginAndWithoutItsPassword) {
  // Before a login there is no caller, whatever the machine calls itself.
  const uint32_t impostor = OpenConnection("ADMIN");
  Status status;
  OwnAccount(impostor, nullptr, &status);
  EXPECT_EQ(status, ERROR_NETWORK_ACCESS_DENIED);
  OwnAccount(0, nullptr, &status);
  EXPECT_EQ(status, ERROR_NETWORK_ACCESS_DENIED);

  const uint32_t plain = LoggedIn("WS1", "PLAIN", "PLAIN");
  OwnAccountReply own = OwnAccount(plain, nullptr, &status);
  ASSERT_EQ(status, NO_ERROR);
  EXPECT_EQ(own.account.UA_name.view(), "PLAIN");
  EXPECT_EQ(own.index, 1u);
  EXPECT_TRUE(PasswordZero(own.account));
  // Another account by name: the same, and no password either.
  OwnAccountReply named = OwnAccount(plain, "ADMIN", &status);
  ASSERT_EQ(status, NO_ERROR);
  EXPECT_EQ(named.index, 3u);
  EXPECT_EQ(named.account.UA_privilege, kPrivS | kPrivU);
  EXPECT_TRUE(PasswordZero(named.account));
  OwnAccount(plain, "NOBODY", &status);
  EXPECT_EQ(status, ERROR_NETWORK_ACCESS_DENIED);
}

TEST_F(AccountsTest, PasswordChangeAndDisablingOfTheCaller) {
  const uint32_t plain = LoggedIn("WS1", "PLAIN", "PLAIN");
  const EncodedPassword old_password = Encoded("PLAIN");
  const EncodedPassword new_password = Encoded("NEWONE");
  SXB change = Request(kAdminChangePassword, OpenConnection("PLAIN"));  // not logged in
  change.admin.password = old_password.bytes.data();
  change.admin.newPassword = new_password.bytes.data();
  EXPECT_EQ(Run(change), ERROR_NETWORK_ACCESS_DENIED);
  change.hConnection = plain;
  EXPECT_EQ(Run(change), NO_ERROR);
  const uint32_t again = OpenConnection("WS2");
  EXPECT_EQ(Login(again, "PLAIN", "PLAIN"), ERROR_INVALID_PASSWORD);
  EXPECT_EQ(Login(again, "PLAIN", "NEWONE"), NO_ERROR);

  SXB disable = Request(kAdminDisableAccount, OpenConnection("WS3"));
  disable.admin.password = new_password.bytes.data();
  EXPECT_EQ(Run(disable), ERROR_NETWORK_ACCESS_DENIED);
  disable.hConnection = plain;
  EXPECT_EQ(Run(disable), NO_ERROR);
  EXPECT_EQ(Login(OpenConnection("WS4"), "PLAIN", "NEWONE"), ERROR_OUT_OF_STRUCTURES);
}

TEST_F(AccountsTest, AccountsAreListedPastTheFreeSlotUntil18) {
  const uint32_t connection = OpenConnection("WS1");
  std::vector<std::pair<uint32_t, std::string>> listed;
  SXB sxb = Request(kAdminEnumAccounts, connection);
  AccountNameReply reply{};
  sxb.admin.reply = &reply;
  Status status;
  while ((status = Run(sxb)) == NO_ERROR) {
    EXPECT_EQ(reply.nul, '\0');
    listed.emplace_back(sxb.admin.index, reply.name.str());
  }
  EXPECT_EQ(status, ERROR_NO_MORE_FILES);
  EXPECT_THAT(listed, ElementsAre(std::pair<uint32_t, std::string>{1, "PLAIN"},
                                  std::pair<uint32_t, std::string>{3, "ADMIN"}));
}

TEST_F(AccountsTest, AFullAccountOrAGroupByIndex) {
  const uint32_t connection = OpenConnection("WS1");
  std::array<uint8_t, sizeof(FullAccountReply)> reply{};
  SXB sxb = Request(kAdminGetAccount, connection);
  sxb.admin.reply = reply.data();
  sxb.admin.name = "ADMIN";
  ASSERT_EQ(Run(sxb), NO_ERROR);
  FullAccountReply full;
  std::memcpy(&full, reply.data(), sizeof full);
  EXPECT_EQ(full.account.UA_name.view(), "ADMIN");
  EXPECT_EQ(std::string(full.aliases.names.data()), "STAFF");

  const std::array<char, 9> group_one = {' ', ' ', '\\', '\\', '*', '*', 1, 0, 0};
  sxb.admin.name = group_one.data();
  reply.fill(0);
  ASSERT_EQ(Run(sxb), NO_ERROR);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data())), "STAFF");

  for (const char index : {2, 0}) {
    std::array<char, 9> missing = group_one;
    missing[6] = index;
    sxb.admin.name = missing.data();
    EXPECT_EQ(Run(sxb), ERROR_NETWORK_ACCESS_DENIED) << int{index};
  }
  sxb.admin.name = "NOBODY";
  EXPECT_EQ(Run(sxb), ERROR_NETWORK_ACCESS_DENIED);
}

TEST_F(AccountsTest, StampingTheLastLogin) {
  SXB sxb = Request(kAdminStampLogin, OpenConnection("WS1"));
  sxb.admin.name = "ADMIN";
  ASSERT_EQ(Run(sxb), NO_ERROR);
  AccountEntry entry;
  ASSERT_EQ(DbaseGetAccountByIndex(entry, 3), NO_ERROR);
  EXPECT_EQ(entry.account.UA_last_login_time, DbaseToday());
  sxb.admin.name = "NOBODY";
  EXPECT_EQ(Run(sxb), ERROR_NETWORK_ACCESS_DENIED);
}

// What reached the account server.
struct Asked {
  uint32_t request;
  std::string account;
  uint32_t index;
};
std::vector<Asked> asked;
uint32_t answer = 0;

uint32_t AccountServer(RmtSvrRequest* request) {
  asked.push_back({request->request, request->account, request->index});
  if (answer != 0) return answer;
  if (request->request == kAdminGetOwnAccount) {
    OwnAccountReply reply{};
    reply.account = Account(request->account, "THEIRS", 0);
    reply.index = 9;
    std::memcpy(request->reply, &reply, sizeof reply);
  }
  request->index = 42;
  return 0;
}

TEST_F(AccountsTest, TheAccountServerAnswersWhatIsNotHereAndNeverGivesAPasswordAway) {
  const uint32_t plain = LoggedIn("WS1", "PLAIN", "PLAIN");
  pKernInfo->pfnRmtSvrRequest = AccountServer;
  asked.clear();
  answer = 0;

  // Accounts kept here: the account server is not asked.
  Status status;
  OwnAccount(plain, "NOBODY", &status);
  EXPECT_EQ(status, ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_TRUE(asked.empty());

  // Accounts elsewhere: asked at once, with the caller's name for "the caller".
  pKernInfo->dwRunFlags = run_flag::kAccountServerElsewhere;
  OwnAccountReply own = OwnAccount(plain, nullptr, &status);
  EXPECT_EQ(status, NO_ERROR);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].request, kAdminGetOwnAccount);
  EXPECT_EQ(asked[0].account, "PLAIN");
  EXPECT_EQ(own.index, 9u);
  EXPECT_TRUE(PasswordZero(own.account));  // the other server's answer loses it too

  // This server one of the account servers: here first, the others only for what fails.
  pKernInfo->dwRunFlags = run_flag::kAccountServerElsewhere | run_flag::kIsAccountServer;
  asked.clear();
  own = OwnAccount(plain, "ADMIN", &status);
  EXPECT_EQ(status, NO_ERROR);
  EXPECT_EQ(own.index, 3u);
  EXPECT_TRUE(asked.empty());
  answer = ERROR_NETWORK_ACCESS_DENIED;
  OwnAccount(plain, "NOBODY", &status);
  EXPECT_EQ(status, ERROR_NETWORK_ACCESS_DENIED);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].account, "NOBODY");

  // The enumeration index comes back from the account server.
  pKernInfo->dwRunFlags = run_flag::kAccountServerElsewhere;
  answer = 0;
  AccountNameReply name{};
  SXB list = Request(kAdminEnumAccounts, plain);
  list.admin.reply = &name;
  list.admin.index = 5;
  EXPECT_EQ(Run(list), NO_ERROR);
  EXPECT_EQ(asked.back().index, 5u);
  EXPECT_EQ(list.admin.index, 42u);
  pKernInfo->pfnRmtSvrRequest = nullptr;
}

TEST_F(AccountsTest, ARequestOfAnotherServerIsAnsweredFromTheAccountsHereOnly) {
  const uint32_t plain = LoggedIn("WS1", "PLAIN", "PLAIN");
  pKernInfo->pfnRmtSvrRequest = AccountServer;
  answer = 0;
  // Each run flag: one that sends everything elsewhere, and an account server's.
  for (const uint32_t run : {uint32_t{run_flag::kAccountServerElsewhere},
                             run_flag::kAccountServerElsewhere | run_flag::kIsAccountServer}) {
    pKernInfo->dwRunFlags = run;
    asked.clear();
    std::array<uint8_t, sizeof(OwnAccountReply)> reply{};
    SXB sxb = Request(kAdminGetOwnAccount, plain);
    sxb.dwFlags |= sxb_flag::kFromPeerServer;
    sxb.admin.reply = reply.data();
    sxb.admin.name = "NOBODY";
    EXPECT_EQ(Run(sxb), ERROR_NETWORK_ACCESS_DENIED);
    sxb.admin.name = "ADMIN";
    EXPECT_EQ(Run(sxb), NO_ERROR);
    EXPECT_TRUE(asked.empty()) << run;
    // The same request of a client goes on.
    sxb.dwFlags &= ~uint32_t{sxb_flag::kFromPeerServer};
    sxb.admin.name = "NOBODY";
    EXPECT_EQ(Run(sxb), NO_ERROR);
    EXPECT_EQ(asked.size(), 1u) << run;
  }
  pKernInfo->pfnRmtSvrRequest = nullptr;
}

}  // namespace
}  // namespace qm::core::testing
