// The network calls behind NET's server list, logins and accounts, made in a DOS session of a
// workstation whose CONFIG.SYS loads the bridge: through it, the link driver and the
// redirector to a real SERVER.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "dos/net/servers/calls.h"
#include "dos/net/servers/list.h"
#include "platform/dos/session.h"
#include "platform/os2/machine.h"
#include "tests/system/network_rig.h"

namespace qm::net {
namespace {

std::unique_ptr<test::Network> network;
std::string failure;

// A logout goes to the workstation daemon, which the link driver reaches only while it waits
// for a request (90 otherwise): on a loaded machine it may still be busy with the last one.
DosError LoggedOut(Dos& dos, std::string_view server_path) {
  DosError error = kNoDosError;
  for (int i = 0; i < 100; ++i) {
    error = Logout(dos, server_path);
    if (error != 90) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return error;
}

class ServerCalls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    network = std::make_unique<test::Network>(test::Network::Options{.workstations = 1});
    failure = network->failure();
    if (!failure.empty()) return;
    test::TestMachine& workstation = network->workstation(0);
    workstation.Down();
    workstation.AddConfigLines("DEVICE=VDMRDIR.SYS\nRUN=QMDAEMON\n");
    const test::Outcome up = workstation.Up();
    if (up.exit_code != 0) {
      failure = up.output + workstation.Log();
      return;
    }
    ::setenv("QMESH_MACHINE", workstation.directory().c_str(), 1);
    os2::SetMachineDirectory(workstation.directory());
  }
  static void TearDownTestSuite() { network.reset(); }

  void SetUp() override {
    ASSERT_EQ(failure, "") << "the network did not start";
    Result<std::unique_ptr<dos::Session>> session = dos::Session::Create();
    ASSERT_TRUE(session.ok()) << session.status();
    session_ = std::move(*session);
    dos_ = std::make_unique<Dos>(*session_);
  }
  void TearDown() override {
    // Every test starts from a workstation logged into nothing, without defaults.
    if (dos_) {
      static_cast<void>(LoggedOut(*dos_, "\\\\SRV"));
      static_cast<void>(SetDefaultLogin(*dos_, "", ""));
    }
  }

  // The list's lines, each with its adapter digit.
  std::vector<std::string> Lines() {
    ServerList list(*dos_);
    EXPECT_TRUE(list.ok());
    list.Read(nullptr);
    std::vector<std::string> lines;
    for (size_t i = 0; i < list.size(); ++i) lines.push_back(list.text(i));
    return lines;
  }

  std::unique_ptr<dos::Session> session_;
  std::unique_ptr<Dos> dos_;
};

TEST_F(ServerCalls, ListShowsTheServerLoggedInThenAvailable) {
  // Our server does not announce itself: the workstation knows it once it has spoken to it.
  // Without defaults the server wants a name: one of the answers that make NET ask for it.
  const DosError anonymous = Login(*dos_, "\\\\SRV", "", 0xFF);
  EXPECT_TRUE(anonymous == 74 || anonymous == 75 || anonymous == 76 || anonymous == 84 ||
              anonymous == 86)
      << anonymous;
  EXPECT_EQ(Login(*dos_, "\\\\SRV\\ADMIN", "wrong", 0xFF) != kNoDosError, true);
  ASSERT_EQ(Login(*dos_, "\\\\SRV\\ADMIN", network->password(), 0xFF), kNoDosError);
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "\\\\SRV");
  const std::optional<ListedName> login = LoginEntry(*dos_, 0);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->name, "SRV");
  EXPECT_EQ(LoginUserName(*dos_, 0), "ADMIN");
  EXPECT_EQ(LoggedOut(*dos_, "\\\\SRV"), kNoDosError);
  EXPECT_EQ(Lines(), std::vector<std::string>{"(SRV)"});
  EXPECT_NE(LoggedOut(*dos_, "\\\\SRV"), kNoDosError);
}

TEST_F(ServerCalls, DefaultLoginNamesTheUserAndIsClearedByAnEmptyName) {
  ASSERT_EQ(SetDefaultLogin(*dos_, "ADMIN", network->password()), kNoDosError);
  EXPECT_EQ(DefaultUserName(*dos_).value, "ADMIN");
  EXPECT_EQ(Login(*dos_, "\\\\SRV", "", 0xFF), kNoDosError);
  EXPECT_EQ(LoggedOut(*dos_, "\\\\SRV"), kNoDosError);
  ASSERT_EQ(SetDefaultLogin(*dos_, "", ""), kNoDosError);
  EXPECT_EQ(DefaultUserName(*dos_).value, "");
  EXPECT_NE(Login(*dos_, "\\\\SRV", "", 0xFF), kNoDosError);
  // No password stays behind in the session's memory.
  const std::optional<MutableBytes> scratch = dos_->At(dos_->scratch().at, 0x200);
  ASSERT_TRUE(scratch);
  EXPECT_EQ(AsText(*scratch).find(network->password()), std::string_view::npos);
}

TEST_F(ServerCalls, AccountTimeAndPasswordChange) {
  ASSERT_EQ(Login(*dos_, "\\\\SRV\\ADMIN", network->password(), 0xFF), kNoDosError);
  const DosResult<TIME_BLOCK> time = ServerTime(*dos_, "\\\\SRV");
  ASSERT_TRUE(time.ok()) << time.error;
  EXPECT_GE(uint16_t{time.value.TB_year}, 2024);
  EXPECT_GE(time.value.TB_month, 1);
  EXPECT_LE(time.value.TB_month, 12);

  OwnedBlock block(*dos_, sizeof(USER_ACCOUNT));
  ASSERT_TRUE(block.ok());
  ASSERT_EQ(GetAccount(*dos_, "\\\\SRV", block.block().at), kNoDosError);
  const std::optional<MutableBytes> bytes = dos_->At(block.block().at, sizeof(USER_ACCOUNT));
  ASSERT_TRUE(bytes);
  const auto account = ByteReader(*bytes).Read<USER_ACCOUNT>();
  EXPECT_EQ(account.UA_name.trimmed(), "ADMIN");
  EXPECT_NE(account.UA_privilege & kPrivilegeA, 0);

  EXPECT_NE(ChangePassword(*dos_, "\\\\SRV", "WRONG", "NEWPASS"), kNoDosError);
  ASSERT_EQ(ChangePassword(*dos_, "\\\\SRV", network->password(), "NEWPASS"), kNoDosError);
  EXPECT_EQ(LoggedOut(*dos_, "\\\\SRV"), kNoDosError);
  EXPECT_NE(Login(*dos_, "\\\\SRV\\ADMIN", network->password(), 0xFF), kNoDosError);
  ASSERT_EQ(Login(*dos_, "\\\\SRV\\ADMIN", "NEWPASS", 0xFF), kNoDosError);
  EXPECT_EQ(ChangePassword(*dos_, "\\\\SRV", "NEWPASS", network->password()), kNoDosError);
}

}  // namespace
}  // namespace qm::net
