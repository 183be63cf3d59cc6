// The network calls behind NET's server list, logins and accounts, made in a DOS session of a
// workstation whose CONFIG.SYS loads the bridge: through it, the link driver and the
// redirector to a real SERVER.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "dos/net/servers/calls.h"
#include "dos/net/servers/list.h"
#include "platform/dos/session.h"
#include "tests/support/net_network.h"

namespace qm::net {
namespace {

[[maybe_unused]] const test::NetNetwork* const kNetwork = test::NetNetwork::Register({});

// Every test starts from a workstation logged into nothing, without defaults.
class ServerCalls : public test::NetNetworkTest {
 protected:
  ServerCalls() : NetNetworkTest({.net = false}) {}

  // The list's lines, each with its adapter digit.
  std::vector<std::string> Lines() {
    ServerList list(dos());
    EXPECT_TRUE(list.ok());
    list.Read(nullptr);
    std::vector<std::string> lines;
    for (size_t i = 0; i < list.size(); ++i) lines.push_back(list.text(i));
    return lines;
  }
};

TEST_F(ServerCalls, ListShowsTheServerLoggedInThenAvailable) {
  // Our server does not announce itself: the workstation knows it once it has spoken to it.
  // Without defaults the server wants a name: one of the answers that make NET ask for it.
  const DosError anonymous = Login(dos(), "\\\\SRV", "", 0xFF);
  EXPECT_TRUE(anonymous == 74 || anonymous == 75 || anonymous == 76 || anonymous == 84 ||
              anonymous == 86)
      << anonymous;
  EXPECT_EQ(Login(dos(), "\\\\SRV\\ADMIN", "wrong", 0xFF) != kNoDosError, true);
  ASSERT_EQ(Login(dos(), "\\\\SRV\\ADMIN", network().password(), 0xFF), kNoDosError);
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "\\\\SRV");
  const std::optional<ListedName> login = LoginEntry(dos(), 0);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->name, "SRV");
  EXPECT_EQ(LoginUserName(dos(), 0), "ADMIN");
  EXPECT_EQ(test::LogOut(dos()), kNoDosError);
  EXPECT_EQ(Lines(), std::vector<std::string>{"(SRV)"});
  EXPECT_NE(test::LogOut(dos()), kNoDosError);
}

TEST_F(ServerCalls, DefaultLoginNamesTheUserAndIsClearedByAnEmptyName) {
  ASSERT_EQ(SetDefaultLogin(dos(), "ADMIN", network().password()), kNoDosError);
  EXPECT_EQ(DefaultUserName(dos()).value, "ADMIN");
  EXPECT_EQ(Login(dos(), "\\\\SRV", "", 0xFF), kNoDosError);
  EXPECT_EQ(test::LogOut(dos()), kNoDosError);
  ASSERT_EQ(SetDefaultLogin(dos(), "", ""), kNoDosError);
  EXPECT_EQ(DefaultUserName(dos()).value, "");
  EXPECT_NE(Login(dos(), "\\\\SRV", "", 0xFF), kNoDosError);
  // No password stays behind in the session's memory.
  const std::optional<MutableBytes> scratch = dos().At(dos().scratch().at, 0x200);
  ASSERT_TRUE(scratch);
  EXPECT_EQ(AsText(*scratch).find(network().password()), std::string_view::npos);
}

TEST_F(ServerCalls, AccountTimeAndPasswordChange) {
  ASSERT_EQ(Login(dos(), "\\\\SRV\\ADMIN", network().password(), 0xFF), kNoDosError);
  const DosResult<TIME_BLOCK> time = ServerTime(dos(), "\\\\SRV");
  ASSERT_TRUE(time.ok()) << time.error;
  EXPECT_GE(uint16_t{time.value.TB_year}, 2024);
  EXPECT_GE(time.value.TB_month, 1);
  EXPECT_LE(time.value.TB_month, 12);

  OwnedBlock block(dos(), sizeof(USER_ACCOUNT));
  ASSERT_TRUE(block.ok());
  ASSERT_EQ(GetAccount(dos(), "\\\\SRV", block.block().at), kNoDosError);
  const std::optional<MutableBytes> bytes = dos().At(block.block().at, sizeof(USER_ACCOUNT));
  ASSERT_TRUE(bytes);
  const auto account = ByteReader(*bytes).Read<USER_ACCOUNT>();
  EXPECT_EQ(account.UA_name.trimmed(), "ADMIN");
  EXPECT_NE(account.UA_privilege & kPrivilegeA, 0);

  EXPECT_NE(ChangePassword(dos(), "\\\\SRV", "WRONG", "NEWPASS"), kNoDosError);
  ASSERT_EQ(ChangePassword(dos(), "\\\\SRV", network().password(), "NEWPASS"), kNoDosError);
  EXPECT_EQ(test::LogOut(dos()), kNoDosError);
  EXPECT_NE(Login(dos(), "\\\\SRV\\ADMIN", network().password(), 0xFF), kNoDosError);
  ASSERT_EQ(Login(dos(), "\\\\SRV\\ADMIN", "NEWPASS", 0xFF), kNoDosError);
  EXPECT_EQ(ChangePassword(dos(), "\\\\SRV", "NEWPASS", network().password()), kNoDosError);
}

}  // namespace
}  // namespace qm::net
