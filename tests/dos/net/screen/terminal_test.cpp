// NET's windows on a real terminal: a tmux pane runs the demonstration program.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/os2/codepage.h"
#include "tests/support/tmux_pane.h"

namespace qm::net {
namespace {

using namespace std::chrono_literals;
using test::ShellQuote;
using test::TmuxPane;

std::string Demo(const std::string& arguments) {
  const std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "QMTNETSC";
  return ShellQuote(program.string()) + " " + arguments;
}

// The line of the screen that starts with `start`.
std::string LineWith(const std::string& screen, const std::string& start) {
  size_t at = screen.find(start);
  if (at == std::string::npos) return {};
  at = screen.rfind('\n', at);
  at = at == std::string::npos ? 0 : at + 1;
  return screen.substr(at, screen.find('\n', at) - at);
}

TEST(NetScreenOnATerminal, EveryCellByteIsDrawnAsItsGlyph) {
  TmuxPane pane(80, 25, Demo("--glyphs"));
  START_TMUX_PANE(pane, "READY");
  const std::string screen = pane.Screen();
  for (int row = 0; row < 8; ++row) {
    std::string bytes;
    for (int i = 0; i < 32; ++i) bytes.push_back(static_cast<char>(row * 32 + i));
    const std::string expected = "[" + os2::Utf8FromCodePage(os2::kCodePage437, bytes, true) + "]";
    // The pane's row 2 + row, as tmux keeps it; no byte may have acted as a control code.
    size_t at = 0;
    for (int line = 0; line < 2 + row; ++line) at = screen.find('\n', at) + 1;
    const std::string shown = screen.substr(at, screen.find('\n', at) - at);
    EXPECT_EQ(shown, expected) << "bytes " << row * 32 << " to " << row * 32 + 31;
  }
  pane.Keys("Escape");
  EXPECT_TRUE(pane.WaitFor("ended"));
  pane.ExpectRestored();
}

TEST(NetScreenOnATerminal, MenusListsAndBoxesWorkWithTheKeysAndTheMouse) {
  TmuxPane pane(80, 25, Demo(""));
  START_TMUX_PANE(pane, "READY");
  EXPECT_NE(pane.Screen().find("Screen Engine - Quillmesh NET"), std::string::npos);
  // A click on the menu's first item opens the list; its comments are shown as they are.
  pane.Click(10, 4);
  ASSERT_TRUE(pane.WaitFor("SERVER0")) << pane.Screen();
  EXPECT_NE(LineWith(pane.Screen(), "SERVER3").find("bars | and \u263A\u263B codes\u263A"),
            std::string::npos)
      << pane.Screen();
  // A right-click is Esc; the hot letter E opens the error box, which only Esc closes.
  pane.Bytes("\x1b[<2;60;20M");
  pane.Bytes("\x1b[<2;60;20m");
  ASSERT_TRUE(pane.WaitGone("SERVER0")) << pane.Screen();
  pane.Keys("e");
  ASSERT_TRUE(pane.WaitFor("Unable to launch program")) << pane.Screen();
  pane.Keys("Enter");  // beeps; what is typed during the bell is dropped
  std::this_thread::sleep_for(300ms);
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitGone("Unable to launch program")) << pane.Screen();
  // The status line's Esc area ends the program.
  const std::string status = LineWith(pane.Screen(), "Enter-Select Option");
  const size_t esc = status.find("Esc-Exit");
  ASSERT_NE(esc, std::string::npos) << status;
  pane.Click(static_cast<int>(esc) + 1, 24);
  EXPECT_TRUE(pane.WaitFor("ended")) << pane.Screen();
  pane.ExpectRestored();
}

TEST(NetScreenOnATerminal, AMonochromeScreenHasNoColours) {
  TmuxPane pane(80, 25, Demo("--mono"));
  START_TMUX_PANE(pane, "READY");
  const std::string screen = pane.ColouredScreen();
  // Grey, bright and reverse on black only: no colour of the 16 but those.
  for (const char* colour :
       {"\x1b[44m", "\x1b[41m", "\x1b[46m", "\x1b[42m", "\x1b[31m", "\x1b[34m"}) {
    EXPECT_EQ(screen.find(colour), std::string::npos) << screen;
  }
  pane.Keys("Escape");
  EXPECT_TRUE(pane.WaitFor("ended"));
}

}  // namespace
}  // namespace qm::net
