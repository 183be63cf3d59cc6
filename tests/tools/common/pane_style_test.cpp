/*
 * Checks the look of the tools' text panes: the record that a font is stored as, the profile
 * entries for colours and font, and the two dialogs that change them. PaneColors holds colour
 * numbers, which loading or applying turns into the palette of each pane given. The dialog tests
 * hand ModalScript a handler for the dialog's id and then make the modal call; the handler works
 * the controls, and the effect is checked on the panes afterwards.
 */
#include "tools/common/pane_style.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QSlider>
#include <QStringListModel>
#include <QtTest/QTest>
#include <array>
#include <string>

#include "base/endian.h"
#include "platform/os2/profile.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "tests/platform/pm/temp_machine.h"
#include "tests/support/modal_script.h"
#include "tools/common/tool.h"

namespace qm::tools {
namespace {

using test::ModalScript;

constexpr const char* kApp = "PANETEST";

// Gives the tests a profile application of their own, by changing that one field in a copy of the
// tool's identity.
class PaneStyle : public pm::testing::TempMachine {
 protected:
  void SetUp() override {
    TempMachine::SetUp();
    before_ = Tool();
    ToolIdentity tool = before_;
    tool.profile_app = kApp;
    SetTool(tool);
  }
  void TearDown() override {
    // The identity goes back before the machine is taken down, the reverse of SetUp.
    SetTool(before_);
    TempMachine::TearDown();
  }

  // Writes raw bytes past SavePaneStyle, so that a test can plant entries that SavePaneStyle would
  // not write.
  static void Store(const char* key, Bytes value) {
    ASSERT_EQ(os2::PrfWriteProfileData(os2::kUserProfile, kApp, key, value), NO_ERROR);
  }
  static QColor Text(const QPlainTextEdit& pane) { return pane.palette().color(QPalette::Text); }
  static QColor Base(const QPlainTextEdit& pane) { return pane.palette().color(QPalette::Base); }

  ToolIdentity before_{};
};

TEST_F(PaneStyle, FontAttributesKeepFaceSizeAndStyle) {
  QFont plain(QStringLiteral("Courier"));
  plain.setPointSize(10);
  QFont styled(QStringLiteral("Sans"));
  styled.setPointSize(14);
  styled.setBold(true);
  styled.setItalic(true);
  styled.setUnderline(true);
  for (const QFont& font : {plain, styled}) {
    const ByteVector attrs = FontAttributes(font);
    ASSERT_EQ(attrs.size(), 56U);
    ByteReader reader(attrs);
    // The record begins with its own length, which must agree with the 56 bytes it has.
    EXPECT_EQ(reader.U16(), 56);
    const std::optional<QFont> back = FontFromAttributes(attrs);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->family(), font.family());
    // A whole point size comes back whole, although its character box is in pixels.
    EXPECT_EQ(back->pointSizeF(), font.pointSizeF());
    EXPECT_EQ(back->bold(), font.bold());
    EXPECT_EQ(back->italic(), font.italic());
    EXPECT_EQ(back->underline(), font.underline());
  }
  // The face name is cut so that its NUL stays within its 32 bytes.
  const ByteVector long_name = FontAttributes(QFont(QString(40, QChar('F'))));
  // The face begins at byte 8, so the last of its 32 bytes is byte 39. Of 40 letters 31 remain.
  EXPECT_EQ(long_name[8 + 31], 0);
  EXPECT_EQ(FontFromAttributes(long_name)->family(), QString(31, QChar('F')));

  // What is not a whole record of a named font of some size is refused.
  ByteVector wrong_length = FontAttributes(plain);
  // The record now claims 40 bytes while 56 are there.
  wrong_length[0] = 40;
  ByteVector no_face = FontAttributes(plain);
  // A NUL as the first byte of the face leaves an empty name.
  no_face[8] = 0;
  ByteVector no_size = FontAttributes(plain);
  // Bytes 44 to 47 carry the size of the font; with all four zero there is none to build a font
  // from.
  std::fill(no_size.begin() + 44, no_size.begin() + 48, uint8_t{0});
  ByteVector longer = FontAttributes(plain);
  longer.push_back(0);
  ByteVector shorter = FontAttributes(plain);
  // The longer and the shorter record have 57 and 55 bytes, but both still say 56 inside.
  shorter.pop_back();
  for (const ByteVector& bad : {wrong_length, no_face, no_size, longer, shorter}) {
    EXPECT_FALSE(FontFromAttributes(bad));
  }
}

TEST_F(PaneStyle, TheProfileKeepsColoursAndFontOfThePanes) {
  QPlainTextEdit first;
  QPlainTextEdit second;
  const std::array<QPlainTextEdit*, 2> panes{&first, &second};

  // Nothing stored: black on the entry-field colour, in the default font when one is given.
  QFont fallback(QStringLiteral("Courier"));
  fallback.setPointSize(11);
  PaneColors colors = LoadPaneStyle(panes, fallback);
  EXPECT_EQ(colors.foreground, -1);
  // The background's default follows the application's palette, so the check below compares it
  // with that palette and not with a fixed colour.
  EXPECT_EQ(colors.background, -47);
  EXPECT_EQ(Text(second), QColor(0, 0, 0));
  EXPECT_EQ(Base(second), QApplication::palette().color(QPalette::Active, QPalette::Base));
  EXPECT_EQ(second.font().family(), fallback.family());

  QFont chosen(QStringLiteral("Sans"));
  chosen.setPointSize(16);
  first.setFont(chosen);
  // The font is taken from the pane passed in, the colours from the second argument.
  ASSERT_TRUE(SavePaneStyle(&first, {.foreground = 9, .background = 6}));
  const Result<ByteVector> stored = os2::PrfQueryProfileData(os2::kUserProfile, kApp, "FGCOLOR");
  ASSERT_TRUE(stored.ok());
  // A colour is stored as four bytes, lowest first.
  EXPECT_EQ(*stored, (ByteVector{9, 0, 0, 0}));

  // A new pane has neither the colours nor the font yet, so what it shows after loading can only
  // come from the profile.
  QPlainTextEdit later;
  const std::array<QPlainTextEdit*, 1> again{&later};
  colors = LoadPaneStyle(again, fallback);
  EXPECT_EQ(colors.foreground, 9);
  EXPECT_EQ(colors.background, 6);
  EXPECT_EQ(Text(later), QColor(0, 0, 128));
  EXPECT_EQ(Base(later), QColor(255, 255, 0));
  EXPECT_EQ(later.font().family(), chosen.family());
  EXPECT_EQ(later.font().pointSizeF(), 16.0);

  // Entries that are not a colour of the table or not a font record leave the defaults.
  const Le32 neutral(7);
  // This entry has the right length, but 7 is not a colour of the table. The next two fail by
  // their length: two bytes instead of four, and 20 instead of 56.
  Store("FGCOLOR", BytesOf(neutral));
  Store("BGCOLOR", ByteVector{0xFE, 0xFF});
  Store("FONT", ByteVector(20, 1));
  QPlainTextEdit odd;
  const std::array<QPlainTextEdit*, 1> odd_panes{&odd};
  colors = LoadPaneStyle(odd_panes, fallback);
  EXPECT_EQ(colors.foreground, -1);
  EXPECT_EQ(colors.background, -47);
  EXPECT_EQ(odd.font().family(), fallback.family());
}

TEST_F(PaneStyle, ColorsDialogFollowsTheSlidersAndAppliesOnOkOnly) {
  QWidget owner;
  QPlainTextEdit first(&owner);
  QPlainTextEdit second(&owner);
  const std::array<QPlainTextEdit*, 2> panes{&first, &second};
  // The dialog starts from these numbers and, on OK, writes the chosen ones back here.
  PaneColors colors{.foreground = 2, .background = -2};  // red on white
  ApplyColors(panes, colors);

  // No slider is expected at -1, so the checks below also fail if the dialog did not open.
  int fg_start = -1;
  int bg_start = -1;
  QColor sample_text;
  QColor sample_back;
  ModalScript()
      .On(2000,
          [&](QWidget* dialog) {
            auto* fg = pm::Item<QSlider>(dialog, 2010);
            auto* bg = pm::Item<QSlider>(dialog, 2012);
            ASSERT_NE(fg, nullptr);
            ASSERT_NE(bg, nullptr);
            ASSERT_NE(pm::FindById(dialog, 2014), nullptr);
            fg_start = fg->value();
            bg_start = bg->value();
            // The arrow keys move the arm the way they point: down is the next band.
            fg->setFocus();
            QTest::keyClick(fg, Qt::Key_Down);  // dark red
            bg->setFocus();
            // The slider is at 0 already. Were it to wrap round to the last band, the next key
            // would bring it back to white instead of pale grey.
            QTest::keyClick(bg, Qt::Key_Up);    // back to white: the first band stays
            QTest::keyClick(bg, Qt::Key_Down);  // pale grey
            auto* sample = pm::Item<QLabel>(dialog, 2016);
            ASSERT_NE(sample, nullptr);
            sample_text = sample->palette().color(QPalette::WindowText);
            sample_back = sample->palette().color(QPalette::Window);
            ModalScript::Shot(dialog, "colors-dialog");
            ModalScript::Press(dialog, "ok");
          })
      .Run([&] { EXPECT_TRUE(RunColorDialog(&owner, panes, colors)); });
  EXPECT_EQ(fg_start, 13);  // red is the 14th colour
  EXPECT_EQ(bg_start, 0);
  EXPECT_EQ(sample_text, QColor(128, 0, 0));
  EXPECT_EQ(sample_back, QColor(204, 204, 204));
  // A slider's position is not the colour's number: the foreground went from position 13 to 14,
  // which is colour 10, and the background from 0 to 1, which is colour 15.
  EXPECT_EQ(colors.foreground, 10);
  EXPECT_EQ(colors.background, 15);
  for (QPlainTextEdit* pane : panes) {
    EXPECT_EQ(Text(*pane), QColor(128, 0, 0));
    EXPECT_EQ(Base(*pane), QColor(204, 204, 204));
  }

  ModalScript()
      .On(2000,
          [](QWidget* dialog) {
            // The slider is moved before Cancel, so there is a change to throw away.
            pm::Item<QSlider>(dialog, 2010)->setValue(16);
            ModalScript::Press(dialog, "cancel");
          })
      .Run([&] { EXPECT_FALSE(RunColorDialog(&owner, panes, colors)); });
  EXPECT_EQ(colors.foreground, 10);
  EXPECT_EQ(Text(second), QColor(128, 0, 0));
}

TEST_F(PaneStyle, FontDialogAppliesToEveryPaneAndOffersFixedFontsWhenAsked) {
  QWidget owner;
  pm::HelpInstance help(QStringLiteral("Help"), 1, 2);
  // The dialog's Help button reaches this instance through the owner, and the panel shown is the
  // dialog's own id.
  help.Associate(&owner);
  QPlainTextEdit first(&owner);
  QPlainTextEdit second(&owner);
  const std::array<QPlainTextEdit*, 2> panes{&first, &second};
  first.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  QStringList offered;
  QFont picked;
  ModalScript()
      .On(2900,
          [&](QWidget* dialog) {
            // The family list is the first list of the desktop's dialog.
            auto* families = dialog->findChild<QAbstractItemView*>();
            ASSERT_NE(families, nullptr);
            // Read as a string list, the model gives all the family names at once; another kind of
            // model would give null here.
            auto* model = qobject_cast<QStringListModel*>(families->model());
            ASSERT_NE(model, nullptr);
            offered = model->stringList();
            auto* font_dialog = qobject_cast<QFontDialog*>(dialog);
            picked = font_dialog->currentFont();
            // Only the size differs from the font that the dialog opened with, so the family stays
            // a fixed one.
            picked.setPointSize(15);
            font_dialog->setCurrentFont(picked);
            // Help must leave the dialog open, as OK is still to be pressed in it.
            ModalScript::Press(dialog, "help");
            ModalScript::Shot(dialog, "font-dialog");
            ModalScript::Press(dialog, "ok");
          })
      .Run([&] { EXPECT_TRUE(RunFontDialog(&owner, panes, true, 2900)); });
  EXPECT_EQ(help.shown_panel(), 2900U);
  // With an empty list the loop below would check nothing and still pass.
  ASSERT_FALSE(offered.isEmpty());
  for (const QString& family : offered)
    EXPECT_TRUE(QFontDatabase::isFixedPitch(family)) << family.toStdString();
  EXPECT_EQ(second.font().pointSize(), 15);
  EXPECT_EQ(second.font().family(), first.font().family());

  // The chat's form offers every font, and Cancel keeps the panes' font.
  qsizetype every = 0;
  ModalScript()
      .On(800,
          [&](QWidget* dialog) {
            every = dialog->findChild<QAbstractItemView*>()->model()->rowCount();
            ModalScript::Press(dialog, "cancel");
          })
      .Run([&] { EXPECT_FALSE(RunFontDialog(&owner, panes, false, 800)); });
  // Equal counts are allowed, since a desktop may have fixed fonts only.
  EXPECT_GE(every, offered.size());
  EXPECT_EQ(second.font().pointSize(), 15);
  help.Dissociate();
}

}  // namespace
}  // namespace qm::tools
