// NET as a user starts it: `qmesh run NET` on a workstation, in a real terminal. The main menu,
// Preferences, help, and Esc that leaves the terminal as it was before; and on a real network a
// user's walk by keys alone: log in, connect a drive and a printer, print, see the jobs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/dos/session.h"
#include "platform/os2/machine.h"
#include "tests/support/machine_rig.h"
#include "tests/support/tmux_pane.h"
#include "tests/system/network_rig.h"

namespace qm::test {
namespace {

using dos::Registers;

constexpr std::string_view kTitle = "Main Functions - Quillmesh NET";

std::string ReadHostFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The pane's screen, for a failure.
std::string Shown(const TmuxPane& pane) { return "\n" + pane.Screen(); }

// A DOS session of the workstation in the test itself, that waits until the workstation daemon
// takes requests: NET's first connection goes to it.
class DaemonProbe {
 public:
  explicit DaemonProbe(const TestMachine& workstation) {
    ::setenv("QMESH_MACHINE", workstation.directory().c_str(), 1);
    os2::SetMachineDirectory(workstation.directory());
    Result<std::unique_ptr<dos::Session>> made = dos::Session::Create();
    if (!made.ok()) return;
    session_ = std::move(*made);
    const Registers block = Int21({.ax = 0x4800, .bx = 0x1000});
    if (!block.carry()) data_ = block.ax;
  }
  bool ready() const { return session_ && data_ != 0; }

  // Redirections go to the workstation daemon, which the link driver reaches only while it
  // waits for a request (90 otherwise): a daemon just started may not wait yet.
  void WaitForDaemon() {
    for (int i = 0; i < 100; ++i) {
      if (Call({.ax = 0x5F02, .bx = 0, .si = 0x100, .di = 0x200}).ax != 90) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  Registers Int21(Registers r) {
    session_->Interrupt(0x21, r);
    return r;
  }
  Registers Call(Registers r) {
    r.ds = data_;
    r.es = data_;
    return Int21(r);
  }

  std::unique_ptr<dos::Session> session_;
  uint16_t data_ = 0;
};

TEST(NetWalk, TheMainMenuPreferencesAndHelpThenBackToTheShell) {
  TestMachine workstation;
  ASSERT_TRUE(workstation.created()) << workstation.init_outcome().output;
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

TEST(NetWalk, LogsInConnectsADriveAndAPrinterPrintsAndSeesTheJobs) {
  Network network({.workstations = 1});
  ASSERT_EQ(network.failure(), "");
  TestMachine& workstation = network.workstation(0);
  ASSERT_EQ(workstation.Down().exit_code, 0);
  workstation.AddConfigLines("DEVICE=VDMRDIR.SYS\nDEVICE=VDMNET.SYS\nRUN=QMDAEMON\n");
  const Outcome up = workstation.Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << workstation.Log();
  const std::string report = "The report of the walk\r\nline 2\r\n";
  std::ofstream(network.data() + "/REPORT.TXT", std::ios::binary) << report;
  DaemonProbe daemon(workstation);
  ASSERT_TRUE(daemon.ready());
  daemon.WaitForDaemon();

  const std::string net = ShellQuote(BinDirectory() + "/qmesh") + " -m " +
                          ShellQuote(workstation.directory()) + " run NET";
  TmuxPane pane(80, 25, net + "; echo \"NET ended $?\"");
  START_TMUX_PANE(pane, std::string(kTitle));

  // Login or Logout: Ins, the server's name, the user and the password.
  pane.Keys("l");
  ASSERT_TRUE(pane.WaitFor("Server Connections")) << Shown(pane);
  pane.Keys("IC");
  ASSERT_TRUE(pane.WaitFor("Enter the Servername:")) << Shown(pane);
  pane.Bytes("SRV");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Enter Your Username:")) << Shown(pane);
  pane.Bytes("ADMIN");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Enter Your Password:")) << Shown(pane);
  pane.Bytes(network.password());
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Logged into Computer \\\\SRV as User ADMIN")) << Shown(pane);
  ASSERT_TRUE(pane.WaitFor("Set Your Time and Date Using Server's Clock?")) << Shown(pane);
  EXPECT_EQ(pane.Screen().find(network.password()), std::string::npos) << "the password shows";
  pane.Keys("Enter");  // NO
  ASSERT_TRUE(pane.WaitFor("\\\\SRV ")) << Shown(pane);
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor(std::string(kTitle))) << Shown(pane);

  // D: to the server's DATA, picked from the server's list and its shared directories.
  pane.Keys("d");
  ASSERT_TRUE(pane.WaitFor("Drive Connections to Other Computers")) << Shown(pane);
  pane.Keys("Down");
  pane.Keys("Down");
  pane.Keys("Down");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Server Connections")) << Shown(pane);
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Shared Directories/Devices on Server \\\\SRV")) << Shown(pane);
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("D:       Connected to \\\\SRV\\DATA")) << Shown(pane);
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor(std::string(kTitle))) << Shown(pane);

  // LPT1 to the server's only printer, which the server's list leads to at once.
  pane.Keys("p");
  ASSERT_TRUE(pane.WaitFor("Printer Connections to Other Computers")) << Shown(pane);
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Server Connections")) << Shown(pane);
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("LPT1     Printer Connected to \\\\SRV\\@LASER")) << Shown(pane);
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor(std::string(kTitle))) << Shown(pane);

  // View Print Jobs on SRV; the printer is halted first, so that jobs stay in the queue.
  pane.Keys("j");
  ASSERT_TRUE(pane.WaitFor("Server Connections")) << Shown(pane);
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Viewing My Jobs For All Printers")) << Shown(pane);
  pane.Keys("F7");
  ASSERT_TRUE(pane.WaitFor("Printers on \\\\SRV")) << Shown(pane);
  pane.Keys("Down");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Control For LPT1")) << Shown(pane);
  pane.Keys("Down");
  pane.Keys("Enter");  // Halt
  ASSERT_TRUE(pane.WaitFor("PAUSED")) << Shown(pane);
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitGone("Printers on")) << Shown(pane);

  // A job made of the file on the connected drive: Ins, copied from a file, the server's only
  // printer, printed at once, with a comment and one copy.
  pane.Keys("IC");
  ASSERT_TRUE(pane.WaitFor("Creating a Print Job...")) << Shown(pane);
  pane.Keys("c");
  ASSERT_TRUE(pane.WaitFor("Enter the Pathname of a File to Send:")) << Shown(pane);
  pane.Bytes("D:\\REPORT.TXT");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Start Time for Printing")) << Shown(pane);
  pane.Keys("Escape");  // no start time
  ASSERT_TRUE(pane.WaitFor("Enter a Comment for This Print Job:")) << Shown(pane);
  pane.Bytes("the walk");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("How Many Copies Do You Want to Print")) << Shown(pane);
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("@LASER            WAITING      ADMIN            the walk"))
      << Shown(pane);

  // The job, printed from the list to the port LPT1: a second job of the same file.
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Controlling the Selected Print Job")) << Shown(pane);
  pane.Keys("p");
  ASSERT_TRUE(pane.WaitFor("Enter-Select Printer, Esc-Abort Print")) << Shown(pane);
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitGone("Enter-Select Printer")) << Shown(pane);
  pane.Keys("Space");
  bool two = false;
  for (int i = 0; i < 50 && !two; ++i) {
    const std::string screen = pane.Screen();
    const size_t first = screen.find("@LASER            WAITING      ADMIN");
    two = first != std::string::npos &&
          screen.find("@LASER            WAITING      ADMIN", first + 1) != std::string::npos;
    if (!two) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(two) << Shown(pane);

  // Started again, the printer prints both.
  const size_t before = ReadHostFile(network.printed()).size();
  pane.Keys("F7");
  ASSERT_TRUE(pane.WaitFor("Printers on \\\\SRV")) << Shown(pane);
  pane.Keys("Down");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.WaitFor("Control For LPT1")) << Shown(pane);
  pane.Keys("Enter");  // Start
  ASSERT_TRUE(pane.WaitGone("Control For LPT1")) << Shown(pane);
  std::string printed;
  for (int i = 0; i < 100 && printed.size() < before + 2 * report.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    printed = ReadHostFile(network.printed());
  }
  EXPECT_EQ(printed.substr(before), report + report);
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitGone("Printers on")) << Shown(pane);

  // Back to the main menu and out: the terminal is the shell's again.
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor(std::string(kTitle))) << Shown(pane);
  pane.Keys("Escape");
  ASSERT_TRUE(pane.WaitFor("NET ended 0")) << Shown(pane);
  pane.ExpectRestored();
}

}  // namespace
}  // namespace qm::test
