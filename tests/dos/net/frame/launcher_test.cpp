// Other programs started from NET: a real child with its command tail as arguments, NET's
// screen back afterwards, the on-line manual that leaves the drive and directory as they were,
// and the user's own editor whose new path is kept only when asked.

#include "dos/net/frame/launcher.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/platform/os2/temp_drive.h"
#include "tests/support/net_rig.h"

namespace qm::net {
namespace {

using test::NetRig;

// A child program on T: that writes its arguments, one a line, beside itself and ends with 3.
class Launching : public ::testing::Test {
 protected:
  // Both children are host shell scripts that find their own directory through $0, so ARGS lands
  // in the root of T: whatever the current directory is. Status 3 is non-zero on purpose: a
  // launcher that took a child's exit code for a DOS error would fail the tests.
  void SetUp() override {
    for (const char* name : {"CHILD", "EDIT2"}) {
      drive_.Write(name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/ARGS\"\nexit 3\n");
      // The host starts the script itself, so it needs the execute bit. A failed ASSERT in SetUp
      // also keeps the test body from running.
      ASSERT_EQ(::chmod(drive_.HostPath(name).c_str(), 0755), 0);
    }
    // The empty file is only there so that the directory SUB exists to change into.
    drive_.Write("SUB/KEEP", "");
  }
  // The settings file must be on the drive before the NetRig is built, because NET reads it while
  // starting. A function that returns a value cannot use ASSERT, so each test checks ok() again
  // before it goes on.
  std::unique_ptr<NetRig> Rig(std::string_view config) {
    drive_.Write("QUILLMES.CFG", config);
    NetRig::Options options;
    // Nothing is swapped to disk: a TEMP or TMP that names no directory does not matter.
    options.environment = {"LAN_CFG=T:\\", "TEMP=T:\\MISSING", "TMP=Q:\\"};
    auto rig = std::make_unique<NetRig>(options);
    EXPECT_TRUE(rig->ok()) << rig->error();
    return rig;
  }
  // Each run of a child overwrites ARGS, so this shows the latest launch only.
  std::string Arguments() { return drive_.Read("ARGS"); }

  os2::TempDrive drive_;
};

TEST_F(Launching, RunsARealChildWhoseOwnExitCodeDoesNotCount) {
  std::unique_ptr<NetRig> rig = Rig("");
  ASSERT_TRUE(rig->ok());
  const std::string before = rig->TextAboveStatusLine();
  // The tail is split at blanks and nothing else: $B, & and both kinds of quotes mean something to
  // a host shell, yet must reach the child as plain text, giving five arguments.
  EXPECT_EQ(rig->net().launcher.Launch("T:\\CHILD", "A $B & 'C' \"D\""), kNoDosError);
  EXPECT_EQ(Arguments(), "A\n$B\n&\n'C'\n\"D\"\n");
  EXPECT_EQ(rig->TextAboveStatusLine(), before);
  EXPECT_TRUE(rig->net().help.available()) << "help is loaded again after the child";
  // Here the program never starts, which is what gives an error, unlike a child that ran and ended
  // with 3.
  EXPECT_NE(rig->net().launcher.Launch("T:\\MISSING", ""), kNoDosError);
  EXPECT_EQ(rig->TextAboveStatusLine(), before);
}

TEST_F(Launching, TheManualRunsWithItsParametersAndLeavesTheDirectoryAsItWas) {
  std::unique_ptr<NetRig> rig =
      Rig("[DOCS]\r\nONLINEMANUAL=YES\r\nPROGRAM=T:\\CHILD\r\nPARAMETERS=/PAGE 3\r\n");
  ASSERT_TRUE(rig->ok());
  Dos& dos = rig->net().dos;
  // Drives count from A as 0, so T is 19.
  const uint8_t drive = 'T' - 'A';
  (void)dos.SelectDrive(drive);
  // SUB rather than the root, so that a manual which went back to the root instead of the earlier
  // directory would be noticed.
  ASSERT_EQ(dos.ChangeDirectory("T:\\SUB"), kNoDosError);
  const NetRig::Outcome outcome = rig->RunMenuFunction(MenuFunction::kManual, {});
  EXPECT_TRUE(outcome.returned);
  EXPECT_EQ(Arguments(), "/PAGE\n3\n");
  EXPECT_EQ(dos.CurrentDrive(), drive);
  // The directory comes back without drive letter or leading backslash.
  EXPECT_EQ(dos.CurrentDirectory(drive).value, "SUB");
}

TEST_F(Launching, ANewEditorPathIsKeptOnlyWhenTheUserSaysSo) {
  std::unique_ptr<NetRig> rig = Rig("[NET]\r\nEDITOR=T:\\OLD\r\n");
  ASSERT_TRUE(rig->ok());
  ASSERT_EQ(rig->net().editor_path, "T:\\OLD");
  std::optional<std::string> edited;
  // Every run assigns the result anew, so a value left from the run before cannot pass for the
  // present one.
  const auto edit = [&edited](Net& net) { edited = EditWithOwnEditor(net); };
  // Each step pairs a text to wait for on the screen with the keys then typed.
  const NetRig::Outcome kept =
      rig->Run(edit, {
                         {"Enter the Full Path to the Text Editor You Want to Use", "t:\\child\r"},
                         {"Enter the Full Path to the File You Want to Edit:", "T:\\NOTE.TXT\r"},
                         {"Text Editor Parameter Changes", "\r"},
                     });
  EXPECT_TRUE(kept.done) << kept.failed << "\n" << kept.screen;
  EXPECT_EQ(edited, "T:\\NOTE.TXT");
  EXPECT_EQ(Arguments(), "T:\\NOTE.TXT\n");
  // The path typed as t:\child is stored in upper case, and Enter at the question accepts it.
  EXPECT_EQ(drive_.Read("QUILLMES.CFG"), "[NET]\r\nEDITOR=T:\\CHILD\r\n");
  EXPECT_EQ(rig->net().editor_path, "T:\\CHILD");

  // The same path again asks nothing; Esc at the file's prompt ends it all.
  const NetRig::Outcome same =
      rig->Run(edit, {
                         {"Enter the Full Path to the Text Editor You Want to Use", "\r"},
                         {"Enter the Full Path to the File You Want to Edit:", "T:\\OTHER.TXT\r"},
                     });
  EXPECT_TRUE(same.returned);
  // With the path unchanged there is nothing to keep, so the question must not appear.
  EXPECT_EQ(same.screen.find("Text Editor Parameter Changes"), std::string::npos) << same.screen;
  EXPECT_EQ(edited, "T:\\OTHER.TXT");
  const NetRig::Outcome cancelled =
      rig->Run(edit, {
                         {"Enter the Full Path to the Text Editor You Want to Use", "\r"},
                         {"Enter the Full Path to the File You Want to Edit:", "\x1b"},
                     });
  EXPECT_TRUE(cancelled.returned);
  EXPECT_EQ(edited, std::nullopt);

  // Esc in the question discards the new path.
  const NetRig::Outcome discarded =
      rig->Run(edit, {
                         {"Enter the Full Path to the Text Editor You Want to Use", "T:\\EDIT2\r"},
                         {"Enter the Full Path to the File You Want to Edit:", "T:\\NOTE.TXT\r"},
                         {"Text Editor Parameter Changes", "\x1b"},
                     });
  // EDIT2 is a real child, so the launch succeeds and the question is reached; only the Esc there
  // decides.
  EXPECT_TRUE(discarded.returned) << discarded.screen;
  EXPECT_EQ(drive_.Read("QUILLMES.CFG"), "[NET]\r\nEDITOR=T:\\CHILD\r\n");
  EXPECT_EQ(rig->net().editor_path, "T:\\CHILD");
}

TEST_F(Launching, AFailedEditorLaunchShowsTheErrorBox) {
  std::unique_ptr<NetRig> rig = Rig("");
  ASSERT_TRUE(rig->ok());
  // Starts with a value, so that the empty result below can only come from the call.
  std::optional<std::string> edited = "unset";
  const NetRig::Outcome outcome =
      rig->Run([&edited](Net& net) { edited = EditWithOwnEditor(net); },
               {
                   {"Enter the Full Path to the Text Editor You Want to Use", "T:\\NOWHERE\r"},
                   {"Enter the Full Path to the File You Want to Edit:", "T:\\NOTE.TXT\r"},
                   {"Unable to launch program. Check QUILLMES.CFG.", "\x1b"},
               });
  EXPECT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_EQ(edited, std::nullopt);
  // A path that could not be launched is not written to the settings, which stay empty.
  EXPECT_EQ(drive_.Read("QUILLMES.CFG"), "");
}

}  // namespace
}  // namespace qm::net
