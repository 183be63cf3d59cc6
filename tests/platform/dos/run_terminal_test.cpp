// Programs that a DOS program starts get the terminal: the session's screen leaves it, the
// child reads it and Ctrl-C ends the child alone, and the screen comes back after each.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/tmux_pane.h"

namespace {

namespace fs = std::filesystem;

TEST(DosRun, AChildHasTheTerminalAndTheScreenComesBackAfterIt) {
  qm::test::TmuxPane pane(
      80, 25,
      qm::test::ShellQuote(
          (fs::read_symlink("/proc/self/exe").parent_path() / "QMTDOSRN").string()));
  ASSERT_TRUE(pane.started()) << "tmux is needed for the terminal tests (scripts/setup)";
  // head runs on the shell's screen: the session's is gone meanwhile.
  ASSERT_TRUE(pane.WaitFor("DOS SCREEN")) << pane.Screen();
  pane.Keys("s");
  ASSERT_TRUE(pane.WaitGone("DOS SCREEN")) << pane.Screen();
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
  pane.Keys("typed");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("head 0000")) << pane.Screen();
  EXPECT_NE(pane.Screen().find("DOS SCREEN"), std::string::npos) << pane.Screen();
  EXPECT_EQ(pane.Format("#{alternate_on}"), "1");
  // sleep has the terminal: Ctrl-C ends it, and the DOS program goes on (AH=1, code 130).
  pane.Keys("s");
  ASSERT_TRUE(pane.WaitGone("head 0000")) << pane.Screen();
  pane.Keys("C-c");
  ASSERT_TRUE(pane.WaitFor("sleep 0182")) << pane.Screen();
  pane.Keys("q");
  pane.ExpectRestored();
}

}  // namespace
