#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/core/admin/admin_fixture.h"

namespace qm::core::testing {
namespace {

using ::testing::ElementsAre;

using ConnectionsTest = AdminTest;

TEST_F(ConnectionsTest, LoginLogoutAndLoginAgainCountOneZeroOne) {
  const uint32_t connection = OpenConnection("WS1");
  EXPECT_EQ(NameOf(connection), "WS1");
  ASSERT_EQ(Login(connection, "ADMIN", "SECRET"), NO_ERROR);
  EXPECT_EQ(Logins(), 1u);
  EXPECT_EQ(NameOf(connection), "ADMIN");
  ASSERT_EQ(Logout(connection), NO_ERROR);
  EXPECT_EQ(Logins(), 0u);
  ASSERT_EQ(Login(connection, "ADMIN", "SECRET"), NO_ERROR);
  EXPECT_EQ(Logins(), 1u);

  // The logout was reported with the user, and the protocol module asked to end the session.
  const auto audits = Recorder::Get().Of(Forwarded::kAudit, kAuditLogout);
  ASSERT_EQ(audits.size(), 1u);
  EXPECT_EQ(audits[0].user, "ADMIN");
  EXPECT_EQ(Recorder::Get().Of(Forwarded::kNotify, kNotifyLogout).size(), 1u);
  EXPECT_EQ(Recorder::Get().Of(Forwarded::kSnb, kSnbEndSession).size(), 1u);

  // A logout without a login counts nothing down.
  const uint32_t idle = OpenConnection("WS2");
  EXPECT_EQ(Logout(idle), NO_ERROR);
  EXPECT_EQ(Logins(), 1u);

  // Closing the logged-in connection reports its logout and counts it down, once.
  Recorder::Get().Take();
  ASSERT_EQ(Close(connection), NO_ERROR);
  EXPECT_EQ(Logins(), 0u);
  EXPECT_EQ(Recorder::Get().Of(Forwarded::kAudit, kAuditLogout).size(), 1u);
  EXPECT_EQ(Close(connection), ERROR_INVALID_HANDLE);
  EXPECT_EQ(Logins(), 0u);
}

TEST_F(ConnectionsTest, AFailedLoginKeepsTheNameAndTheLoginThatWereThere) {
  const uint32_t connection = OpenConnection("WS1");
  EXPECT_EQ(Login(connection, "ADMIN", "WRONG"), ERROR_INVALID_PASSWORD);
  EXPECT_EQ(NameOf(connection), "WS1");
  EXPECT_EQ(Logins(), 0u);

  ASSERT_EQ(Login(connection, "ADMIN", "SECRET"), NO_ERROR);
  EXPECT_EQ(Login(connection, "PLAIN", "WRONG"), ERROR_INVALID_PASSWORD);
  EXPECT_EQ(NameOf(connection), "ADMIN");
  EXPECT_EQ(ObjPrivilegeCheck(connection, kPrivS), NO_ERROR);
  EXPECT_EQ(Logins(), 1u);
  // Without the flag the protocol module keeps the session.
  EXPECT_TRUE(Recorder::Get().Of(Forwarded::kSnb, kSnbEndSession).empty());
  EXPECT_EQ(Login(connection, "PLAIN", "WRONG", sxb_flag::kCloseOnFailedLogin),
            ERROR_INVALID_PASSWORD);
  EXPECT_EQ(Recorder::Get().Of(Forwarded::kSnb, kSnbEndSession).size(), 1u);
}

TEST_F(ConnectionsTest, LoginsDisabledRefuseAndEndTheSessionWhenAsked) {
  const uint32_t admin = LoggedIn("WS1", "ADMIN", "SECRET");
  SXB disable = Request(kAdminServerState, admin);
  disable.admin.stateMask = kStateLoginsDisabled;
  disable.admin.stateBits = kStateLoginsDisabled;
  ASSERT_EQ(Run(disable), NO_ERROR);
  const uint32_t connection = OpenConnection("WS2");
  Recorder::Get().Take();
  EXPECT_EQ(Login(connection, "PLAIN", "PLAIN", sxb_flag::kCloseOnFailedLogin),
            ERROR_LOGINS_DISABLED);
  EXPECT_EQ(Recorder::Get().Of(Forwarded::kSnb, kSnbEndSession).size(), 1u);
  EXPECT_EQ(Logins(), 1u);
}

TEST_F(ConnectionsTest, AClearPasswordIsEncodedFirst) {
  const uint32_t connection = OpenConnection("WS1");
  std::array<char, 16> clear{};
  std::memcpy(clear.data(), "SECRET", 6);
  SXB sxb = Request(kAdminLogin, connection);
  sxb.admin.name = "ADMIN";
  sxb.admin.password = clear.data();
  EXPECT_EQ(Run(sxb), ERROR_INVALID_PASSWORD);  // taken as the stored form
  sxb.dwFlags |= sxb_flag::kClearPassword;
  EXPECT_EQ(Run(sxb), NO_ERROR);
}

// A file of the tests' own, owned by a connection, that notes what it sees of its connection
// when it is closed.
struct SeenAtClose {
  std::string owner;
  bool loggedIn = false;
};
std::vector<SeenAtClose> seen;
uint32_t owner_of_files = 0;

void NoteClose(void*) {
  std::string name;
  Ignore(ObjGetObjectName(&name, owner_of_files));
  seen.push_back({name, ObjGetPrivileges(owner_of_files) != 0});
}
void DestroyFile(void* body) { static_cast<FileBody*>(body)->~FileBody(); }
const ObjectType kTestFileType = {
    object_flag::kTemporary, kObjectFile, sizeof(FileBody), nullptr, NoteClose, DestroyFile};
const ObjectType kTestSpoolType = {
    object_flag::kTemporary, kObjectSpool, 16, nullptr, NoteClose, nullptr};

uint32_t OwnedFile(uint32_t connection, uint32_t process) {
  uint32_t handle = 0;
  EXPECT_EQ(ObjCreateObject(&handle, std::nullopt, kTestFileType, connection), NO_ERROR);
  void* body = nullptr;
  EXPECT_EQ(ObjReferenceObjectByHandle(&body, handle, 0, kObjectFile), NO_ERROR);
  new (body) FileBody;
  static_cast<FileBody*>(body)->processId = process;
  ObjDereferenceObject(body);
  return handle;
}

TEST_F(ConnectionsTest, ClosingAConnectionClosesItsFilesFirstWhileItIsStillNamed) {
  const uint32_t connection = LoggedIn("WS1", "ADMIN", "SECRET");
  owner_of_files = connection;
  seen.clear();
  const uint32_t file = OwnedFile(connection, 7);
  ASSERT_EQ(Close(connection), NO_ERROR);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].owner, "ADMIN");
  EXPECT_TRUE(seen[0].loggedIn);
  EXPECT_EQ(ObjGetHandleAttributes(file, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(Logins(), 0u);
}

TEST_F(ConnectionsTest, ClosingAProcessFilesClosesItsFilesAndThePrintJobs) {
  const uint32_t connection = OpenConnection("WS1");
  const uint32_t other = OpenConnection("WS2");
  owner_of_files = connection;
  seen.clear();
  const uint32_t mine1 = OwnedFile(connection, 7);
  const uint32_t mine2 = OwnedFile(connection, 0x10007);  // 16 bits of a process id count
  const uint32_t other_process = OwnedFile(connection, 8);
  const uint32_t other_connection = OwnedFile(other, 7);
  uint32_t job = 0;
  ASSERT_EQ(ObjCreateObject(&job, std::nullopt, kTestSpoolType, connection), NO_ERROR);

  SXB sxb = Request(kAdminCloseProcessFiles, connection);
  sxb.dwProcessID = 7;
  ASSERT_EQ(Run(sxb), NO_ERROR);
  EXPECT_EQ(sxb.admin.count, 3u);
  for (const uint32_t closed : {mine1, mine2, job}) {
    EXPECT_EQ(ObjGetHandleAttributes(closed, nullptr, nullptr), ERROR_INVALID_HANDLE);
  }
  for (const uint32_t open : {other_process, other_connection}) {
    EXPECT_EQ(ObjGetHandleAttributes(open, nullptr, nullptr), NO_ERROR);
  }
  SXB none = Request(kAdminCloseProcessFiles, 0);
  EXPECT_EQ(Run(none), ERROR_INVALID_HANDLE);
}

TEST_F(ConnectionsTest, NamesAreDataAndHandleZeroIsNoClient) {
  // A machine name that reads like a path is only a name.
  const uint32_t odd = OpenConnection("\\MODULES\\SNB_MOD");
  EXPECT_EQ(NameOf(odd), "\\MODULES\\SNB_MOD");
  EXPECT_EQ(Login(odd, "..\\..\\ADMIN", "SECRET"), ERROR_INVALID_PASSWORD);
  EXPECT_EQ(NameOf(odd), "\\MODULES\\SNB_MOD");
  EXPECT_EQ(ObjGetHandleAttributes(module_, nullptr, nullptr), NO_ERROR);
  std::string machine;
  EXPECT_EQ(AdminGetMachineName(&machine, odd), NO_ERROR);
  EXPECT_EQ(machine, "\\MODULES\\SNB_MO");  // the field keeps 15 characters and its NUL

  // Without a name the connection has none, and its machine is "Unknown".
  const uint32_t unnamed = OpenConnection(nullptr);
  EXPECT_EQ(NameOf(unnamed), "");
  EXPECT_EQ(AdminGetMachineName(&machine, unnamed), NO_ERROR);
  EXPECT_EQ(machine, "Unknown");

  // The handle 0 stands for the server itself, never for a client.
  EXPECT_EQ(Login(0, "ADMIN", "SECRET"), ERROR_INVALID_HANDLE);
  EXPECT_EQ(AdminUpdateRequests(0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(AdminGetMachineName(&machine, 0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(machine, "");
  std::string user;
  EXPECT_EQ(AdminGetUserName(&user, 0), ERROR_NETWORK_ACCESS_DENIED);
  // Nor may a module close what it did not open.
  const uint32_t other_module = OpenModule("NOTIFY");
  SXB foreign = Request(kAdminCloseConnection, odd);
  foreign.hModuleObj = other_module;
  EXPECT_EQ(Run(foreign), ERROR_INVALID_HANDLE);
  SXB not_a_connection = Request(kAdminCloseConnection, module_);
  EXPECT_EQ(Run(not_a_connection), ERROR_INVALID_HANDLE);
}

TEST_F(ConnectionsTest, TheUserNameComesFromTheLoginNeverFromTheMachine) {
  // A machine that calls itself like a user is nobody until it logs in.
  const uint32_t impostor = OpenConnection("ADMIN");
  std::string user;
  EXPECT_EQ(AdminGetUserName(&user, impostor), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(user, "");
  ASSERT_EQ(Login(impostor, "PLAIN", "PLAIN"), NO_ERROR);
  EXPECT_EQ(AdminGetUserName(&user, impostor), NO_ERROR);
  EXPECT_EQ(user, "PLAIN");
}

TEST_F(ConnectionsTest, ClosingTheModuleClosesItsConnectionsAndTheirLogins) {
  LoggedIn("WS1", "ADMIN", "SECRET");
  LoggedIn("WS2", "PLAIN", "PLAIN");
  EXPECT_EQ(Logins(), 2u);
  SXB sxb = Request(kAdminCloseModule);
  ASSERT_EQ(Run(sxb), NO_ERROR);
  EXPECT_EQ(Logins(), 0u);
  void* body = nullptr;
  uint32_t position = 0;
  EXPECT_EQ(ObjGetNextDirEntry(&body, "\\CONNECTIONS", 0, &position), ERROR_NO_MORE_FILES);
  EXPECT_EQ(Recorder::Get().Of(Forwarded::kAudit, kAuditLogout).size(), 2u);
}

TEST_F(ConnectionsTest, ConnectionsAreListedUntil18) {
  const uint32_t admin = LoggedIn("WS1", "ADMIN", "SECRET");
  OpenConnection("WS2", 9);
  ASSERT_EQ(AdminUpdateIOBytes(admin, 1000), NO_ERROR);
  std::vector<ConnectionRecord> records;
  for (uint32_t index = 0;; ++index) {
    ConnectionRecord record{};
    SXB sxb = Request(kAdminEnumConnections, admin);
    sxb.admin.index = index;
    sxb.admin.reply = &record;
    const Status status = Run(sxb);
    if (status == ERROR_NO_MORE_FILES) break;
    ASSERT_EQ(status, NO_ERROR);
    records.push_back(record);
  }
  ASSERT_EQ(records.size(), 2u);
  // Newest first.
  EXPECT_EQ(records[0].position, 1u);
  EXPECT_EQ(records[0].machineName.view(), "WS2");
  EXPECT_EQ(records[0].userName.view(), "WS2");
  EXPECT_EQ(records[0].firstSessionId, 9u);
  EXPECT_EQ(records[0].privileges, 0u);
  EXPECT_EQ(records[1].position, 2u);
  EXPECT_EQ(records[1].userName.view(), "ADMIN");
  EXPECT_EQ(records[1].privileges, kPrivS | kPrivU | 1);
  EXPECT_EQ(records[1].bytes, 1000u);
}

struct TerminateCase {
  const char* what;
  const char* user;
  const char* machine;
  uint32_t flags;
  std::vector<std::string> warned;  // machines, in the order walked (newest first)
};

TEST_F(ConnectionsTest, TerminateUsersByPatternSkippingTheCaller) {
  const uint32_t admin = LoggedIn("ADMINWS", "ADMIN", "SECRET");
  LoggedIn("WS1", "PLAIN", "PLAIN");
  OpenConnection("WS10");   // not logged in
  OpenConnection("PLAIN");  // named like a user, not logged in
  const TerminateCase cases[] = {
      {"one machine", "", "WS1", 0, {"WS1"}},
      {"machine prefix", "", "WS1", sxb_flag::kMachinePrefix, {"WS10", "WS1"}},
      {"one user", "PLAIN", "", 0, {"WS1"}},
      {"user prefix", "PL", "", sxb_flag::kUserPrefix, {"WS1"}},
      {"user prefix without the flag", "PL", "", 0, {}},
      {"both", "PLAIN", "WS1", sxb_flag::kMachinePrefix, {"WS1"}},
      {"the caller alone", "ADMIN", "", 0, {}},
      {"everybody", "", "", 0, {"PLAIN", "WS10", "WS1"}},
  };
  for (const TerminateCase& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder::Get().Take();
    SXB sxb = Request(kAdminTerminateUsers, admin);
    sxb.admin.name = c.user;
    sxb.admin.machinePattern = c.machine;
    sxb.dwFlags |= c.flags;
    sxb.admin.minutes = 0;
    ASSERT_EQ(Run(sxb), NO_ERROR);
    std::vector<std::string> warned;
    for (const Forwarded& call : Recorder::Get().Of(Forwarded::kNotify, kNotifyDisconnect)) {
      EXPECT_EQ(call.minutes, 0u);
      warned.push_back(call.machine);
    }
    EXPECT_EQ(warned, c.warned);
    // The request's own block is left as it came, for its reply.
    EXPECT_EQ(sxb.dwClass, kSxbAdmin);
    EXPECT_EQ(sxb.dwFunction, kAdminTerminateUsers);
  }
}

TEST_F(ConnectionsTest, StatisticsTellTheLoginsTheStateAndTheCallersExtendedPrivilege) {
  const uint32_t admin = LoggedIn("WS1", "ADMIN", "SECRET");
  ServerStatistics stats{};
  SXB sxb = Request(kAdminServerStats, admin);
  sxb.admin.reply = &stats;
  ASSERT_EQ(Run(sxb), NO_ERROR);
  EXPECT_EQ(stats.one, 1u);
  EXPECT_EQ(stats.currentLogins, 1u);
  EXPECT_EQ(stats.maxLogins, 20u);
  EXPECT_EQ(stats.extendedNetwork, 0u);
  EXPECT_EQ(stats.options, option::kLoginSecurity | option::kRemoteControl);
  EXPECT_EQ(stats.shutdownMinutesPlusOne, 1u);
  EXPECT_EQ(stats.startedYear, pKernInfo->dtStarted.year);
  EXPECT_GE(stats.startedYear, 2000u);
}

}  // namespace
}  // namespace qm::core::testing

namespace qm::core::testing {
namespace {

TEST_F(ConnectionsTest, ALogoutRacingTheCloseCountsTheLoginDownOnce) {
  WriteAccounts({Account("ADMIN", "SECRET", kPrivS, 255), Account("PLAIN", "PLAIN", 0, 255)});
  LoggedIn("WS0", "ADMIN", "SECRET");  // so that a second count down would show
  for (int round = 0; round < 50; ++round) {
    const uint32_t connection = LoggedIn("WS1", "PLAIN", "PLAIN");
    ASSERT_EQ(Logins(), 2u);
    std::thread logout([&] { Ignore(Logout(connection)); });
    std::thread close([&] { Ignore(Close(connection)); });
    logout.join();
    close.join();
    ASSERT_EQ(Logins(), 1u) << round;
  }
}

TEST_F(ConnectionsTest, ManyConnectionsLogInListAndCloseAtOnce) {
  WriteAccounts({Account("ADMIN", "SECRET", kPrivS, 255), Account("PLAIN", "PLAIN", 0, 255)});
  const uint32_t admin = LoggedIn("ADMINWS", "ADMIN", "SECRET");
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      const std::string machine = "WS" + std::to_string(t);
      for (int round = 0; round < 20; ++round) {
        const uint32_t connection = OpenConnection(machine.c_str());
        EXPECT_EQ(Login(connection, "PLAIN", "PLAIN"), NO_ERROR);
        ConnectionRecord record{};
        SXB list = Request(kAdminEnumConnections, connection);
        list.admin.reply = &record;
        EXPECT_EQ(Run(list), NO_ERROR);
        SXB warn = Request(kAdminTerminateUsers, admin);
        warn.admin.machinePattern = machine.c_str();
        warn.admin.minutes = 3;
        EXPECT_EQ(Run(warn), NO_ERROR);
        if (round % 2 == 0) {
          EXPECT_EQ(Logout(connection), NO_ERROR);
        }
        EXPECT_EQ(Close(connection), NO_ERROR);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Logins(), 1u);
}

}  // namespace
}  // namespace qm::core::testing
