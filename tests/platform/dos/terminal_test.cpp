// A DOS program on a real terminal: a tmux pane of its own server runs the test program, keys
// and mouse reports go in as a terminal would send them, and the pane shows what came out.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tmux_pane.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The test program in a pane of its own; it writes its pid into the pane's directory.
class Pane : public qm::test::TmuxPane {
 public:
  Pane(int columns, int rows, const std::string& arguments,
       const std::string& term = "xterm-256color")
      : TmuxPane(columns, rows,
                 qm::test::ShellQuote(
                     (fs::read_symlink("/proc/self/exe").parent_path() / "QMTDOSSC").string()) +
                     " --pid \"$PANE_DIRECTORY/pid\" " + arguments,
                 term) {}
};

#define START_PANE(pane) START_TMUX_PANE(pane, "READY")

TEST(DosTerminal, ShowsGlyphsAndColoursAndPutsTheTerminalBack) {
  Pane pane(80, 25, "");
  START_PANE(pane);
  const std::string screen = pane.Screen();
  EXPECT_NE(screen.find("╔════════════════════╗"), std::string::npos) << screen;
  EXPECT_NE(screen.find("║ Quillmesh ░▒▓█↑↓   ║"), std::string::npos) << screen;
  EXPECT_NE(screen.find("╚════════════════════╝"), std::string::npos) << screen;
  EXPECT_EQ(pane.Format("#{alternate_on}"), "1");
  EXPECT_EQ(pane.Format("#{mouse_button_flag}#{mouse_sgr_flag}"), "11");

  // Each line with its colours: bright white on blue for the frame, bright yellow on red for
  // the title, black on grey for the status line.
  EXPECT_NE(pane.Row(1).find("\x1b[97m\x1b[44m╔"), std::string::npos) << pane.Row(1);
  EXPECT_NE(pane.Row(2).find("\x1b[93m\x1b[41m Quillmesh"), std::string::npos) << pane.Row(2);
  EXPECT_NE(pane.Row(24).find("\x1b[30m\x1b[47mREADY"), std::string::npos) << pane.Row(24);
  // The mouse pointer, in the middle of the screen: the cell in inverted colours.
  EXPECT_NE(pane.Row(12).find(std::string(40, ' ') + "\x1b[30m\x1b[47m"), std::string::npos)
      << pane.Row(12);

  pane.Keys("q");
  EXPECT_TRUE(pane.WaitFor("ended")) << pane.Screen();
  pane.ExpectRestored();
}

TEST(DosTerminal, EightColoursShowBrightAsBold) {
  Pane pane(80, 25, "", "screen");
  START_PANE(pane);
  const std::string title = pane.Row(2);
  EXPECT_NE(title.find("\x1b[1m"), std::string::npos) << title;
  EXPECT_NE(title.find("33m"), std::string::npos) << title;
  EXPECT_NE(title.find("41m"), std::string::npos) << title;
  EXPECT_EQ(title.find("93m"), std::string::npos) << title;
  pane.Keys("q");
  EXPECT_TRUE(pane.WaitFor("ended"));
}

TEST(DosTerminal, KeysArriveAsTheBiosGivesThem) {
  Pane pane(80, 25, "--wait");
  START_PANE(pane);
  const struct Case {
    const char* keys;  // as tmux names them
    const char* code;
  } cases[] = {
      {"F1", "3B00"},     {"S-F1", "5400"}, {"C-F5", "6200"},  {"M-F10", "7100"},
      {"F11", "8500"},    {"F12", "8600"},  {"Up", "48E0"},    {"C-Left", "73E0"},
      {"Home", "47E0"},   {"End", "4FE0"},  {"PPage", "49E0"}, {"NPage", "51E0"},
      {"IC", "52E0"},     {"DC", "53E0"},   {"Enter", "1C0D"}, {"Tab", "0F09"},
      {"BSpace", "0E08"}, {"M-x", "2D00"},  {"a", "1E61"},     {"é", "0082"},
  };
  int count = 0;
  for (const Case& c : cases) {
    pane.Keys(c.keys);
    const std::string expected = std::string("KEY ") + c.code + " #" + std::to_string(++count);
    EXPECT_TRUE(pane.WaitFor(expected, 2s)) << c.keys << "\n" << pane.Screen();
  }
  // A lone Esc comes at once, not after the usual second of waiting for more.
  const auto sent = std::chrono::steady_clock::now();
  pane.Keys("Escape");
  EXPECT_TRUE(pane.WaitFor("KEY 011B #" + std::to_string(++count), 2s)) << pane.Screen();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 400ms);
  pane.Keys("q");
  EXPECT_TRUE(pane.WaitFor("ended"));
  pane.ExpectRestored();
}

TEST(DosTerminal, ClicksAndDragsReachTheMouseHandlerAtTheirCells) {
  Pane pane(80, 25, "");
  START_PANE(pane);
  pane.Bytes("\x1b[<0;21;8M");  // left pressed at column 20, row 7
  EXPECT_TRUE(pane.WaitFor("MOUSE 0003 20,7 #1")) << pane.Screen();
  pane.Bytes("\x1b[<32;25;9M");  // dragged
  EXPECT_TRUE(pane.WaitFor("MOUSE 0001 24,8 #2")) << pane.Screen();
  pane.Bytes("\x1b[<0;25;9m");
  EXPECT_TRUE(pane.WaitFor("MOUSE 0004 24,8 #3")) << pane.Screen();
  pane.Bytes("\x1b[<2;80;25M");
  EXPECT_TRUE(pane.WaitFor("MOUSE 0009 79,24 #4")) << pane.Screen();
  pane.Keys("q");
  EXPECT_TRUE(pane.WaitFor("ended"));
}

TEST(DosTerminal, ASmallTerminalGetsAMessageUntilItIsLarger) {
  Pane pane(60, 20, "");
  ASSERT_TRUE(pane.started()) << "tmux is needed for the terminal tests (scripts/setup)";
  ASSERT_TRUE(pane.WaitFor("needs a screen of 80 columns and 25 rows")) << pane.Screen();
  // Lines break between words.
  EXPECT_NE(pane.Screen().find("\n this one has 60 x 20. Make it larger to go on."),
            std::string::npos)
      << pane.Screen();
  EXPECT_EQ(pane.Screen().find("Quillmesh"), std::string::npos);
  std::system((pane.Tmux() + " resize-window -t 0 -x 80 -y 25").c_str());
  EXPECT_TRUE(pane.WaitFor("READY")) << pane.Screen();
  EXPECT_EQ(pane.Screen().find("needs a screen"), std::string::npos);
  pane.Keys("q");
  EXPECT_TRUE(pane.WaitFor("ended"));
  pane.ExpectRestored();
}

TEST(DosTerminal, ASignalThatEndsTheProgramPutsTheTerminalBack) {
  Pane pane(80, 25, "");
  START_PANE(pane);
  const pid_t pid = pane.ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  pane.ExpectRestored();
  EXPECT_EQ(pane.Screen().find("ended"), std::string::npos);  // it was killed, not ended
}

// The processor time that the program used over a second of waiting for a key.
long CpuTicksWhileWaiting(pid_t pid) {
  const auto ticks = [pid] {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long total = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) total += std::stol(field);  // utime and stime
    }
    return total;
  };
  const long before = ticks();
  std::this_thread::sleep_for(1s);
  return ticks() - before;
}

TEST(DosTerminal, WaitingForAKeyUsesNoProcessor) {
  for (const char* arguments : {"", "--wait"}) {
    Pane pane(80, 25, arguments);
    START_PANE(pane);
    const pid_t pid = pane.ProgramPid();
    ASSERT_GT(pid, 0);
    const long used = CpuTicksWhileWaiting(pid);
    EXPECT_LE(used * 1000 / sysconf(_SC_CLK_TCK), 30) << arguments;  // in milliseconds
    pane.Keys("x");
    EXPECT_TRUE(pane.WaitFor("KEY 2D78 #1")) << pane.Screen();
    pane.Keys("q");
    EXPECT_TRUE(pane.WaitFor("ended"));
  }
}

}  // namespace
