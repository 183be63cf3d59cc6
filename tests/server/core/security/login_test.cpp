#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "formats/control_dir.h"
#include "platform/os2/clock.h"
#include "platform/os2/profile.h"
#include "tests/server/core/security/security_rig.h"

namespace qm::core::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

AccountDate DaysFromToday(int32_t days) {
  return AddDays(DbaseToday(), static_cast<uint32_t>(days));
}

using LoginTest = SecurityRig;

TEST_F(LoginTest, EachRefusalHasItsCodeAndItsControlPasses) {
  struct Case {
    const char* what;
    void (*spoil)(USER_ACCOUNT&);
    const char* password;
    Status refused;
  };
  const Case cases[] = {
      {"wrong password", nullptr, "WRONG", ERROR_INVALID_PASSWORD},
      {"disabled", [](USER_ACCOUNT& a) { a.UA_concurrent = 0; }, "PW", ERROR_OUT_OF_STRUCTURES},
      {"account expired yesterday",
       [](USER_ACCOUNT& a) { a.UA_account_expiration = DaysFromToday(-1); }, "PW",
       ERROR_ACCOUNT_EXPIRED},
      {"password expired before the last login",
       [](USER_ACCOUNT& a) {
         a.UA_password_expiration = DaysFromToday(-2);
         a.UA_last_login_time = DaysFromToday(-1);
       },
       "PW", ERROR_PASSWORD_EXPIRED},
      {"every half-hour forbidden", [](USER_ACCOUNT& a) { a.UA_allowed_times.fill(0xFF); }, "PW",
       ERROR_OUTSIDE_LOGON_HOURS},
  };
  Add(Account("CONTROL", "PW"));
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "REFUSED" + std::to_string(++number);
    USER_ACCOUNT refused = Account(name, "PW");
    if (c.spoil != nullptr) c.spoil(refused);
    const uint32_t index = Add(refused);
    const uint32_t connection = Connect("MACHINE");
    EXPECT_EQ(Login(connection, name, c.password), c.refused);
    EXPECT_EQ(UserOf(connection), "");
    EXPECT_EQ(pKernInfo->dwCurrNumLogins, 0u);
    EXPECT_THAT(TakeReports(), IsEmpty());
    // A refused login leaves the account as it was.
    EXPECT_EQ(Stored(index).UA_last_login_time, refused.UA_last_login_time);
    EXPECT_EQ(Login(connection, "CONTROL", "PW"), NO_ERROR);
    EXPECT_EQ(UserOf(connection), "CONTROL");
    EXPECT_EQ(pKernInfo->dwCurrNumLogins, 1u);
    Logout(connection);
    ASSERT_EQ(ObjCloseObject(connection), NO_ERROR);
    TakeReports();
  }
}

TEST_F(LoginTest, UnknownAccountsAndTheServersLimit) {
  Add(Account("ANN", "PW"));
  Add(Account("BOB", "PW"));
  const uint32_t first = Connect("M1");
  EXPECT_EQ(Login(first, "NOBODY", "PW"), ERROR_INVALID_PASSWORD);
  EXPECT_EQ(Login(first, "ann", "PW"), ERROR_INVALID_PASSWORD);  // names keep their case

  pKernInfo->dwMaxLogins = 1;
  EXPECT_EQ(Login(first, "ANN", "PW"), NO_ERROR);
  const uint32_t second = Connect("M2");
  EXPECT_EQ(Login(second, "BOB", "PW"), ERROR_TOO_MANY_LOGINS);
  EXPECT_EQ(UserOf(second), "");
  Logout(first);
  EXPECT_EQ(Login(second, "BOB", "PW"), NO_ERROR);
  EXPECT_EQ(pKernInfo->dwCurrNumLogins, 1u);
}

TEST_F(LoginTest, ALoginStampsTodaySoAnExpiredPasswordPassesOnce) {
  USER_ACCOUNT account = Account("ANN", "PW");
  account.UA_password_expiration = DaysFromToday(-1);
  account.UA_last_login_time = DaysFromToday(-3);
  account.UA_account_expiration = DbaseToday();  // expires after today
  account.UA_description.Assign("kept");
  const uint32_t index = Add(account);
  const uint32_t connection = Connect("M1");
  ASSERT_EQ(Login(connection, "ANN", "PW"), NO_ERROR);
  const USER_ACCOUNT stamped = Stored(index);
  EXPECT_EQ(stamped.UA_last_login_time, DbaseToday());
  EXPECT_EQ(stamped.UA_description.view(), "kept");
  Logout(connection);
  EXPECT_EQ(Login(connection, "ANN", "PW"), ERROR_PASSWORD_EXPIRED);
}

TEST_F(LoginTest, ALoginLastsUntilTheNextForbiddenHalfHour) {
  const uint32_t connection = Connect("M1");
  // Forbids the half-hour after the present one; tried again should the clock pass into it.
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 3);
    const os2::DateTime before = os2::DosGetDateTime();
    const unsigned half_hour = before.weekday * 48 + before.hours * 2 + before.minutes / 30;
    const unsigned next = (half_hour + 1) % (7 * 48);
    USER_ACCOUNT account = Account("TIMED" + std::to_string(attempt), "PW");
    account.UA_allowed_times[next / 8] |= static_cast<uint8_t>(0x80 >> (next % 8));
    Add(account);
    uint32_t minutes = 0;
    const Status status = Login(connection, "TIMED" + std::to_string(attempt), "PW", &minutes);
    const os2::DateTime after = os2::DosGetDateTime();
    if (after.minutes / 30 != before.minutes / 30 || after.hours != before.hours) continue;
    ASSERT_EQ(status, NO_ERROR);
    EXPECT_EQ(minutes, 30u - after.minutes % 30);
    break;
  }
}

TEST_F(LoginTest, WildcardAccountsCountEveryNameThatTheyMatch) {
  Add(Account("GUEST*", "PW", 2));
  Add(Account("OTHER", "PW", 1));
  const uint32_t one = Connect("M1");
  const uint32_t two = Connect("M2");
  const uint32_t three = Connect("M3");
  EXPECT_EQ(Login(one, "GUEST1", "PW"), NO_ERROR);
  EXPECT_EQ(Login(two, "GUESTBOOK", "PW"), NO_ERROR);
  EXPECT_EQ(Login(three, "GUEST3", "PW"), ERROR_OUT_OF_STRUCTURES);
  EXPECT_EQ(UserOf(two), "GUESTBOOK");  // the name that the user gave
  EXPECT_EQ(SecLoginAccount(&Body(two)), "GUEST*");
  // Another account does not count against this one, nor a login again on the same connection.
  EXPECT_EQ(Login(three, "OTHER", "PW"), NO_ERROR);
  EXPECT_EQ(Login(one, "GUEST1", "PW"), NO_ERROR);
  Logout(one);
  Logout(three);
  EXPECT_EQ(Login(three, "GUEST3", "PW"), NO_ERROR);
}

TEST_F(LoginTest, AnotherUserOnALoggedInConnectionLogsThePreviousOneOut) {
  USER_ACCOUNT ann = Account("ANN", "PW");
  ann.UA_privilege = kPrivilegeS;
  Add(ann);
  USER_ACCOUNT bob = Account("BOB", "PW");
  bob.UA_privilege = kPrivilegeQ;
  bob.UA_xprivilege = kPrivilegeN;
  Add(bob);
  const uint32_t connection = Connect("M1");
  uint32_t privileges = 0;
  ASSERT_EQ(Login(connection, "ANN", "PW", nullptr, &privileges), NO_ERROR);
  EXPECT_EQ(privileges, kPrivilegeS);
  EXPECT_THAT(TakeReports(),
              ElementsAre(Report{true, kAuditLogin, connection, kPrivilegeS, "ANN", 0},
                          Report{false, kNotifyLogin, connection, kPrivilegeS, "ANN", 0}));
  const TokenRef first = ObjGetAccessToken(&Body(connection));

  // The same user again: nothing changes and nothing is reported.
  ASSERT_EQ(Login(connection, "ANN", "PW"), NO_ERROR);
  EXPECT_EQ(ObjGetAccessToken(&Body(connection)), first);
  EXPECT_THAT(TakeReports(), IsEmpty());

  const uint32_t bob_word = kPrivilegeQ | (uint32_t{kPrivilegeN} << 8);
  ASSERT_EQ(Login(connection, "BOB", "PW", nullptr, &privileges), NO_ERROR);
  EXPECT_EQ(privileges, bob_word);
  EXPECT_EQ(pKernInfo->dwCurrNumLogins, 1u);
  EXPECT_EQ(Body(connection).logoutReason, kLogoutOtherUser);
  EXPECT_THAT(TakeReports(),
              ElementsAre(Report{true, kAuditLogout, 0, 0, "ANN", kLogoutOtherUser},
                          Report{false, kNotifyLogout, 0, 0, "ANN", kLogoutOtherUser},
                          Report{true, kAuditLogin, connection, bob_word, "BOB", 0},
                          Report{false, kNotifyLogin, connection, bob_word, "BOB", 0}));
  // Whoever held the former token still holds it, unchanged.
  EXPECT_EQ(SecUserName(*first), "ANN");
  EXPECT_EQ(SecGetPrivileges(*first), kPrivilegeS);
}

TEST_F(LoginTest, WithLoginSecurityOffEverybodyGetsTheDefaultAccount) {
  SetOptions(option::kResourceAcls | option::kAuditing);
  const uint32_t connection = Connect("M1");
  uint32_t privileges = 0;
  ASSERT_EQ(Login(connection, "ANYONE", "ANYTHING", nullptr, &privileges), NO_ERROR);
  EXPECT_EQ(UserOf(connection), "ANYONE");
  EXPECT_EQ(privileges, (kPrivilegeM | kPrivilegeU | (uint32_t{kPrivilegeFixedPassword} << 8)));
  EXPECT_EQ(SecChangePassword("ANYONE", Encoded("ANYTHING"), Encoded("NEW")),
            ERROR_NETWORK_ACCESS_DENIED);
}

TEST_F(LoginTest, GroupsComeFromTheAliasesAndAMissingFileMeansNone) {
  Add(Account("ANN", "PW"), {"STAFF", "SALES"});
  const uint32_t connection = Connect("M1");
  ASSERT_EQ(Login(connection, "ANN", "PW"), NO_ERROR);
  const uint32_t staff_only =
      Share("STAFFDIR", AclEntries{{{"STAFF", true, kRightRead | kRightLookUp}}, 0});
  pKernInfo->dwOptions = kSecurityOn | option::kGroupAcls;
  EXPECT_EQ(Granted("STAFFDIR", connection), uint32_t{kRightRead | kRightLookUp});
  ASSERT_EQ(ObjCloseObject(staff_only), NO_ERROR);

  Logout(connection);
  std::filesystem::remove(Host("QUILLMES.NET/SYSTEM.NET/ALIASES"));
  ASSERT_EQ(Login(connection, "ANN", "PW"), NO_ERROR);
  Share("STAFFDIR2", AclEntries{{{"STAFF", true, kRightRead}}, kRightLookUp});
  EXPECT_EQ(Granted("STAFFDIR2", connection), uint32_t{kRightLookUp});
}

TEST_F(LoginTest, TheProfilesAnyPasswordValueOpensTheAccountsThatStoreIt) {
  USER_ACCOUNT open = Account("OPEN", "");
  const EncodedPassword any = Encoded("MASTER");
  std::copy(any.bytes.begin(), any.bytes.end(), open.UA_internal.begin());
  Add(open);
  Add(Account("SHUT", "PW"));
  const uint32_t connection = Connect("M1");
  // Without the setting the value is a password like any other.
  EXPECT_EQ(Login(connection, "OPEN", "GUESS"), ERROR_INVALID_PASSWORD);
  EXPECT_EQ(Login(connection, "OPEN", "MASTER"), NO_ERROR);
  Logout(connection);
  ASSERT_EQ(
      os2::PrfWriteProfileData(os2::kUserProfile, kPasswordApplication, kAnyPasswordKey, any.bytes),
      NO_ERROR);
  EXPECT_EQ(Login(connection, "OPEN", "GUESS"), NO_ERROR);
  EXPECT_EQ(Login(connection, "SHUT", "MASTER"), ERROR_INVALID_PASSWORD);
  // Nobody can make an account accept any password.
  Add(Account("CAROL", "PW"));
  EXPECT_EQ(SecChangePassword("CAROL", Encoded("PW"), any), ERROR_NETWORK_ACCESS_DENIED);
}

// A login's count of the account's other logins and the making of its token are one step: of
// many logins at once into an account with a limit, exactly that many pass.
TEST_F(LoginTest, LoginsAtOnceNeverPassTheAccountsLimit) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 20;
  for (const uint8_t limit : {uint8_t{1}, uint8_t{3}}) {
    const std::string account = "SHARED" + std::to_string(limit);
    Add(Account(account, "PW", limit));
    std::vector<uint32_t> connections;
    for (int i = 0; i < kThreads; ++i) {
      connections.push_back(Connect("M" + std::to_string(i)));
      ASSERT_EQ(ObjChangeObjectName(connections.back(), account), NO_ERROR);
    }
    for (int round = 0; round < kRounds; ++round) {
      std::atomic<int> passed{0};
      std::atomic<int> ready{0};
      std::vector<std::thread> threads;
      for (const uint32_t connection : connections) {
        threads.emplace_back([&, connection] {
          ++ready;
          while (ready < kThreads) std::this_thread::yield();
          uint32_t minutes = 0;
          uint32_t privileges = 0;
          const Status status = ObjLoginObject(connection, Encoded("PW"), &minutes, &privileges);
          if (status == NO_ERROR) {
            ++passed;
          } else {
            EXPECT_EQ(status, ERROR_OUT_OF_STRUCTURES);
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
      ASSERT_EQ(passed, limit) << "round " << round;
      EXPECT_EQ(pKernInfo->dwCurrNumLogins, limit);
      for (const uint32_t connection : connections) {
        if (ObjCheckLoggedIn(&Body(connection))) Logout(connection);
      }
    }
    for (const uint32_t connection : connections) ASSERT_EQ(ObjCloseObject(connection), NO_ERROR);
  }
}

// Connections that come, log in, change users, use a resource and go, all at once.
TEST_F(LoginTest, ManyConnectionsLogInUseAndLeaveAtOnce) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 40;
  Add(Account("USER*", "PW", kThreads));
  Add(Account("OTHER*", "PW", kThreads));
  Share("DATA", AclEntries{{{"USER", false, kRightRead}}, kRightLookUp});
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const uint32_t connection = Connect("M" + std::to_string(t));
        if (Login(connection, "USER" + std::to_string(t), "PW") != NO_ERROR ||
            Granted("DATA", connection) != kRightRead ||
            Login(connection, "OTHER" + std::to_string(t), "PW") != NO_ERROR ||
            Granted("DATA", connection) != kRightLookUp) {
          ++failures;
        }
        if (round % 2 == 0) Logout(connection);
        EXPECT_EQ(ObjCloseObject(connection), NO_ERROR);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(pKernInfo->dwCurrNumLogins, 0u);
  const std::vector<Report> seen = TakeReports();
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                          [](const Report& r) { return r.audit && r.type == kAuditLogin; }),
            2 * kThreads * kRounds);
}

}  // namespace
}  // namespace qm::core::testing
