// The voice card as a machine's DOS sessions get it: from the DEVICE=QMVOICE.SYS line of
// CONFIG.SYS, on the pcm that the line names.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/dos/session.h"
#include "platform/dos/voice.h"
#include "platform/os2/machine.h"
#include "tests/platform/dos/voice/sound_files.h"
#include "tests/support/machine_rig.h"

namespace qm::dos {
namespace {

TEST(VoiceCardFromConfig, EverySessionOfTheMachineFindsIt) {
  // Constructed first because this sets ALSA_CONFIG_PATH to the file that defines kTestSound;
  // being destroyed last, it removes that file only after the machine object is gone.
  testing::SoundFiles files;
  test::TestMachine machine;
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  machine.AddConfigLines(std::string("DEVICE=QMVOICE.SYS ") + testing::kTestSound + "\n");
  const test::Outcome up = machine.Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << machine.Log();
  ::setenv("QMESH_MACHINE", machine.directory().c_str(), 1);
  os2::SetMachineDirectory(machine.directory());

  // A session ends with its pass of the loop, so the second one has to find a driver that was
  // installed for it.
  for (int session_number = 0; session_number < 2; ++session_number) {
    Result<std::unique_ptr<Session>> session = Session::Create();
    ASSERT_TRUE(session.ok()) << session.status();
    // The id goes in AH and AL stays 0, the installation check: an id of 0xC0 would give AX =
    // 0xC000. A driver that is present answers AL = 0xFF.
    Registers check{.ax = static_cast<uint16_t>(kFirstMultiplexId << 8)};
    (*session)->Interrupt(0x2F, check);
    ASSERT_EQ(check.al(), 0xFF);
    const FarPointer entry{check.bx, check.cx};
    const std::optional<Bytes> mark =
        (*session)->memory().At({static_cast<uint16_t>(entry.offset - 4), entry.segment}, 4);
    ASSERT_TRUE(mark);
    EXPECT_EQ(AsText(*mark), "VPID");
  }
  EXPECT_EQ(machine.Down().exit_code, 0);
}

}  // namespace
}  // namespace qm::dos
