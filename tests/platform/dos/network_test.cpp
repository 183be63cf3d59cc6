// A DOS program of a workstation reaches a real SERVER through the kernel's file calls: a UNC
// pattern lists the server's queues and shares, a redirected drive lists and opens its files and
// keeps its letter in a true name, and a redirected port prints on the server's printer.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/text.h"
#include "tests/system/network_rig.h"

namespace qm::test {
namespace {

TEST(DosNetwork, UncPatternsRedirectedDrivesAndPortsReachTheServer) {
  Network network({.workstations = 1});
  ASSERT_EQ(network.failure(), "");
  TestMachine& workstation = network.workstation(0);
  std::ofstream(network.data() + "/SHARED.TXT") << "on the server";
  ASSERT_EQ(network.Use(workstation, 'Y', "\\\\SRV\\DATA").exit_code, 0);
  const Outcome port = workstation.Qmesh({"use", "LPT2", "\\\\SRV\\@LASER", "--user", "ADMIN"},
                                         network.password() + "\n");
  ASSERT_EQ(port.exit_code, 0) << port.output;

  const Outcome dos = workstation.Run({"QMTDOSNK"});
  EXPECT_EQ(dos.exit_code, 0) << dos.output << workstation.Log();
  EXPECT_EQ(dos.output,
            "find \\\\SRV\\@*.*: @LASER/01 end 18\n"
            "find \\\\SRV\\?*.*: @LASER/01 DATA/10 end 18\n"
            "find Y:\\*.TXT: README.TXT/20 SHARED.TXT/20 end 18\n"
            "find \\\\SRV\\DATA\\*.TXT: README.TXT/20 SHARED.TXT/20 end 18\n"
            "truename 0 Y:\\SHARED.TXT\n"
            "drive 0 1000\n"
            "file 0 8000 0 on the server\n"
            "port 0 1080 0 0\n")
      << workstation.Log();

  // The job reaches the server's printer.
  std::string printed;
  for (int i = 0; i < 100 && printed.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream file(network.printed());
    printed.assign(std::istreambuf_iterator<char>(file), {});
  }
  EXPECT_EQ(printed, "printed through the network\r\n");
}

TEST(DosNetwork, AServerThatStopsAnsweringIsACriticalErrorOfTheDrive) {
  Network network({.workstations = 1});
  ASSERT_EQ(network.failure(), "");
  TestMachine& workstation = network.workstation(0);
  std::ofstream(network.data() + "/SHARED.TXT") << "on the server";
  ASSERT_EQ(network.Use(workstation, 'Y', "\\\\SRV\\DATA").exit_code, 0);

  Outcome dos;
  std::thread program([&] { dos = workstation.Run({"QMTDOSNK", "critical"}); });
  // Once the program has the file open, its server goes.
  bool opened = false;
  for (int i = 0; i < 300 && !opened; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    opened = std::filesystem::exists(workstation.Path("c/OPENED"));
  }
  EXPECT_TRUE(opened);
  EXPECT_EQ(network.server().Down().exit_code, 0);
  std::ofstream(workstation.Path("c/GO")) << "";
  program.join();
  // The handler heard of a failure of drive Y: (24; not a character device, reading) and was
  // asked again after its retry; its "fail" failed the read with error 83.
  EXPECT_EQ(dos.exit_code, 0) << dos.output << workstation.Log();
  EXPECT_EQ(dos.output, "read 83 asked 2 ah 00 al 24 di 000C error 64\n");
}

}  // namespace
}  // namespace qm::test
