// The bridge on a machine whose link driver has no redirector: the installation checks tell a
// DOS program of no network, and its calls for the redirector fail.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/dos/session.h"
#include "platform/os2/machine.h"
#include "tests/support/machine_rig.h"

namespace qm::dos {
namespace {

TEST(BridgeWithoutRedirector, ReportsNoNetworkAndFailsItsCalls) {
  test::TestMachine machine;
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  // The bridge alone, as the workstation has it.
  machine.RemoveConfigLine("IFS=QUILLMES.IFS");
  machine.RemoveConfigLine("DEVICE=VDMNET.SYS");
  machine.RemoveConfigLine("RUN=QMDAEMON");
  const test::Outcome up = machine.Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << machine.Log();
  ::setenv("QMESH_MACHINE", machine.directory().c_str(), 1);
  os2::SetMachineDirectory(machine.directory());
  Result<std::unique_ptr<Session>> session = Session::Create();
  ASSERT_TRUE(session.ok()) << session.status();
  Session& dos = **session;
  ASSERT_NE(dos.FindDevice("VDMRDIR$"), kEndOfChain);

  struct Case {
    uint8_t interrupt;
    Registers in;
  } cases[] = {
      {0x2F, {.ax = 0xB800, .bx = 0x0001}},
      {0x2F, {.ax = 0xB809, .bx = 0x0001}},
      {0x2A, {.ax = 0x0000, .bx = 0x0001}},
  };
  for (const Case& c : cases) {
    Registers r = c.in;
    dos.Interrupt(c.interrupt, r);
    EXPECT_EQ(r.ax, c.in.ax) << std::hex << c.in.ax;
    EXPECT_EQ(r.bx, c.in.bx) << std::hex << c.in.ax;
  }
  Registers flag{.ax = 0x5F9A};
  dos.Interrupt(0x21, flag);
  EXPECT_TRUE(flag.carry());
  EXPECT_EQ(flag.ax, 0x5A);
}

}  // namespace
}  // namespace qm::dos
