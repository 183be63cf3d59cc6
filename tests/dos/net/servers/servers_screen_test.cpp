// NET's server list, logins and account management, driven by keys on a workstation whose DOS
// sessions reach a real SERVER through the bridge. Where our server cannot give what a case
// needs (another adapter, another kind of server, a crafted account), a handler of the test
// on the INT 21h vector answers that one call and passes every other one on.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "dos/net/frame/net.h"
#include "dos/net/servers/calls.h"
#include "dos/net/servers/servers.h"
#include "platform/os2/machine.h"
#include "tests/support/net_rig.h"
#include "tests/system/network_rig.h"

namespace qm::net {
namespace {

using test::NetRig;

constexpr uint16_t kEnterKey = 0x1C0D, kEscKey = 0x011B, kInsKey = 0x5200, kDelKey = 0x5300,
                   kF2Key = 0x3C00, kSpaceKey = 0x3920;

std::unique_ptr<test::Network> network;
std::string failure;

// A logout goes to the workstation daemon, which the link driver reaches only while it waits
// for a request (90 otherwise): on a loaded machine it may still be busy with the last one.
DosError LoggedOut(Dos& dos) {
  DosError error = kNoDosError;
  for (int i = 0; i < 100; ++i) {
    error = Logout(dos, "\\\\SRV");
    if (error != 90) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return error;
}

class ServersScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    network = std::make_unique<test::Network>(
        test::Network::Options{.workstations = 1, .read_only_share = true});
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
    rig_ = std::make_unique<NetRig>(NetRig::Options{.machine_drivers = true});
    ASSERT_TRUE(rig_->ok()) << rig_->error();
  }
  void TearDown() override {
    // Every test starts from a workstation logged into nothing, without defaults.
    if (rig_ && rig_->ok()) {
      static_cast<void>(LoggedOut(dos()));
      static_cast<void>(SetDefaultLogin(dos(), "", ""));
    }
  }

  Dos& dos() { return rig_->net().dos; }
  static const std::string& password() { return network->password(); }
  void LogIn() { ASSERT_EQ(Login(dos(), "\\\\SRV\\ADMIN", password(), 0xFF), kNoDosError); }

  // Answers the INT 21h calls of AX `function` with `answer`; all others go on to DOS.
  void Answer(uint16_t function, std::function<void(dos::Session&, Registers&)> answer) {
    dos::Session& session = rig_->session();
    const FarPointer old = session.Vector(0x21);
    Result<FarPointer> hook = session.AddBreakpoint(
        [old, function, answer = std::move(answer)](dos::Session& s, Registers& r) {
          if (r.ax == function) return answer(s, r);
          static_cast<void>(s.Call(old, r));
        });
    ASSERT_TRUE(hook.ok());
    session.SetVector(0x21, *hook);
  }

  // Runs the server list of a network function and keeps what it selected.
  NetRig::Outcome Choose(Needs needs, std::vector<NetRig::Step> steps,
                         std::optional<SelectedServer>* chosen) {
    return rig_->Run([&](Net& net) { *chosen = ChooseServer(net, " Connect to Computer:", needs); },
                     std::move(steps));
  }

  std::unique_ptr<NetRig> rig_;
};

TEST_F(ServersScreen, EnterOnAnEmptyListLogsInWithPromptsAndDelLogsOut) {
  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kLogins,
      {{"Server Connections", "", {kEnterKey}},
       {"Enter the Servername:", "srv\r"},
       // Without defaults our server wants a name.
       {"Enter Your Username:", "admin\r"},
       {"Enter Your Password:", password() + "\r"},
       {"Logged into Computer \\\\SRV as User ADMIN", ""},
       // Only the whole words count.
       {"Set Your Time and Date Using Server's Clock?", "Y\r"},
       {"Invalid Respond, Valid Response is YES or NO. Try Again...", "", {kEscKey}},
       {"Set Your Time and Date Using Server's Clock?", "", {kEnterKey}},
       {"\\\\SRV", "", {kDelKey}},
       {"Enter the Computer You Want to Log Out of:", "", {kEnterKey}},
       {"(SRV)", ""}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_TRUE(outcome.returned);
  EXPECT_EQ(outcome.screen.find("\\\\SRV"), std::string::npos) << outcome.screen;
  EXPECT_EQ(outcome.screen.find(password()), std::string::npos);
  EXPECT_FALSE(LoginEntry(dos(), 0)) << "still logged in";
}

TEST_F(ServersScreen, DefaultLoginIsUsedWithoutPromptsAndClearedByAnEmptyName) {
  // The server becomes known to the workstation once it has spoken to it.
  LogIn();
  ASSERT_EQ(LoggedOut(dos()), kNoDosError);
  std::optional<SelectedServer> chosen;
  NetRig::Outcome outcome =
      Choose(Needs::kNothing,
             {{"(SRV)", "", {kF2Key}},
              {"Enter a Default Username:", "admin\r"},
              {"Enter a Default Password:", password() + "\r"},
              {"(SRV)", "", {kEnterKey}},
              {"Logged into Computer \\\\SRV as User ADMIN", ""},
              {"Set Your Time and Date Using Server's Clock?", "", {kEscKey}}},
             &chosen);
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path, "\\\\SRV");
  EXPECT_EQ(chosen->account.UA_name.trimmed(), "ADMIN");
  EXPECT_EQ(chosen->kind, kThisSystem);
  EXPECT_EQ(DefaultUserName(dos()).value, "ADMIN");

  // F2 again starts with the default name; emptying it clears the defaults, no password asked.
  chosen.reset();
  outcome = Choose(Needs::kNothing,
                   {{"\\\\SRV", "", {kF2Key}},
                    {"ADMIN", "", {kDelKey, kDelKey, kDelKey, kDelKey, kDelKey, kEnterKey}},
                    {"\\\\SRV", "", {kEscKey}}},
                   &chosen);
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_FALSE(chosen);
  EXPECT_EQ(DefaultUserName(dos()).value, "");
}

TEST_F(ServersScreen, WildcardLoginShowsEachOutcomeAndSelectsTheOneServer) {
  ASSERT_EQ(SetDefaultLogin(dos(), "ADMIN", password()), kNoDosError);
  // Two servers are seen; the second one refuses.
  Answer(0x5F84, [](dos::Session& s, Registers& r) {
    const char* names[] = {"ZZZ             ", "SRV             "};
    if (r.bx > 1) return r.Fail(18);
    static_cast<void>(s.memory().Put({r.di, r.es}, AsBytes(std::string_view(names[r.bx], 16))));
    r.set_dl(0);
    r.Succeed();
  });
  const FarPointer bridge = rig_->session().Vector(0x21);
  Answer(0x5F81, [bridge](dos::Session& s, Registers& r) {
    if (s.memory().String({r.di, r.es}).value_or("").starts_with("\\\\ZZZ")) return r.Fail(53);
    static_cast<void>(s.Call(bridge, r));
  });
  std::optional<SelectedServer> chosen;
  const NetRig::Outcome outcome = Choose(Needs::kNothing,
                                         {{"(ZZZ)", "", {kInsKey}},
                                          {"Enter the Servername:", "X*\r"},
                                          {"No matching servers found.", "", {kEscKey}},
                                          {"(ZZZ)", "", {kInsKey}},
                                          {"Enter the Servername:", "*\r"},
                                          // Shown before the next server is tried, under
                                          // the header's second column.
                                          {"(SRV)" + std::string(16, ' ') + "succeeded", ""}},
                                         &chosen);
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  ASSERT_TRUE(chosen) << outcome.screen;
  EXPECT_EQ(chosen->path, "\\\\SRV");
  const std::optional<ListedName> login = LoginEntry(dos(), 0);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->name, "SRV");
}

TEST_F(ServersScreen, TheListShowsTheAdapterColumnOnlyForSeveralAdapters) {
  LogIn();
  // A second server, seen on adapter 1.
  Answer(0x5F84, [](dos::Session& s, Registers& r) {
    const char* names[] = {"SRV             ", "OTHER           "};
    if (r.bx > 1) return r.Fail(18);
    static_cast<void>(s.memory().Put({r.di, r.es}, AsBytes(std::string_view(names[r.bx], 16))));
    r.set_dl(static_cast<uint8_t>(r.bx));
    r.Succeed();
  });
  std::optional<SelectedServer> chosen;
  const NetRig::Outcome outcome = Choose(Needs::kNothing, {{"(OTHER)", ""}}, &chosen);
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  ASSERT_TRUE(outcome.screen.find("A#") != std::string::npos) << outcome.screen;
  // Logged-in first, then the available ones in order, each with its adapter.
  const size_t logged = outcome.screen.find("\\\\SRV");
  const size_t other = outcome.screen.find("(OTHER)");
  const size_t seen = outcome.screen.find("(SRV)");
  EXPECT_LT(logged, other);
  EXPECT_LT(other, seen);
}

TEST_F(ServersScreen, OneAdapterHasNoAdapterColumn) {
  LogIn();
  std::optional<SelectedServer> chosen;
  const NetRig::Outcome outcome = Choose(Needs::kNothing, {{"\\\\SRV", ""}}, &chosen);
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_NE(outcome.screen.find("Server Connections"), std::string::npos);
  EXPECT_EQ(outcome.screen.find("A#"), std::string::npos) << outcome.screen;
}

TEST_F(ServersScreen, GatesRefuseServersThatLackTheFunction) {
  LogIn();
  struct Case {
    Needs needs;
    ServerKind kind;
    uint8_t feature_byte;
    std::string refusal;  // empty: selected
  };
  const Case cases[] = {
      {Needs::kThisSystem, 1, 0x80, "Selected server does not support this function."},
      {Needs::kMail, 1, 0x80, "Selected server does not support mail."},
      {Needs::kMail, 0, 0x00, "Selected server does not support mail."},
      {Needs::kPrinting, 0, 0x00, "Selected server does not support printing."},
      {Needs::kPrinting, 0, 0x80, ""},
      {Needs::kThisSystem, 0, 0x00, ""},
  };
  for (const Case& c : cases) {
    // A session of its own for each case, with its own handlers.
    SetUp();
    Answer(0x5FD8, [kind = c.kind](dos::Session&, Registers& r) {
      r.bx = kind;
      r.Succeed();
    });
    Answer(0x5FD4, [byte = c.feature_byte](dos::Session& s, Registers& r) {
      const std::optional<Bytes> block = s.memory().At({r.si, r.ds}, 16);
      ByteReader reader(*block);
      reader.Skip(12);
      const FarPointer reply{reader.U16(), reader.U16()};
      uint8_t features[12] = {};
      features[3] = byte;
      static_cast<void>(s.memory().Put(reply, Bytes(features)));
      r.Succeed();
    });
    std::optional<SelectedServer> chosen;
    std::vector<NetRig::Step> steps{{"\\\\SRV", "", {kEnterKey}}};
    if (!c.refusal.empty()) steps.push_back({c.refusal, "", {kEscKey}});
    steps.push_back({"\\\\SRV", "", {kEscKey}});
    const NetRig::Outcome outcome = Choose(c.needs, steps, &chosen);
    EXPECT_EQ(chosen.has_value(), c.refusal.empty()) << c.refusal << "\n" << outcome.screen;
    if (!c.refusal.empty()) {
      EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
    }
  }
}

TEST_F(ServersScreen, ExpiredPasswordWarnsAcrossTheTurnOfTheYear) {
  // The server's date is 5 January; the password expired on 31 December before it.
  Answer(0x5FC0, [](dos::Session& s, Registers& r) {
    TIME_BLOCK time;
    time.TB_year = 2027;
    time.TB_month = 1;
    time.TB_day = 5;
    static_cast<void>(s.memory().Put({r.si, r.ds}, BytesOf(time)));
    r.Succeed();
  });
  Answer(0x5F87, [](dos::Session& s, Registers& r) {
    USER_ACCOUNT account;
    account.UA_name.Assign("ADMIN");
    account.UA_password_expiration.year = 2026;
    account.UA_password_expiration.month = 12;
    account.UA_password_expiration.day = 31;
    static_cast<void>(s.memory().Put({r.si, r.ds}, BytesOf(account)));
    r.Succeed();
  });
  ASSERT_EQ(SetDefaultLogin(dos(), "ADMIN", password()), kNoDosError);
  std::optional<SelectedServer> chosen;
  const NetRig::Outcome outcome =
      Choose(Needs::kNothing,
             {{"Server Connections", "", {kInsKey}},
              {"Enter the Servername:", "SRV\r"},
              {"Set Your Time and Date Using Server's Clock?", "", {kEnterKey}},
              {"Your Password Expires Today!  Press Enter to Change It (Esc to Continue)",
               "",
               {kEnterKey}},
              {"Enter Your Old Password:", "", {kEscKey}}},
             &chosen);
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_TRUE(chosen);
}

}  // namespace
}  // namespace qm::net
