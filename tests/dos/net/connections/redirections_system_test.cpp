// Drive and printer connections through the DOS network calls of a workstation's session: the
// bridge, the link driver and the workstation daemon, against a real SERVER.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "dos/net/connections/connection_lines.h"
#include "dos/net/connections/redirections.h"
#include "dos/net/system/dos.h"
#include "platform/dos/session.h"
#include "tests/support/net_network.h"

namespace qm::net {
namespace {

// Connects, lists and cancels redirections by calling the connection functions directly on the
// session's DOS, with no window between. The network is registered by this constant's initialiser,
// which runs before any test, and nothing reads the constant afterwards. Each test makes its
// connections, reads the table, cancels, and reads the table anew, because a table is a snapshot
// that does not follow later changes.
[[maybe_unused]] const test::NetNetwork* const kNetwork =
    test::NetNetwork::Register({.read_only_share = true});

class Redirections : public test::NetNetworkTest {
 protected:
  Redirections() : NetNetworkTest({.net = false, .logged_in = true}) {}

  // Also clears what a test left connected when an assertion stopped it early. Names that are not
  // connected may fail, so the results are dropped.
  void TearDown() override {
    if (has_dos()) {
      for (const std::string_view local : {"Y:", "X:", "LPT1", "LPT2", "COM1"}) {
        static_cast<void>(CancelRedirection(dos(), local, false));
      }
    }
    NetNetworkTest::TearDown();
  }
};

TEST_F(Redirections, AConnectedDriveIsListedAndReadAndCancelled) {
  std::ofstream(network().data() + "/HELLO.TXT") << "hello from the server\r\n";
  // The server's own name for the share, as a connection is made with it.
  const std::optional<std::string> translated = TranslatePath(dos(), "\\\\SRV\\DATA\\?");
  ASSERT_TRUE(translated.has_value());
  ASSERT_TRUE(translated->ends_with("\\?")) << *translated;
  // Drops the two characters of the "\?" ending, which the assertion above has made sure of, and
  // leaves the bare share name.
  const std::string network = translated->substr(0, translated->size() - 2);
  EXPECT_TRUE(EqualsIgnoreCase(network, "\\\\SRV\\DATA")) << network;

  ASSERT_EQ(Redirect(dos(), RedirectionType::kDisk, "Y:", network, "", false), kNoDosError);
  ConnectionTable drives = ReadConnections(dos(), Devices::kDrives, false);
  EXPECT_EQ(drives.error, kNoDosError);
  ConnectionLine* y = FindLine(drives, "Y:");
  ASSERT_NE(y, nullptr) << "DOS counts " << drives.lines.size() << " drive letters";
  EXPECT_TRUE(EqualsIgnoreCase(y->network, "\\\\SRV\\DATA")) << y->network;
  EXPECT_EQ(y->flags, 0);

  const DosResult<uint16_t> file = dos().Open("Y:\\HELLO.TXT", 0x20);
  ASSERT_TRUE(file.ok()) << file.error;
  const DosResult<uint16_t> read = dos().Read(file.value, dos().scratch() + 1024, 100);
  // The read asks for 100 bytes and the file has 23, so the string is cut at the count that DOS
  // returned.
  EXPECT_EQ(dos().String(dos().scratch() + 1024, read.value), "hello from the server\r\n");
  EXPECT_EQ(dos().Close(file.value), kNoDosError);

  EXPECT_EQ(CancelRedirection(dos(), "Y:", false), kNoDosError);
  drives = ReadConnections(dos(), Devices::kDrives, false);
  // The letter keeps its line after the cancel and only loses its connection.
  ASSERT_NE(FindLine(drives, "Y:"), nullptr);
  EXPECT_FALSE(FindLine(drives, "Y:")->connected());
  // A resource that the server does not share.
  const DosError missing =
      Redirect(dos(), RedirectionType::kDisk, "X:", "\\\\SRV\\NOSUCH", "", false);
  // Any error will do here; which one is left open.
  EXPECT_NE(missing, kNoDosError);
}

TEST_F(Redirections, Lpt1AndPrnShowOneConnection) {
  ASSERT_EQ(Redirect(dos(), RedirectionType::kPrinter, "LPT1", "\\\\SRV\\@LASER", "", false),
            kNoDosError);
  // A second device on the same printer shows later that cancelling goes by the local name, not by
  // the network name.
  ASSERT_EQ(Redirect(dos(), RedirectionType::kPrinter, "COM1", "\\\\SRV\\@LASER", "", false),
            kNoDosError);
  ConnectionTable printers = ReadConnections(dos(), Devices::kPrinters, false);
  EXPECT_EQ(printers.error, kNoDosError);
  EXPECT_TRUE(EqualsIgnoreCase(FindLine(printers, "LPT1")->network, "\\\\SRV\\@LASER"));
  // PRN was never redirected itself; its line repeats the connection of LPT1.
  EXPECT_TRUE(EqualsIgnoreCase(FindLine(printers, "PRN")->network, "\\\\SRV\\@LASER"));
  EXPECT_TRUE(EqualsIgnoreCase(FindLine(printers, "COM1")->network, "\\\\SRV\\@LASER"));
  EXPECT_FALSE(FindLine(printers, "LPT2")->connected());

  EXPECT_EQ(CancelRedirection(dos(), "LPT1", false), kNoDosError);
  printers = ReadConnections(dos(), Devices::kPrinters, false);
  EXPECT_FALSE(FindLine(printers, "LPT1")->connected());
  // Cancelling LPT1 clears PRN as well, without a call of its own.
  EXPECT_FALSE(FindLine(printers, "PRN")->connected());
  EXPECT_TRUE(FindLine(printers, "COM1")->connected());
}

}  // namespace
}  // namespace qm::net
