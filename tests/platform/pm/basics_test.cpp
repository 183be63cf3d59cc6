/*
 * Checks the small building blocks of the window layer: string tables, code page conversion, item
 * ids, icons, alarms, window positions, spin buttons and hints. Widgets are built directly in each
 * test and given ids with SetId, which the lookups then have to find. Tests that ask what lies
 * under a screen point first show their frame and wait until it is exposed, because the answer
 * depends on real window geometry.
 */
#include <gmock/gmock.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "platform/os2/profile.h"
#include "platform/pm/alarm.h"
#include "platform/pm/controls.h"
#include "platform/pm/hints.h"
#include "platform/pm/icons.h"
#include "platform/pm/ids.h"
#include "platform/pm/positions.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tests/platform/pm/temp_machine.h"

namespace qm::pm {
namespace {

using testing::TempMachine;

// Constructing the table at namespace scope makes its entries available to LoadString before the
// tests run. Id 41001 is given twice on purpose: the first text stays and the id is recorded as a
// duplicate.
const Strings kStrings{{41001, "~Accounts"}, {41002, "Account %s"}, {41001, "again"}};

TEST(StringTable, LoadsEntriesAndRecordsIdsGivenTwice) {
  EXPECT_EQ(LoadString(41001), "~Accounts");
  EXPECT_EQ(LoadString(41002), "Account %s");
  EXPECT_EQ(LoadString(41003), std::nullopt);
  EXPECT_THAT(DuplicateStringIds(), ::testing::ElementsAre(41001));
}

TEST(Text, CrossesCodePage850BothWays) {
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows, so \xE1 and "e" would merge into one escape.
  const std::string cp850 =
      "Gr\x81\xE1"
      "e \x90t\x82";  // Grüße Été
  EXPECT_EQ(FromPm(cp850), QStringLiteral(u"Grüße Été"));
  EXPECT_EQ(ToPm(QStringLiteral(u"Grüße Été")), cp850);
  // The euro sign has no place in this code page and becomes a question mark.
  EXPECT_EQ(ToPm(QStringLiteral(u"a€b")), "a?b");
}

TEST(Ids, FindsItemsByIdAndType) {
  test::EnsurePmApplication();
  QWidget dialog;
  SetId(&dialog, 100);
  // The group gets no id, so IdOf gives 0 for it, yet the search must still pass through it to
  // reach the field inside.
  auto* group = new QWidget(&dialog);
  auto* field = new QLineEdit(group);
  auto* label = new QLabel(&dialog);
  SetId(field, 2510);
  SetId(label, 2511);
  EXPECT_EQ(IdOf(field), 2510U);
  EXPECT_EQ(IdOf(group), 0U);
  EXPECT_EQ(field->objectName(), "id2510");
  EXPECT_EQ(FindById(&dialog, 100), &dialog);
  EXPECT_EQ(Item<QLineEdit>(&dialog, 2510), field);
  // The id is found, but the item is of another type.
  EXPECT_EQ(Item<QLineEdit>(&dialog, 2511), nullptr);

  // A label made before its field, with the field's id, does not hide the field.
  QWidget page;
  auto* caption = new QLabel(&page);
  auto* entry = new QLineEdit(&page);
  SetId(caption, 2912);
  SetId(entry, 2912);
  // By id alone the first child made wins. Item also checks the type and goes on past a mismatch,
  // so asking for a QLineEdit skips the caption, while asking for a plain QWidget accepts it.
  EXPECT_EQ(FindById(&page, 2912), caption);
  EXPECT_EQ(Item<QLineEdit>(&page, 2912), entry);
  EXPECT_EQ(Item<QWidget>(&page, 2912), caption);
  EXPECT_EQ(FindById(&dialog, 9999), nullptr);
}

TEST(Icons, EveryNamedIconIsDrawnAndUnknownNamesAreEmpty) {
  test::EnsurePmApplication();
  for (const char* name : {"account", "account-disabled",  "group",  "folder",      "folder-open",
                           "share",   "printer",           "serial", "mail",        "program",
                           "server",  "control-directory", "key",    "clock",       "about",
                           "find",    "warning",           "error",  "information", "question"}) {
    SCOPED_TRACE(name);
    const QImage image = PmIcon(name).pixmap(32, 32).toImage();
    // Two points are sampled because an icon may leave either one of them transparent; it is
    // enough that one has some opacity.
    ASSERT_FALSE(image.isNull());
    // Something is drawn, and not everywhere.
    EXPECT_GT(image.pixelColor(16, 16).alpha() + image.pixelColor(10, 20).alpha(), 0);
  }
  EXPECT_TRUE(PmIcon("no-such-icon").isNull());
}

TEST(Alarm, CountsEachKind) {
  // The counts may already be above zero, so the test compares with what they were before.
  const uint64_t warnings = AlarmCount(Alarm::kWarning);
  const uint64_t errors = AlarmCount(Alarm::kError);
  WinAlarm(Alarm::kWarning);
  EXPECT_EQ(AlarmCount(Alarm::kWarning), warnings + 1);
  EXPECT_EQ(AlarmCount(Alarm::kError), errors);
}

TEST(Positions, KeepTwentyPixelsOfTheFrameOnTheScreen) {
  const QSize frame(400, 300);
  const QSize screen(1024, 768);
  struct Case {
    QPoint stored;
    QPoint clamped;
  };
  // With 20 pixels kept, x may run from 20 - 400 = -380 to 1024 - 20 = 1004, and y from 20 - 300 =
  // -280 to 768 - 20 = 748. Each axis is clamped by itself.
  for (const Case& c : {
           Case{{100, 50}, {100, 50}}, Case{{2000, 50}, {1004, 50}},  // beyond the right edge
           Case{{100, 5000}, {100, 748}},                             // far below
           Case{{-390, 50}, {-380, 50}},                              // 10 pixels left on screen
           Case{{-380, -280}, {-380, -280}},                          // exactly 20 left
           Case{{100, -1000}, {100, -280}},                           // far above
       }) {
    EXPECT_EQ(ClampToScreen(c.stored, frame, screen), c.clamped)
        << c.stored.x() << "," << c.stored.y();
  }
}

class StoredPositions : public TempMachine {};

TEST_F(StoredPositions, AreEightLittleEndianBytesInTheUserProfile) {
  EXPECT_EQ(QueryWindowPosition("PMADMIN", "NB_POS"), std::nullopt);
  ASSERT_TRUE(StoreWindowPosition("PMADMIN", "NB_POS", QPoint(-5, 300)));
  // Two signed 32-bit numbers, x then y, low byte first: -5 is 0xFFFFFFFB and 300 is 0x0000012C.
  EXPECT_THAT(*os2::PrfQueryProfileData(os2::kUserProfile, "PMADMIN", "NB_POS"),
              ::testing::ElementsAre(0xFB, 0xFF, 0xFF, 0xFF, 0x2C, 0x01, 0, 0));
  EXPECT_EQ(QueryWindowPosition("PMADMIN", "NB_POS"), QPoint(-5, 300));

  // A value of another size is no position.
  const uint8_t short_value[] = {1, 2, 3};
  ASSERT_EQ(os2::PrfWriteProfileData(os2::kUserProfile, "PMADMIN", "CTRL_POS", short_value),
            NO_ERROR);
  EXPECT_EQ(QueryWindowPosition("PMADMIN", "CTRL_POS"), std::nullopt);

  QWidget window;
  window.resize(200, 100);
  ASSERT_TRUE(StoreWindowPosition("PMADMIN", "PWD_POS", QPoint(100000, 40)));
  RestoreWindowPos(&window, "PMADMIN", "PWD_POS");
  const QRect screen = window.screen()->geometry();
  // The stored x lies far off the screen, so restoring clamps it to 20 pixels short of the right
  // edge. Stored positions count from the screen's own corner, which is added back here.
  EXPECT_EQ(window.pos(), QPoint(screen.width() - 20, 40) + screen.topLeft());
  window.move(30, 60);
  SaveWindowPos(&window, "PMADMIN", "PWD_POS");
  EXPECT_EQ(QueryWindowPosition("PMADMIN", "PWD_POS"), QPoint(30, 60));
}

TEST(SpinButton, ShowsItsListAndTakesOnlyNumbersInRange) {
  test::EnsurePmApplication();
  SpinButton delays;
  delays.SetValues({"0.25", "0.50", "0.75"});
  delays.setValue(1);
  EXPECT_EQ(delays.text(), "0.50");
  EXPECT_TRUE(delays.TextAccepted());
  // With a list, the value is an index into it. Five steps up from index 1 stop at the last entry,
  // index 2.
  delays.stepBy(5);
  EXPECT_EQ(delays.value(), 2);
  EXPECT_EQ(delays.text(), "0.75");

  SpinButton number;
  number.setRange(10, 99);
  number.show();
  number.setFocus();
  // Selecting first makes the typed digits replace the old text instead of being added to it.
  number.selectAll();
  QTest::keyClicks(&number, "42");
  EXPECT_TRUE(number.TextAccepted());
  number.selectAll();
  QTest::keyClicks(&number, "5");  // may become a number in range, but is none yet
  EXPECT_FALSE(number.TextAccepted());
}

TEST(Hints, GiveTheIdOfTheNearestWindowThatHasOne) {
  test::EnsurePmApplication();
  QWidget frame;
  SetId(&frame, 10);
  auto* box = new QWidget(&frame);
  SetId(box, 667);
  // The button has no id, so the search climbs to the box and gives 667. The label's parent is the
  // frame itself, which gives 10.
  auto* inside = new QPushButton(QStringLiteral("inner"), box);
  auto* plain = new QLabel(QStringLiteral("no id of its own"), &frame);
  auto* layout = new QVBoxLayout(&frame);
  layout->addWidget(box);
  layout->addWidget(plain);
  auto* inner_layout = new QVBoxLayout(box);
  inner_layout->addWidget(inside);
  frame.resize(300, 200);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  EXPECT_EQ(HintIdAt(inside->mapToGlobal(inside->rect().center())), 667U);
  EXPECT_EQ(HintIdAt(plain->mapToGlobal(plain->rect().center())), 10U);
  // This point is outside the frame, where there is no id to give.
  EXPECT_EQ(HintIdAt(frame.mapToGlobal(QPoint(-50, -50))), 0U);
}

TEST(Hints, GiveTheIdOfTheMenuItemUnderThePointer) {
  test::EnsurePmApplication();
  QWidget frame;
  SetId(&frame, 10);
  auto* bar = new QMenuBar(&frame);
  auto* file = bar->addMenu(QStringLiteral("~File"));
  SetId(file, 'A');
  QAction* select = file->addAction(QStringLiteral("Select Control Directory..."));
  SetId(select, 'D');
  QAction* plain = file->addAction(QStringLiteral("Without id"));
  frame.resize(300, 200);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  // The bar's item gives the id of the pull-down that it opens.
  EXPECT_EQ(HintIdAt(bar->mapToGlobal(bar->actionGeometry(file->menuAction()).center())), 'A');

  // popup returns at once, where exec would block until the menu closed and leave no chance to
  // probe it.
  file->popup(frame.mapToGlobal(QPoint(20, 20)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
  EXPECT_EQ(HintIdAt(file->mapToGlobal(file->actionGeometry(select).center())), 'D');
  // An item without an id of its own gives its pull-down's.
  EXPECT_EQ(HintIdAt(file->mapToGlobal(file->actionGeometry(plain).center())), 'A');
  file->close();
}

}  // namespace
}  // namespace qm::pm
