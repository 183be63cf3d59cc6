// The colour schemes: found by name in any case, applied to each window as it opens (and held
// back where the window or the screen asks for it), and chosen in Preferences.

#include "dos/net/frame/schemes.h"

#include <gtest/gtest.h>

#include "tests/platform/os2/temp_drive.h"
#include "tests/support/net_rig.h"

namespace qm::net {
namespace {

using test::NetRig;

TEST(NetColorSchemes, AreFoundByNameInAnyCase) {
  // Checked with ASSERT because front() and back() need a list that is not empty.
  ASSERT_EQ(BuiltInSchemes().size(), 12u);
  EXPECT_EQ(BuiltInSchemes().front().Name(), "CLASSIC");
  EXPECT_EQ(BuiltInSchemes().back().Name(), "MONOINV");
  ASSERT_NE(FindScheme("ocean"), nullptr);
  EXPECT_EQ(FindScheme("ocean")->Name(), "OCEAN");
  EXPECT_EQ(FindScheme("WhiteBrd")->Name(), "WHITEBRD");  // eight letters, no NUL
  // The whole name must match: neither a shorter piece of OCEAN nor a longer word that starts with
  // it will do, and an empty name finds nothing.
  EXPECT_EQ(FindScheme("OCEA"), nullptr);
  EXPECT_EQ(FindScheme("OCEANS"), nullptr);
  EXPECT_EQ(FindScheme(""), nullptr);
}

// The settings live in a subdirectory named by LAN_CFG, so both reading at the start and saving
// from Preferences have to follow that variable.
class Schemes : public ::testing::Test {
 protected:
  // A tail such as " M" needs its leading blank, since the first byte is not read as an option.
  std::unique_ptr<NetRig> Rig(std::string_view config, std::string tail = "") {
    drive_.Write("CFG/QUILLMES.CFG", config);
    NetRig::Options options;
    options.environment = {"LAN_CFG=T:\\CFG"};
    options.tail = std::move(tail);
    auto rig = std::make_unique<NetRig>(options);
    EXPECT_TRUE(rig->ok()) << rig->error();
    return rig;
  }
  // Reads the file on the drive, so a scheme changed only in memory does not count as saved.
  std::string Disk() { return drive_.Read("CFG/QUILLMES.CFG"); }

  os2::TempDrive drive_;
};

TEST_F(Schemes, AWindowTakesTheSetOfItsKindAsItOpens) {
  std::unique_ptr<NetRig> rig = Rig("[config]\r\ncolor = ocean\r\n");
  ASSERT_TRUE(rig->ok());
  const ColorScheme* ocean = FindScheme("OCEAN");
  // The same pointer, not just an equal name: the current scheme is the entry of the built-in
  // table. Section, key and value were all written in lower case.
  ASSERT_EQ(rig->program().schemes().current(), ocean);
  EXPECT_EQ(rig->Attribute(0, 0), ocean->background);  // the title line

  WindowDescriptor prompt;
  prompt.color_set = ColorSet::kPrompt;
  rig->program().schemes().Apply(prompt);
  // In a text attribute the high digit is the background and the low one the foreground: 0x1F is
  // white on blue, 0x1E yellow on blue.
  EXPECT_EQ(prompt.col_select, 0x1F);
  EXPECT_EQ(prompt.col_frame, 0x71);
  EXPECT_EQ(prompt.col_hot, 0x1E);

  WindowDescriptor barless;  // no bar: the bar keeps the text's colour
  // Equal select and text colours are how a window says it has no bar. Apply must keep them equal,
  // so both end as 0x1E.
  barless.col_select = barless.col_text;
  rig->program().schemes().Apply(barless);
  EXPECT_EQ(barless.col_text, 0x1E);
  EXPECT_EQ(barless.col_select, 0x1E);

  WindowDescriptor pane;  // a window that keeps its own colours
  pane.keep_colors = true;
  // Differs from the default 0x4F, so the check below shows that this very value was kept.
  pane.col_text = 0x07;
  rig->program().schemes().Apply(pane);
  EXPECT_EQ(pane.col_text, 0x07);
  EXPECT_EQ(pane.col_frame, 0x74);

  // The main menu, an ordinary window, in set 0.
  const NetRig::Outcome outcome = rig->RunMainMenu({{"Main Functions", ""}});
  ASSERT_TRUE(outcome.done) << outcome.screen;
}

TEST_F(Schemes, AMonochromeStartKeepsTheWindowsOwnColours) {
  std::unique_ptr<NetRig> rig = Rig("[CONFIG]\r\nCOLOR=OCEAN\r\n", " M");
  ASSERT_TRUE(rig->ok());
  WindowDescriptor window;
  rig->program().schemes().Apply(window);
  // 0x4F is the text colour a new descriptor starts with, so Apply has changed nothing although
  // OCEAN is in the settings.
  EXPECT_EQ(window.col_text, 0x4F);
  EXPECT_EQ(window.col_frame, 0x74);
  // The title line is not painted from the scheme either.
  EXPECT_NE(rig->Attribute(0, 0), FindScheme("OCEAN")->background);
}

TEST_F(Schemes, AnUnknownNameChangesNothing) {
  std::unique_ptr<NetRig> rig = Rig("[CONFIG]\r\nCOLOR=PLAID\r\n");
  ASSERT_TRUE(rig->ok());
  // No scheme is current, and Apply must cope with that by leaving the window as it is.
  EXPECT_EQ(rig->program().schemes().current(), nullptr);
  WindowDescriptor window;
  rig->program().schemes().Apply(window);
  EXPECT_EQ(window.col_text, 0x4F);
}

TEST_F(Schemes, PreferencesKeepsTheChosenSchemeAndRedrawsInIt) {
  std::unique_ptr<NetRig> rig = Rig("[CONFIG]\r\nCOLOR=SKY\r\n[NET]\r\nEDITOR=E\r\n");
  ASSERT_TRUE(rig->ok());
  // "\x1b[B" is the Down key. Enter is sent only once WHITEBRD is on the screen.
  const NetRig::Outcome outcome = rig->RunMainMenu({
      {"Main Functions", "\x1b[19~"},  // F8
      {"Color Schemes", "\x1b[B\x1b[B\x1b[B\x1b[B\x1b[B\x1b[B"},
      {"WHITEBRD", "\r"},
      {"Main Functions", ""},
  });
  ASSERT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  // Only the value of COLOR is replaced; the other section and the order of lines stay.
  EXPECT_EQ(Disk(), "[CONFIG]\r\nCOLOR=WHITEBRD\r\n[NET]\r\nEDITOR=E\r\n");
  const ColorScheme* chosen = FindScheme("WHITEBRD");
  EXPECT_EQ(rig->program().schemes().current(), chosen);
  // The title line shows the new background at once, without a restart.
  EXPECT_EQ(rig->Attribute(0, 0), chosen->background);
  EXPECT_NE(outcome.screen.find("Quillmesh NET"), std::string::npos) << outcome.screen;

  // Esc leaves the file alone.
  const NetRig::Outcome left = rig->RunMainMenu({
      {"Main Functions", "\x1b[19~"},
      {"Color Schemes", "\x1b[B\x1b"},
      {"Main Functions", ""},
  });
  ASSERT_TRUE(left.done) << left.screen;
  // The bar was moved before Esc, so moving through the list alone must not save anything.
  EXPECT_EQ(Disk(), "[CONFIG]\r\nCOLOR=WHITEBRD\r\n[NET]\r\nEDITOR=E\r\n");
}

TEST_F(Schemes, PreferencesOnAMonochromeStartKeepsTheNameButNotTheColours) {
  std::unique_ptr<NetRig> rig = Rig("", " M");
  ASSERT_TRUE(rig->ok());
  // Taken before the choice, to compare with the title line afterwards.
  const uint8_t background = rig->Attribute(0, 0);
  const NetRig::Outcome outcome = rig->RunMainMenu({
      {"Main Functions", "\x1b[19~"},
      {"Color Schemes", "\x1b[B\x1b[B\x1b[B\r"},
      {"Main Functions", ""},
  });
  ASSERT_TRUE(outcome.done) << outcome.screen;
  // The settings were empty, so saving has to add both the section and the key. A later start
  // without M then finds OCEAN there, while this one still has no current scheme.
  EXPECT_EQ(Disk(), "[CONFIG]\r\nCOLOR=OCEAN\r\n");
  EXPECT_EQ(rig->program().schemes().current(), nullptr);
  EXPECT_EQ(rig->Attribute(0, 0), background);
}

}  // namespace
}  // namespace qm::net
