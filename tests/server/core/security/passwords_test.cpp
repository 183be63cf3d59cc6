#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/server/core/security/security_rig.h"

namespace qm::core::testing {
namespace {

using ::testing::ElementsAre;

EncodedPassword StoredPassword(const USER_ACCOUNT& account) {
  EncodedPassword password;
  std::copy(account.UA_internal.begin(), account.UA_internal.end(), password.bytes.begin());
  return password;
}

using PasswordTest = SecurityRig;

TEST_F(PasswordTest, AChangeNeedsTheOldPasswordAndRenewsTheExpiry) {
  USER_ACCOUNT ann = Account("ANN", "OLD");
  ann.UA_password_extension = 30;
  ann.UA_description.Assign("kept");
  const uint32_t index = Add(ann);
  USER_ACCOUNT fixed = Account("FIXED", "OLD");
  fixed.UA_xprivilege = kPrivilegeFixedPassword;
  const uint32_t fixed_index = Add(fixed);

  struct Refusal {
    const char* account;
    const char* old_password;
  };
  for (const Refusal& r :
       {Refusal{"ANN", "WRONG"}, Refusal{"FIXED", "OLD"}, Refusal{"NOBODY", "OLD"}}) {
    EXPECT_EQ(SecChangePassword(r.account, Encoded(r.old_password), Encoded("NEW")),
              ERROR_NETWORK_ACCESS_DENIED)
        << r.account;
  }
  EXPECT_EQ(StoredPassword(Stored(index)), Encoded("OLD"));
  EXPECT_EQ(StoredPassword(Stored(fixed_index)), Encoded("OLD"));

  ASSERT_EQ(SecChangePassword("ANN", Encoded("OLD"), Encoded("NEW")), NO_ERROR);
  const USER_ACCOUNT changed = Stored(index);
  EXPECT_EQ(StoredPassword(changed), Encoded("NEW"));
  EXPECT_EQ(changed.UA_password_expiration, AddDays(DbaseToday(), 30));
  EXPECT_EQ(changed.UA_description.view(), "kept");
  const uint32_t connection = Connect("M1");
  EXPECT_EQ(Login(connection, "ANN", "OLD"), ERROR_INVALID_PASSWORD);
  EXPECT_EQ(Login(connection, "ANN", "NEW"), NO_ERROR);
}

TEST_F(PasswordTest, DisablingNeedsThePasswordAndEndsTheLogins) {
  const uint32_t index = Add(Account("ANN", "PW"));
  USER_ACCOUNT fixed = Account("FIXED", "PW");
  fixed.UA_xprivilege = kPrivilegeFixedPassword;
  Add(fixed);
  EXPECT_EQ(SecDisableAccount("ANN", Encoded("WRONG")), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(SecDisableAccount("FIXED", Encoded("PW")), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(SecDisableAccount("NOBODY", Encoded("PW")), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(Stored(index).UA_concurrent, 3);
  const uint32_t connection = Connect("M1");
  ASSERT_EQ(Login(connection, "ANN", "PW"), NO_ERROR);
  Logout(connection);

  ASSERT_EQ(SecDisableAccount("ANN", Encoded("PW")), NO_ERROR);
  EXPECT_EQ(Stored(index).UA_concurrent, 0);
  EXPECT_EQ(Login(connection, "ANN", "PW"), ERROR_OUT_OF_STRUCTURES);
  EXPECT_EQ(Login(connection, "FIXED", "PW"), NO_ERROR);
}

// ---------------------------------------------------------------------------------------------
// Accounts kept on another server

// What the account server answers, and what the module saw.
USER_ACCOUNT remote_account;
AliasRecord remote_alias;
uint32_t remote_failure = 0;
int remote_calls = 0;

// The stamps of the last login that the account servers were sent: the server's number and
// the name.
std::vector<std::pair<uint32_t, std::string>> remote_stamps;

uint32_t AnswerAsAccountServer(RmtSvrRequest* request) {
  if (request->request == 17) {
    remote_stamps.emplace_back(request->server, request->account);
    return 0;
  }
  ++remote_calls;
  if (request->request != 5 || request->reply == nullptr || request->minutes == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (remote_failure != 0) return remote_failure;
  request->server = 2;  // the second of the list answered
  auto* reply = static_cast<uint8_t*>(request->reply);
  std::memcpy(reply, &remote_account, sizeof remote_account);
  std::memcpy(reply + sizeof remote_account, &remote_alias, sizeof remote_alias);
  EncodedPassword given;
  std::memcpy(given.bytes.data(), request->password, given.bytes.size());
  return SecValidateRemoteLogin(remote_account, given, request->minutes, request->connection);
}

class RemoteLoginTest : public SecurityRig {
 protected:
  void SetUp() override {
    SecurityRig::SetUp();
    remote_account = Account("FAR", "PW", 1);
    remote_alias = {};
    ASSERT_EQ(remote_alias.Add("STAFF"), NO_ERROR);
    remote_failure = 0;
    remote_calls = 0;
    remote_stamps.clear();
    pKernInfo->dwRunFlags = run_flag::kAccountServerElsewhere;
    pKernInfo->pfnRmtSvrRequest = AnswerAsAccountServer;
  }
};

TEST_F(RemoteLoginTest, TheAccountServersRecordMakesTheToken) {
  Share("STAFFDIR", AclEntries{{{"STAFF", true, kRightRead}}, 0});
  pKernInfo->dwOptions = kSecurityOn | option::kGroupAcls;
  const uint32_t connection = Connect("M1");
  EXPECT_EQ(Login(connection, "FAR", "WRONG"), ERROR_INVALID_PASSWORD);
  EXPECT_TRUE(remote_stamps.empty());
  ASSERT_EQ(Login(connection, "FAR", "PW"), NO_ERROR);
  EXPECT_EQ(UserOf(connection), "FAR");
  // The server that answered stamps the login, on which the password's expiry depends.
  EXPECT_THAT(remote_stamps, ElementsAre(std::pair<uint32_t, std::string>(2, "FAR")));
  EXPECT_EQ(SecLoginAccount(&Body(connection)), "FAR");
  EXPECT_EQ(Granted("STAFFDIR", connection), uint32_t{kRightRead});
  // The limit holds across servers' records too.
  const uint32_t second = Connect("M2");
  EXPECT_EQ(Login(second, "FAR", "PW"), ERROR_OUT_OF_STRUCTURES);

  // A wildcard record logs the user in under the given name; a record for another name does
  // not log anybody in.
  remote_account = Account("VISIT*", "PW", 5);
  ASSERT_EQ(Login(second, "VISITOR", "PW"), NO_ERROR);
  EXPECT_EQ(UserOf(second), "VISITOR");
  const uint32_t third = Connect("M3");
  EXPECT_EQ(Login(third, "SOMEBODY", "PW"), ERROR_INVALID_PASSWORD);

  remote_failure = 53;
  EXPECT_EQ(Login(third, "FAR", "PW"), Status{53});
  pKernInfo->pfnRmtSvrRequest = nullptr;
  EXPECT_EQ(Login(third, "FAR", "PW"), ERROR_FEATURE_OFF);
}

TEST_F(RemoteLoginTest, AnAccountServerTriesItsOwnAccountsFirst) {
  Add(Account("NEAR", "PW"));
  pKernInfo->dwRunFlags = run_flag::kAccountServerElsewhere | run_flag::kIsAccountServer;
  const uint32_t connection = Connect("M1");
  ASSERT_EQ(Login(connection, "NEAR", "PW"), NO_ERROR);
  EXPECT_EQ(remote_calls, 0);
  ASSERT_EQ(Login(connection, "FAR", "PW"), NO_ERROR);
  EXPECT_EQ(remote_calls, 1);
  // Without the account server's role every login goes there.
  pKernInfo->dwRunFlags = run_flag::kAccountServerElsewhere;
  EXPECT_EQ(Login(connection, "NEAR", "PW"), ERROR_INVALID_PASSWORD);
  EXPECT_EQ(remote_calls, 2);
}

}  // namespace
}  // namespace qm::core::testing
