// A DOS program on a workstation, in a DOS session of its own: it logs in, redirects a drive,
// lists it, copies a file on the server, prints through a redirected port and logs out, through
// INT 21h, the bridge VDMRDIR, the link driver and the workstation daemon QMDAEMON, against a
// real SERVER. The server's shared directory on the host shows the copy, its printer the line.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/text.h"
#include "tests/system/network_rig.h"

namespace qm::test {
namespace {

std::string ReadHostFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(DosSession, LogsInRedirectsListsCopiesOnTheServerAndLogsOut) {
  Network network({.workstations = 1});
  ASSERT_EQ(network.failure(), "");
  TestMachine& workstation = network.workstation(0);
  // The workstation runs DOS sessions with the bridge, and the daemon that serves them, as
  // init made it.

  // More than one request of the redirector holds, with every byte value.
  std::string contents;
  for (int i = 0; contents.size() < 200'000; ++i) contents += static_cast<char>((i * 7) % 256);
  std::ofstream(network.data() + "/SOURCE.TXT", std::ios::binary) << contents;

  const Outcome dos = workstation.Run({"QMTDOSCL"}, network.password() + "\n");
  EXPECT_EQ(dos.exit_code, 0) << dos.output << workstation.Log();
  EXPECT_EQ(dos.output, Format("login 0\nredirect 0\nlist 0 4 Y: \\\\SRV\\DATA\nopen 0\n"
                               "create 0\ncopy 0 %zu\nrefused 6 6\nclose 0\nredirect 0\nprint 0\n"
                               "logout 0\nlist 18\n",
                               contents.size()))
      << workstation.Log();
  const std::string copy = ReadHostFile(network.data() + "/COPY.TXT");
  EXPECT_EQ(copy.size(), contents.size());
  EXPECT_TRUE(copy == contents) << "the copy differs from its source";
  // The refused copy left the workstation's own file empty.
  EXPECT_EQ(ReadHostFile(workstation.Path("c/LOCAL.TXT")), "");
  // The line reached the server's printer.
  std::string printed;
  for (int i = 0; i < 100 && printed.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    printed = ReadHostFile(network.printed());
  }
  EXPECT_EQ(printed, "printed by a DOS program\r\n");
}

}  // namespace
}  // namespace qm::test
