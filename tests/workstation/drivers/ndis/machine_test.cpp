// OV-NDIS in a running machine: qmeshd loads it from CONFIG.SYS, once for each line, what it
// says reaches the machine's log, and a start that fails stops the machine at its line.

#include <gtest/gtest.h>

#include <fstream>

#include "base/text.h"
#include "tests/support/machine_rig.h"

namespace qm::ovndis {
namespace {

void AddSections(test::TestMachine& machine, std::string_view sections) {
  std::ofstream(machine.Path("PROTOCOL.INI"), std::ios::app) << sections;
}

size_t Count(std::string_view text, std::string_view what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST(InAMachine, EachLineStartsAnInstance) {
  test::TestMachine machine;
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  machine.AddConfigLines("DEVICE=PROTMAN.SYS\nDEVICE=OVNDIS.SYS\nDEVICE=OVNDIS.SYS NOLOGO\n");
  AddSections(machine,
              "[OVNDIS_NIF]\n  DRIVERNAME = OVNDIS$\n  BINDINGS = NIC\n"
              "[OVNDIS2_NIF]\n  DRIVERNAME = OVNDIS2$\n  BINDINGS = NIC2\n  VERBOSE\n");
  const test::Outcome up = machine.Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << machine.Log();
  const std::string log = machine.Log();
  EXPECT_EQ(Count(log, "OV-NDIS (OVTARNBU to NDIS) driver V2.09\r\n"), 1u) << log;
  EXPECT_EQ(Count(log, "---- OV-NDIS driver installed ----"), 1u) << log;
  EXPECT_EQ(Count(log, "Binding to Module    NIC2"), 1u) << log;
  // Neither card is there: the Protocol Manager says so, and the machine runs.
  EXPECT_NE(log.find("OVNDIS_NIF"), std::string::npos) << log;
  const test::Outcome status = machine.Status();
  EXPECT_NE(status.output.find("OVNDIS.SYS NOLOGO"), std::string::npos) << status.output;
}

TEST(InAMachine, AFailedStartStopsTheMachineAtItsLine) {
  test::TestMachine machine;
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  machine.AddConfigLines("DEVICE=PROTMAN.SYS\nDEVICE=OVNDIS.SYS\n");
  AddSections(machine, "[OVNDIS_NIF]\n  DRIVERNAME = OVNDIS$\n  PACKET_SIZE = 4491\n");
  const test::Outcome up = machine.Up();
  EXPECT_NE(up.exit_code, 0) << up.output;
  EXPECT_NE(up.output.find("OVNDIS.SYS"), std::string::npos) << up.output;
  const std::string log = machine.Log();
  EXPECT_NE(log.find("\r\nERROR: \aSwitch value not in range\r\nPACKET_SIZE=4491\r\n"
                     "Valid range is 512 to 4490\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("---- OV-NDIS driver NOT installed ----"), std::string::npos) << log;
  EXPECT_EQ(machine.KernelProcess(), 0);
}

}  // namespace
}  // namespace qm::ovndis
