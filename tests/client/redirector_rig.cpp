#include "tests/client/redirector_rig.h"

#include <cstdlib>
#include <memory>

#include "platform/os2/machine.h"
#include "tests/support/machine_rig.h"

namespace qm::testing {
namespace {

// One machine serves the suite: each test starts with a clean log, script and list of
// attachments (see Reset).
std::unique_ptr<test::TestMachine> machine;
bool machine_up = false;

}  // namespace

void RedirectorTest::SetUpTestSuite() {
  machine = std::make_unique<test::TestMachine>();
  ASSERT_TRUE(machine->created()) << machine->init_outcome().output;
  machine->RemoveConfigLine("IFS=QUILLMES.IFS");
  machine->AddConfigLines("IFS=QMTESTRD.IFS\n");
  const test::Outcome up = machine->Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << machine->Log();
  ::setenv("QMESH_MACHINE", machine->directory().c_str(), 1);
  os2::SetMachineDirectory(machine->directory());
  machine_up = true;
}

// Before the program's statics go, which the rig's end still needs.
void RedirectorTest::TearDownTestSuite() {
  machine.reset();
  machine_up = false;
}

void RedirectorTest::SetUp() {
  ASSERT_TRUE(machine_up) << "the machine did not start";
  Reset();
}

const std::string& RedirectorTest::directory() { return machine->directory(); }

RigFile RedirectorTest::OpenFile(const std::string& name, uint32_t position) {
  Result<os2::Opened> opened =
      os2::DosOpen("C:\\" + name, os2::kOpenIfExists | os2::kCreateIfNew,
                   os2::kAccessReadWrite | os2::kShareDenyNone, os2::kAttrNormal, 200);
  EXPECT_TRUE(opened.ok()) << opened.status();
  if (!opened.ok()) return RigFile();
  RigFile file(opened->handle);
  uint32_t at = 0;
  EXPECT_EQ(os2::DosSetFilePtr(file.handle, position, 0, &at), NO_ERROR);
  return file;
}

}  // namespace qm::testing
