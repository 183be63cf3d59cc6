// A workstation as `qmesh init` makes it gives DOS programs the network: NET, started with
// `qmesh run NET` in a real terminal, logs in to a server and out again, with nothing added to
// the workstation's CONFIG.SYS.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/machine_rig.h"
#include "tests/support/tmux_pane.h"
#include "tests/system/network_rig.h"

namespace qm::test {
namespace {

TEST(Workstation, RunsNetWhichLogsInAndOutOfTheServer) {
  Network network({.workstations = 1});
  ASSERT_EQ(network.failure(), "");
  TestMachine& workstation = network.workstation(0);

  const std::string net = ShellQuote(BinDirectory() + "/qmesh") + " -m " +
                          ShellQuote(workstation.directory()) + " run NET";
  TmuxPane pane(80, 25, net + "; echo \"NET ended $?\"");
  START_TMUX_PANE(pane, "Main Functions - Quillmesh NET");

  // The login goes through the bridge to the redirector.
  pane.Keys("l");
  ASSERT_TRUE(pane.WaitFor("Server Connections")) << pane.Screen();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Enter the Servername:")) << pane.Screen();
  pane.Bytes("srv\r");
  ASSERT_TRUE(pane.WaitFor("Enter Your Username:")) << pane.Screen();
  pane.Bytes("admin\r");
  ASSERT_TRUE(pane.WaitFor("Enter Your Password:")) << pane.Screen();
  pane.Bytes(network.password() + "\r");
  ASSERT_TRUE(pane.WaitFor("Logged into Computer \\\\SRV as User ADMIN", 10s)) << pane.Screen();
  ASSERT_TRUE(pane.WaitFor("Set Your Time and Date Using Server's Clock?")) << pane.Screen();
  pane.Bytes("NO\r");
  ASSERT_TRUE(pane.WaitFor("\\\\SRV")) << pane.Screen();

  // The logout goes to the workstation daemon.
  pane.Keys("DC");
  ASSERT_TRUE(pane.WaitFor("Enter the Computer You Want to Log Out of:")) << pane.Screen();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("(SRV)", 10s)) << pane.Screen();

  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitGone("Server Connections")) << pane.Screen();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("NET ended 0")) << pane.Screen();
}

}  // namespace
}  // namespace qm::test
