// NET as a user starts it: `qmesh run NET` on a workstation, in a real terminal. The main menu,
// Preferences, help, and Esc that leaves the terminal as it was before.

#include <gtest/gtest.h>

#include "tests/support/machine_rig.h"
#include "tests/support/tmux_pane.h"

namespace qm::test {
namespace {

constexpr std::string_view kTitle = "Main Functions - Quillmesh NET";

TEST(NetWalk, TheMainMenuPreferencesAndHelpThenBackToTheShell) {
  TestMachine workstation;
  ASSERT_TRUE(workstation.created()) << workstation.init_outcome().output;
  workstation.AddConfigLines("DEVICE=VDMRDIR.SYS\nRUN=QMDAEMON\n");
  const Outcome up = workstation.Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << workstation.Log();

  const std::string net = ShellQuote(BinDirectory() + "/qmesh") + " -m " +
                          ShellQuote(workstation.directory()) + " run NET";
  TmuxPane pane(80, 25, "printf 'C:\\\\> NET\\n'; " + net + "; echo \"NET ended $?\"");
  START_TMUX_PANE(pane, std::string(kTitle));
  const std::string menu = pane.Screen();
  for (const char* text :
       {"Connect to Other Computers' Drives", "View Print Jobs", "Monitor & Manage Server Activity",
        "Enter-Select Option, F8-Preferences, Esc-Exit, F1-Help"}) {
    EXPECT_NE(menu.find(text), std::string::npos) << text << "\n" << menu;
  }
  EXPECT_EQ(pane.Format("#{alternate_on}"), "1");

  pane.Keys("F8");
  ASSERT_TRUE(pane.WaitFor("Color Schemes")) << pane.Screen();
  EXPECT_TRUE(pane.WaitFor("WHITEBRD")) << pane.Screen();
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitGone("Color Schemes")) << pane.Screen();

  pane.Keys("F1");
  ASSERT_TRUE(pane.WaitFor("starts every function of NET")) << pane.Screen();
  const std::string help = pane.Screen();
  EXPECT_NE(help.find("Zoom for More Help"), std::string::npos) << help;
  pane.Keys("z");
  ASSERT_TRUE(pane.WaitFor("starts DOS: type EXIT")) << pane.Screen();  // only zoomed
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitGone("Zoom for More Help")) << pane.Screen();
  EXPECT_EQ(pane.Screen(), menu);

  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("NET ended 0")) << pane.Screen();
  EXPECT_NE(pane.Screen().find("C:\\> NET\nNET ended 0"), std::string::npos) << pane.Screen();
  EXPECT_EQ(pane.Screen().find(kTitle), std::string::npos) << pane.Screen();
  pane.ExpectRestored();
}

}  // namespace
}  // namespace qm::test
