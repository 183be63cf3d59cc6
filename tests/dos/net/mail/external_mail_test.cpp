// An outside mail program named in the settings runs in place of the built-in mail, with its
// parameters as arguments, and NET comes back to the drive and directory it had.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "dos/net/frame/net.h"
#include "tests/platform/os2/temp_drive.h"
#include "tests/support/net_rig.h"

namespace qm::net {
namespace {

using test::NetRig;

class ExternalMail : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.Write("MAILER", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/ARGS\"\ncd /\n");
    ASSERT_EQ(::chmod(drive_.HostPath("MAILER").c_str(), 0755), 0);
    // The file is there only so that SUB exists.
    drive_.Write("SUB/KEEP", "");
  }
  std::unique_ptr<NetRig> Rig(std::string_view config) {
    // Written before the rig is created; LAN_CFG then leads the session to it.
    drive_.Write("QUILLMES.CFG", config);
    NetRig::Options options;
    options.environment = {"LAN_CFG=T:\\"};
    auto rig = std::make_unique<NetRig>(options);
    // ASSERT_TRUE cannot be used in a function that returns a value, so the callers check ok()
    // again.
    EXPECT_TRUE(rig->ok()) << rig->error();
    return rig;
  }

  os2::TempDrive drive_;
};

TEST_F(ExternalMail, RunsTheProgramWithItsParametersAndKeepsTheDirectory) {
  std::unique_ptr<NetRig> rig =
      Rig("[E-MAIL]\r\nEXTERNALMAIL=YES\r\nPROGRAM=T:\\MAILER\r\nPARAMETERS=/USER $ANNA & 'x'\r\n");
  ASSERT_TRUE(rig->ok());
  Dos& dos = rig->net().dos;
  // DOS numbers drives from 0 for A:, so T: is 19.
  const uint8_t drive = 'T' - 'A';
  (void)dos.SelectDrive(drive);
  ASSERT_EQ(dos.ChangeDirectory("T:\\SUB"), kNoDosError);
  // No steps are given because no NET screen is expected; the test checks that the function
  // returned.
  const NetRig::Outcome outcome = rig->RunMenuFunction(MenuFunction::kMail, {});
  EXPECT_TRUE(outcome.returned);
  // The parameters are split at blanks only: $ANNA is not expanded, & starts nothing and the
  // quotes stay.
  EXPECT_EQ(drive_.Read("ARGS"), "/USER\n$ANNA\n&\n'x'\n");
  EXPECT_EQ(dos.CurrentDrive(), drive);
  EXPECT_EQ(dos.CurrentDirectory(drive).value, "SUB");
  // The title of the built-in mail must not appear, or both would have run.
  EXPECT_EQ(outcome.screen.find(" Mail Services at:"), std::string::npos);
}

TEST_F(ExternalMail, AProgramThatCannotStartShowsTheLaunchError) {
  std::unique_ptr<NetRig> rig = Rig("[E-MAIL]\r\nEXTERNALMAIL=YES\r\nPROGRAM=T:\\MISSING\r\n");
  ASSERT_TRUE(rig->ok());
  (void)rig->net().dos.SelectDrive('T' - 'A');
  // The failed launch has to be shown to the user, so this run waits for a message.
  const NetRig::Outcome outcome = rig->RunMenuFunction(
      MenuFunction::kMail, {{"Unable to launch program. Check QUILLMES.CFG.", ""}});
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
}

}  // namespace
}  // namespace qm::net
