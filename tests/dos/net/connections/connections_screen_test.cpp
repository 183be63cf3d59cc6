// The drive and printer windows and the shared resource list, driven by keys in the whole
// program on a workstation, against a real SERVER.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "dos/net/connections/connection_lines.h"
#include "dos/net/connections/redirections.h"
#include "dos/net/connections/resources.h"
#include "dos/net/frame/net.h"
#include "tests/support/net_network.h"
#include "tests/support/net_rig.h"
#include "tests/system/network_rig.h"

namespace qm::net {
namespace {

// Runs the drive and printer windows by scripts of steps, where a step pairs a text awaited on the
// screen with the keys then sent. After a run the tests look at the screen it left and also ask
// DOS for the connection lines, so that what the window shows and what DOS holds are checked
// apart. Connections outlast a run, and later runs in a test build on those made earlier. The
// fixture cancels the names the tests use when a test ends.
constexpr std::string_view kDel = "\x1b[3~";

// Logged in as ADMIN, so that the server list offers \\SRV.
class ConnectionWindows : public test::NetNetworkTest {
 protected:
  ConnectionWindows() : NetNetworkTest({.logged_in = true}) {}

  // Cancels before the base class takes the session down, and only if there is one. The results
  // are dropped because a name that the test left unconnected is expected to fail.
  void TearDown() override {
    if (has_dos()) {
      for (const std::string_view local : {"X:", "Y:", "LPT1", "LPT2"}) {
        static_cast<void>(CancelRedirection(dos(), local, false));
      }
    }
    NetNetworkTest::TearDown();
  }

  ConnectionTable Lines(Devices devices) { return ReadConnections(dos(), devices, false); }
  // Tells a line without a connection, which gives "", from a name that has no line at all, which
  // gives "(no line)". A check against "" therefore also proves that the line is there. The table
  // stays in a local because the line found points into it.
  std::string Network(Devices devices, std::string_view name) {
    ConnectionTable table = Lines(devices);
    const ConnectionLine* line = FindLine(table, name);
    return line ? line->network : "(no line)";
  }
  // A failed open comes back as text with the DOS error, so a comparison with the expected content
  // fails and shows the error. At most 200 bytes are read.
  std::string ReadFile(std::string_view path) {
    const DosResult<uint16_t> file = dos().Open(path, 0x20);
    if (!file.ok()) return "(error " + std::to_string(file.error) + ")";
    const DosResult<uint16_t> read = dos().Read(file.value, dos().scratch() + 1024, 200);
    static_cast<void>(dos().Close(file.value));
    return dos().String(dos().scratch() + 1024, read.value);
  }
};

TEST_F(ConnectionWindows, ConnectsADriveFromTheListAndCancelsIt) {
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read through Y:.
  std::ofstream(network().data() + "/NOTE.TXT") << "through the drive window";
  // The list of the server's directories, with the user's rights on each.
  const test::NetRig::Outcome listed = rig_->RunMenuFunction(
      MenuFunction::kDrives, {{" Drive Connections to Other Computers", "Y\r"},
                              {" Connect to Computer:", "\r"},
                              {"RO ", ""}});
  ASSERT_TRUE(listed.done) << listed.failed << "\n" << listed.screen;
  EXPECT_NE(listed.screen.find("Shared Directories/Devices on Server \\\\SRV"), std::string::npos);
  EXPECT_NE(listed.screen.find(" Directory     Access Rights  Description"), std::string::npos)
      << listed.screen;
  EXPECT_NE(listed.screen.find(" DATA          RWCMLDKNEA"), std::string::npos) << listed.screen;
  // The script stopped at the list without taking a row, so nothing may be connected yet.
  EXPECT_EQ(Network(Devices::kDrives, "Y:"), "");

  // RO is awaited although DATA is taken: it comes after DATA, so both rows are drawn when Enter
  // is sent.
  const test::NetRig::Outcome connected = rig_->RunMenuFunction(
      MenuFunction::kDrives, {{" Drive Connections to Other Computers", "Y\r"},
                              {" Connect to Computer:", "\r"},
                              {"RO ", "\r"},  // DATA is first: Enter takes it
                              {"Connected to \\\\SRV\\DATA", ""}});
  ASSERT_TRUE(connected.done) << connected.failed << "\n" << connected.screen;
  EXPECT_TRUE(EqualsIgnoreCase(Network(Devices::kDrives, "Y:"), "\\\\SRV\\DATA"));
  // Reading a file through the letter shows that the connection carries data and is not merely
  // listed.
  EXPECT_EQ(ReadFile("Y:\\NOTE.TXT"), "through the drive window");

  // Esc at the question keeps the connection; Del cancels it.
  const test::NetRig::Outcome kept = rig_->RunMenuFunction(
      MenuFunction::kDrives, {{" Drive Connections to Other Computers", "Y\r"},
                              {"Press Enter to Replace the Connection (Esc to Cancel)", "\x1b"},
                              {"Connected to \\\\SRV\\DATA", std::string(kDel)},
                              {"Enter the Drive You Want to Disconnect:", "\r"},
                              {" Y:          \u00AB Available \u00BB", ""}});
  EXPECT_TRUE(kept.done) << kept.failed << "\n" << kept.screen;
  EXPECT_EQ(Network(Devices::kDrives, "Y:"), "");
}

TEST_F(ConnectionWindows, AStarCancelsEveryConnectionAndTheFloppiesAreRefused) {
  ASSERT_EQ(Redirect(dos(), RedirectionType::kDisk, "X:", "\\\\SRV\\DATA", "", false), kNoDosError);
  ASSERT_EQ(Redirect(dos(), RedirectionType::kDisk, "Y:", "\\\\SRV\\RO", "", false), kNoDosError);
  // Y moves to the line without opening it, and Del then asks for a drive with Y: already in the
  // field. The two backspaces erase those two characters before the star is typed. The last step
  // waits for the X: row, which was not the selected one.
  const test::NetRig::Outcome cancelled = rig_->RunMenuFunction(
      MenuFunction::kDrives, {{" Drive Connections to Other Computers", "Y"},
                              {"Connected to \\\\SRV\\RO", std::string(kDel)},
                              {"Enter the Drive You Want to Disconnect:", "\x7f\x7f*\r"},
                              {" X:          \u00AB Available \u00BB", ""}});
  EXPECT_TRUE(cancelled.done) << cancelled.failed << "\n" << cancelled.screen;
  EXPECT_EQ(Network(Devices::kDrives, "X:"), "");
  EXPECT_EQ(Network(Devices::kDrives, "Y:"), "");

  // A floppy is refused as soon as Enter is pressed, before a computer is asked for.
  const test::NetRig::Outcome refused = rig_->RunMenuFunction(
      MenuFunction::kDrives,
      {{" Drive Connections", "A\r"}, {"Drive is not available for connection", ""}});
  EXPECT_TRUE(refused.done) << refused.failed << "\n" << refused.screen;
  EXPECT_EQ(Network(Devices::kDrives, "A:"), "");
}

TEST_F(ConnectionWindows, ConnectsLpt1ToThePrinterAndCancelsIt) {
  const test::NetRig::Outcome connected = rig_->RunMenuFunction(
      MenuFunction::kPrinters, {{" Printer Connections to Other Computers", "1\r"},
                                {" Connect to Computer:", "\r"},
                                {"Printer Connected to \\\\SRV\\@LASER", ""}});
  ASSERT_TRUE(connected.done) << connected.failed << "\n" << connected.screen;
  // The server shares one printer: it is taken without a list.
  EXPECT_EQ(connected.screen.find("Shared Directories/Devices"), std::string::npos);
  // PRN is asked for although LPT1 was connected: the two lines show the same redirection.
  EXPECT_TRUE(EqualsIgnoreCase(Network(Devices::kPrinters, "PRN"), "\\\\SRV\\@LASER"));

  // No line is picked first: the window opens with LPT1 as the one that Del offers, and Enter
  // accepts it.
  const test::NetRig::Outcome cancelled = rig_->RunMenuFunction(
      MenuFunction::kPrinters, {{"Printer Connected to", std::string(kDel)},
                                {"Enter the Printer You Want to Disconnect:", "\r"},
                                {" LPT1     Printer   \u00AB Available \u00BB", ""}});
  EXPECT_TRUE(cancelled.done) << cancelled.failed << "\n" << cancelled.screen;
  EXPECT_EQ(Network(Devices::kPrinters, "PRN"), "");
}

}  // namespace
}  // namespace qm::net
