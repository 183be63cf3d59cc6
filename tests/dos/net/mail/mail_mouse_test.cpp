// The mail lists on a real terminal, worked with the mouse: a click on a row of the current list
// chooses that mail, and a click on the other list makes it the current one.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "tests/support/machine_rig.h"
#include "tests/support/tmux_pane.h"

namespace qm::net {
namespace {

using namespace std::chrono_literals;
using test::ShellQuote;
using test::TmuxPane;

TEST(MailMouse, AClickChoosesAMailAndSwitchesBetweenTheLists) {
  TmuxPane pane(80, 25, ShellQuote(test::BinDirectory() + "/QMTMAIL"));
  START_TMUX_PANE(pane, "Main Functions - Quillmesh NET");
  pane.Keys("m");
  ASSERT_TRUE(pane.WaitFor("\\\\PEER")) << pane.Screen();
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("OUTgoing Mail")) << pane.Screen();
  // The first row of the lower list: the mail sent to BERT.
  pane.Click(30, 16);
  EXPECT_FALSE(pane.WaitFor(" Description of Mail", 500ms)) << "the click only switches";
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Comment: Re: the report")) << pane.Screen();
  // A lone Esc: the terminal's next bytes wait until it has been taken.
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitGone("Mail Options")) << pane.Screen();
  std::this_thread::sleep_for(300ms);
  // Back in the upper list, a click on its second row chooses that mail.
  pane.Click(30, 4);
  ASSERT_TRUE(pane.WaitFor("OUTgoing Mail")) << pane.Screen();
  pane.Click(30, 5);
  ASSERT_TRUE(pane.WaitFor("Comment: Server down at six")) << pane.Screen();
}

}  // namespace
}  // namespace qm::net
