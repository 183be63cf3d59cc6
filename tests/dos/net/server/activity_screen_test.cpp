// NET's server activity screens against a real SERVER: the active users with a second
// workstation logged in, logging it off, the control menu and the detailed information.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "base/text.h"
#include "dos/net/frame/functions.h"
#include "dos/net/frame/net.h"
#include "dos/net/server/server_calls.h"
#include "dos/net/servers/calls.h"
#include "tests/support/net_network.h"
#include "tests/support/net_rig.h"
#include "tests/system/network_rig.h"

namespace qm::net {
namespace {

using test::NetRig;

constexpr uint16_t kEnterKey = 0x1C0D, kEscKey = 0x011B, kDelKey = 0x5300, kDownKey = 0x5000,
                   kF2Key = 0x3C00, kF3Key = 0x3D00;

// A second workstation logs in too.
[[maybe_unused]] const test::NetNetwork* const kNetwork =
    test::NetNetwork::Register({.workstations = 2});

class ActivityScreen : public test::NetNetworkTest {
 protected:
  ActivityScreen() : NetNetworkTest({.logged_in = true}) {}

  // The machines of the server's users, read through 5FB8h as DOS programs get them.
  std::vector<std::string> UserMachines() {
    std::vector<std::string> machines;
    const FarPointer at = dos().scratch().at + 0x800;
    uint16_t index = 0;
    while (machines.size() < 64 && NextActiveUser(dos(), "\\\\SRV", &index, at) == kNoDosError) {
      const auto info = ByteReader(*dos().At(at, sizeof(USER_INFO))).Read<USER_INFO>();
      if (info.in_use == 0) continue;
      machines.push_back(Concat(info.user.trimmed(), "@", info.machine.trimmed()));
    }
    return machines;
  }

  // Answers nothing itself: records the calls of AX `function` and passes them on.
  void Watch(uint16_t function, std::function<void(dos::Session&, Registers&)> watch) {
    dos::Session& session = rig_->session();
    const FarPointer old = session.Vector(0x21);
    Result<FarPointer> hook = session.AddBreakpoint(
        [old, function, watch = std::move(watch)](dos::Session& s, Registers& r) {
          if (r.ax == function) watch(s, r);
          static_cast<void>(s.Call(old, r));
        });
    ASSERT_TRUE(hook.ok());
    session.SetVector(0x21, *hook);
  }
};

TEST_F(ActivityScreen, TheListShowsTheOtherWorkstationAndDelLogsItOff) {
  const test::Outcome used = network().Use(network().workstation(1), 'X', "\\\\SRV\\DATA");
  ASSERT_EQ(used.exit_code, 0) << used.output;
  const std::vector<std::string> before = UserMachines();
  ASSERT_EQ(before.size(), 2u) << testing::PrintToString(before);
  const auto other = std::ranges::find(before, "ADMIN@WS2");
  ASSERT_NE(other, before.end()) << "USER_INFO's names are where the records have them: "
                                 << testing::PrintToString(before);
  // The list shows the users in the server's order: down to the other workstation's line.
  std::vector<uint16_t> keys(static_cast<size_t>(other - before.begin()), kDownKey);
  keys.push_back(kDelKey);

  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kServer, {{"\\\\SRV", "", {kEnterKey}},
                              {"Active Users Logged into Server \\\\SRV", ""},
                              {"WS2", "", keys},
                              {"Enter the Number of Minutes Before the User is Logged Off:", "0\r"},
                              {"-Terminate", ""}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  // Both boxes lie whole on the screen, the list's under the heading's, neither covering the
  // other's frame.
  std::vector<std::string> rows;
  for (std::string_view text = outcome.screen; !text.empty();) {
    const size_t end = std::min(text.find('\n'), text.size());
    rows.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  ASSERT_GT(rows.size(), 5u) << outcome.screen;
  EXPECT_TRUE(rows[2].starts_with("║Active Users Logged into Server \\\\SRV") &&
              rows[2].ends_with("║"))
      << outcome.screen;
  EXPECT_TRUE(rows[3].starts_with("╠") && rows[3].ends_with("╣")) << outcome.screen;
  EXPECT_TRUE(rows[4].starts_with("╔") && rows[4].ends_with("╗")) << outcome.screen;
  EXPECT_TRUE(outcome.returned);
  // Row by row as the columns have them: ID#, user, machine, command, bytes, requests, privileges.
  EXPECT_NE(outcome.screen.find(
                "ID# Username         Machine        Command         IO Bytes #Reqs  Privs"),
            std::string::npos)
      << outcome.screen;
  EXPECT_NE(outcome.screen.find("-Status"), std::string::npos) << outcome.screen;
  EXPECT_NE(outcome.screen.find("-Control"), std::string::npos) << outcome.screen;

  std::vector<std::string> after;
  for (int i = 0; i < 100; ++i) {
    after = UserMachines();
    if (after.size() == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(after, std::vector<std::string>{"ADMIN@WS1"});
}

TEST_F(ActivityScreen, ControlSwitchesLoginsAndSchedulesAndCancelsTheShutdown) {
  std::string sent;
  uint16_t minutes = 0, flags = 0;
  Watch(0x5FC8, [&](dos::Session& s, Registers& r) {
    const std::optional<Bytes> bytes = s.memory().At({r.si, r.ds}, 80);
    sent = std::string(UpToNul(AsText(*bytes)));
    minutes = r.cx;
    flags = r.dx;
  });
  const NetRig::Outcome outcome = rig_->RunMenuFunction(
      MenuFunction::kServer,
      {{"\\\\SRV", "", {kEnterKey}},
       {"-Control", "", {kF2Key}},
       {" Disable Server Logins", "L"},
       {" Enable Server Logins", "L"},
       {" Disable Server Logins", "S"},
       {"Minutes Until Shutdown: 0", "M"},
       {"Enter the Number of Minutes Before the Server Shuts Down:", "30\r"},
       {"After Shutdown: Continue", "A"},
       {"After Shutdown: Reboot", "A"},
       {"After Shutdown: Halt", "A"},
       {"After Shutdown: Continue", "N"},
       {"Notify Users: No", "N"},
       {"Notify Users: Yes", "W"},
       {"Enter a Shutdown Warning Message to Send to Users:", "Off in # minute$!\r"},
       {"Off in # minute$!", "", {kF2Key}},
       {" Disable Server Logins", "", {kEscKey}},
       {"-Status", "", {kF3Key}},
       {"WARNING: Server will shut down in 30 minutes", "", {kEscKey}},
       {"-Control", "", {kF2Key}},
       {" Disable Server Logins", "C"},
       {"Server Shutdown Canceled (Press Enter to Continue)", "", {kEnterKey}},
       {" Disable Server Logins", "", {kEscKey}},
       {"-Status", "", {kF3Key}},
       {"Detailed Server Information", ""}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_TRUE(outcome.returned);
  EXPECT_EQ(sent, "Off in \xFF minute\xFE!");
  EXPECT_EQ(minutes, 30);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(outcome.screen.find("WARNING"), std::string::npos) << outcome.screen;
  EXPECT_NE(outcome.screen.find("Version: "), std::string::npos) << outcome.screen;
  const DosResult<uint16_t> bits = ServerControlBits(dos(), "\\\\SRV");
  ASSERT_TRUE(bits.ok()) << bits.error;
  EXPECT_EQ(bits.value & 1, 0) << "logins are on again";
}

}  // namespace
}  // namespace qm::net
