// NET's main menu with its items from the registry, F6, the manual item, and the way out that
// leaves the user's DOS screen as it was.

#include "dos/net/frame/program.h"

#include <gtest/gtest.h>

#include "platform/dos/console.h"
#include "tests/platform/os2/temp_drive.h"
#include "tests/support/net_rig.h"

namespace qm::net {
namespace {

using test::NetRig;

// What DOS had on the screen before NET started.
void PaintDosScreen(dos::Session& session) {
  for (uint16_t cell = 0; cell < kScreenColumns * kScreenRows; ++cell) {
    const uint8_t bytes[2] = {static_cast<uint8_t>('A' + cell % 26), 0x07};
    ASSERT_TRUE(session.memory().Put({static_cast<uint16_t>(cell * 2), dos::kColourVideoSegment},
                                     Bytes(bytes, 2)));
  }
}

TEST(NetMainMenu, ShowsItsItemsAndLeavesTheDosScreenAsItWas) {
  os2::TempDrive drive;
  drive.Write("CFG/QUILLMES.CFG", "[DOCS]\r\nONLINEMANUAL=YES\r\n");
  NetRig::Options options;
  options.environment = {"LAN_CFG=T:\\CFG"};
  options.start = false;
  NetRig rig(options);
  ASSERT_TRUE(rig.ok()) << rig.error();
  PaintDosScreen(rig.session());
  const std::string before = rig.Text();
  rig.program().Start();
  const NetRig::Outcome outcome = rig.RunMainMenu({{"Main Functions - Quillmesh NET", ""}});
  ASSERT_TRUE(outcome.done) << outcome.screen;
  for (const char* item :
       {"Connect to Other Computers' Drives", "Connect to Other Computers' Printers",
        "View Print Jobs", "Send and Receive Mail", "Chat With Another User", "Login or Logout",
        "User Account Management", "Monitor & Manage Network Activity",
        "Monitor & Manage Server Activity", "Display On-Line User's Manual"}) {
    EXPECT_NE(outcome.screen.find(item), std::string::npos) << item << "\n" << outcome.screen;
  }
  EXPECT_NE(outcome.screen.find("Enter-Select Option, F8-Preferences, Esc-Exit, F1-Help"),
            std::string::npos)
      << outcome.screen;
  EXPECT_TRUE(outcome.returned);
  rig.program().Finish();
  EXPECT_EQ(rig.Text(), before);
}

TEST(NetMainMenu, HidesTheManualUnlessTheSettingsAskForIt) {
  os2::TempDrive drive;
  drive.Write("CFG/QUILLMES.CFG", "[CONFIG]\r\nCOLOR=SKY\r\n");
  NetRig::Options options;
  options.environment = {"LAN_CFG=T:\\CFG"};
  NetRig rig(options);
  ASSERT_TRUE(rig.ok()) << rig.error();
  EXPECT_EQ(rig.program().main_menu().rows, 9);
  // O only beeps: the menu stays, nothing else opens.
  const NetRig::Outcome outcome =
      rig.RunMainMenu({{"Main Functions", "o"}, {"Main Functions", ""}});
  ASSERT_TRUE(outcome.done) << outcome.screen;
  EXPECT_EQ(outcome.screen.find("On-Line User's Manual"), std::string::npos) << outcome.screen;
  EXPECT_EQ(outcome.screen.find("Unable to launch"), std::string::npos) << outcome.screen;
}

TEST(NetMainMenu, TheManualWithoutAProgramAndF6WithoutComspecShowTheLaunchError) {
  os2::TempDrive drive;
  drive.Write("CFG/QUILLMES.CFG", "[DOCS]\r\nONLINEMANUAL=YES\r\n[E-MAIL]\r\nPROGRAM=X\r\n");
  NetRig::Options options;
  options.environment = {"LAN_CFG=T:\\CFG"};
  NetRig rig(options);
  ASSERT_TRUE(rig.ok()) << rig.error();
  EXPECT_EQ(rig.program().main_menu().rows, 10);
  for (const char* keys : {"O", "\x1b[17~"}) {  // the manual, F6
    const NetRig::Outcome outcome = rig.RunMainMenu(
        {{"Main Functions", keys}, {"Unable to launch program. Check QUILLMES.CFG.", ""}});
    EXPECT_TRUE(outcome.done) << keys << "\n" << outcome.screen;
    EXPECT_NE(outcome.screen.find("An error has occurred, press ESC to continue"),
              std::string::npos)
        << outcome.screen;
  }
}

TEST(NetMainMenu, AnItemWithoutItsFunctionOnlyBeeps) {
  NetRig rig;
  ASSERT_TRUE(rig.ok()) << rig.error();
  // Whatever is registered, Enter on each item comes back to the menu once its screen is left;
  // an item whose function is missing leaves the menu standing.
  for (uint16_t item = 0; item < 9; ++item) {
    if (FindMenuFunction(static_cast<MenuFunction>(item)) != nullptr) continue;
    rig.net().menu_item = item;
    const NetRig::Outcome outcome =
        rig.RunMainMenu({{"Main Functions", "\r"}, {"Main Functions", ""}});
    EXPECT_TRUE(outcome.done) << item << "\n" << outcome.screen;
    EXPECT_EQ(rig.net().menu_item, item);
  }
}

}  // namespace
}  // namespace qm::net
