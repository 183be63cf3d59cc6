// Two servers that keep each other's accounts: SRV has ALICE, SRV2 does not, and each lists
// both as its account servers. A workstation logs in to SRV2 as ALICE and changes her password
// there, which SRV answers; refused where the servers do not trust each other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/api/records.h"
#include "tests/system/network_rig.h"

namespace qm::test {
namespace {

// The record of account `name` in `machine`'s control directory, read from the host, if it has
// one.
std::optional<USER_ACCOUNT> StoredAccount(TestMachine& machine, std::string_view name) {
  std::ifstream file(machine.Path("c/QUILLMES.NET/SYSTEM.NET/ACCOUNTS"), std::ios::binary);
  EXPECT_TRUE(file.is_open());
  USER_ACCOUNT account;
  while (file.read(reinterpret_cast<char*>(&account), sizeof account)) {
    if (!account.IsFree() && account.UA_name.view() == name) return account;
  }
  return std::nullopt;
}

bool IsToday(const AccountDate& date) {
  const std::time_t now = std::time(nullptr);
  for (const std::tm* day : {std::localtime(&now), std::gmtime(&now)}) {
    if (date.year == day->tm_year + 1900 && date.month == day->tm_mon + 1 &&
        date.day == day->tm_mday) {
      return true;
    }
  }
  return false;
}

class TwoServers {
 public:
  TwoServers() : network_(Network::Options{}) {
    if (!network_.failure().empty()) {
      why_ = network_.failure();
      return;
    }
    TestMachine& srv = network_.server();
    srv2_ = std::make_unique<TestMachine>(
        TestMachine::Options{.name = "SRV2",
                             .init_arguments = {"--share", "ROOT=C:\\", "--user", "ADMIN"},
                             .init_input = network_.password() + "\n",
                             .port_base = srv.port_base()});
    if (!srv2_->created()) {
      why_ = "SRV2: " + srv2_->init_outcome().output;
      return;
    }
    Setup(*srv2_, {{"accountserver", "SRV"}, {"accountserver", "SRV2"}});
    if (const Outcome down = srv.Down(); down.exit_code != 0) why_ += "SRV down: " + down.output;
    Setup(srv, {{"accountserver", "SRV"}, {"accountserver", "SRV2"}});
    const Outcome added = srv.Run({"QMTSHARE", "user", "ALICE"}, "WONDER\n");
    if (added.output != "status 0\n") why_ += "QMTSHARE user: " + added.output;
    Trust(srv, "SRV2", srv2_->address());
    Trust(*srv2_, "SRV", srv.address());
    for (TestMachine* machine : {&srv, srv2_.get()}) {
      if (const Outcome up = machine->Up(); up.exit_code != 0) why_ += up.output + machine->Log();
    }
  }

  const std::string& why() const { return why_; }
  TestMachine& srv() { return network_.server(); }
  TestMachine& srv2() { return *srv2_; }
  TestMachine& workstation() { return network_.workstation(0); }
  const std::string& password() const { return network_.password(); }

  // SERVER starts with `NAME@ADDRESS` as its one trusted peer, or with none.
  void Trust(TestMachine& machine, std::string_view name, const std::string& address) {
    machine.RemoveConfigLine("RUN=SERVER");
    std::string& line = trusted_[&machine];
    if (!line.empty()) machine.RemoveConfigLine(line);
    line = name.empty() ? std::string() : "SET LAN_PEERS=" + std::string(name) + "@" + address;
    machine.AddConfigLines((line.empty() ? "" : line + "\n") + "RUN=SERVER\n");
  }
  void Restart(TestMachine& machine, std::string_view name, const std::string& address) {
    ASSERT_EQ(machine.Down().exit_code, 0);
    Trust(machine, name, address);
    const Outcome up = machine.Up();
    ASSERT_EQ(up.exit_code, 0) << up.output << machine.Log();
  }

  // QMTPEER on the workstation: "status N".
  std::string Login(std::string_view server, std::string_view user, std::string_view password) {
    Peer({"logout", "\\\\" + std::string(server)});
    return Peer({"login", "\\\\" + std::string(server), std::string(user)},
                std::string(password) + "\n");
  }
  std::string Peer(const std::vector<std::string>& words, std::string_view input = {}) {
    std::vector<std::string> command = {"QMTPEER"};
    command.insert(command.end(), words.begin(), words.end());
    const Outcome ran = workstation().Run(command, input);
    EXPECT_EQ(ran.exit_code, 0) << ran.output;
    return ran.output;
  }

 private:
  void Setup(TestMachine& machine, const std::vector<std::vector<std::string>>& requests) {
    for (const std::vector<std::string>& words : requests) {
      std::vector<std::string> command = {"QMTSHARE"};
      command.insert(command.end(), words.begin(), words.end());
      const Outcome done = machine.Run(command);
      if (done.output != "status 0\n") why_ += "QMTSHARE: " + done.output;
    }
  }

  Network network_;
  std::unique_ptr<TestMachine> srv2_;
  std::map<TestMachine*, std::string> trusted_;  // the LAN_PEERS line of CONFIG.SYS
  std::string why_;
};

TEST(AccountServers, ALoginAndAPasswordChangeOnOneServerAreAnsweredByTheOther) {
  TwoServers servers;
  ASSERT_EQ(servers.why(), "");
  ASSERT_FALSE(StoredAccount(servers.srv2(), "ALICE"));
  ASSERT_TRUE(StoredAccount(servers.srv(), "ALICE"));
  EXPECT_TRUE(StoredAccount(servers.srv(), "ALICE")->UA_last_login_time.never());

  // SRV checks nothing of the login but hands the record over; SRV2 checks the password, and
  // SRV stamps the login.
  EXPECT_EQ(servers.Login("SRV2", "ALICE", "WRONG"), "status 86\n");
  ASSERT_EQ(servers.Login("SRV2", "ALICE", "WONDER"), "status 0\n") << servers.srv2().Log();
  EXPECT_TRUE(IsToday(StoredAccount(servers.srv(), "ALICE")->UA_last_login_time));
  // SRV2's own accounts are its own.
  EXPECT_EQ(servers.Login("SRV2", "ADMIN", servers.password()), "status 0\n");

  // The new password is SRV's.
  ASSERT_EQ(servers.Login("SRV2", "ALICE", "WONDER"), "status 0\n");
  EXPECT_EQ(servers.Peer({"password", "\\\\SRV2"}, "WRONG\nLOOKING\n"), "status 65\n");
  ASSERT_EQ(servers.Peer({"password", "\\\\SRV2"}, "WONDER\nLOOKING\n"), "status 0\n");
  EXPECT_FALSE(StoredAccount(servers.srv2(), "ALICE"));
  EXPECT_EQ(servers.Login("SRV", "ALICE", "WONDER"), "status 86\n");
  EXPECT_EQ(servers.Login("SRV", "ALICE", "LOOKING"), "status 0\n");
  EXPECT_EQ(servers.Login("SRV2", "ALICE", "LOOKING"), "status 0\n");

  // An account that neither has: each answers the other's request from its own accounts, and
  // passes it on no further.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(servers.Login("SRV2", "NOBODY", "LOOKING"), "status 86\n");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
}

TEST(AccountServers, AServerThatIsNotTrustedIsNeitherAskedNorAnswered) {
  TwoServers servers;
  ASSERT_EQ(servers.why(), "");
  ASSERT_EQ(servers.Login("SRV2", "ALICE", "WONDER"), "status 0\n");

  // SRV2 takes SRV to be elsewhere: whoever holds the name SRV is not asked.
  servers.Restart(servers.srv2(), "SRV", "127.0.0.1");
  EXPECT_EQ(servers.Login("SRV2", "ALICE", "WONDER"), "status 51\n");
  EXPECT_EQ(servers.Login("SRV2", "ADMIN", servers.password()), "status 0\n");

  // SRV does not trust SRV2: it serves SRV2's account requests no more than any client's
  // before a login.
  servers.Restart(servers.srv2(), "SRV", servers.srv().address());
  ASSERT_EQ(servers.Login("SRV2", "ALICE", "WONDER"), "status 0\n");
  servers.Restart(servers.srv(), "", "");
  EXPECT_EQ(servers.Login("SRV2", "ALICE", "WONDER"), "status 86\n");
}

}  // namespace
}  // namespace qm::test
