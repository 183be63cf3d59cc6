// The network manager's frame: its start, the notebook's pages in each edit mode, hints, the
// remembered position, and the program's tables of strings and help panels.

#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <set>

#include "base/bytes.h"
#include "platform/os2/profile.h"
#include "platform/pm/help.h"
#include "platform/pm/notebook.h"
#include "tests/tools/netadmin/app/window_fixture.h"
#include "tools/netadmin/app/options_dialogs.h"
#include "tools/netadmin/app/page_tables.h"
#include "tools/netadmin/store/control_dir.h"

namespace qm::netadmin::testing {
namespace {

using namespace app;

class MainWindowTest : public WindowTest {
 protected:
  // Looks the label up on the page shown at the time of the call, so it still works after the
  // notebook is rebuilt. The fallback is not empty text: a page without the label can't pass for
  // one whose hint line is blank.
  QString HintLine() {
    auto* line = pm::Item<QLabel>(window().current_page(), kHintTextId);
    return line == nullptr ? QStringLiteral("<no hint line>") : line->text();
  }
};

TEST_F(MainWindowTest, StartsWithoutControlDirectoryAskingForOne) {
  MainWindow& frame = Open();
  EXPECT_EQ(frame.windowTitle(), Text(6999));
  // The notebook is disabled but already filled. Its 12 pages are the count that
  // EachEditModeHasItsPages expects for an OS/2 server, so that is the mode at the start.
  EXPECT_FALSE(frame.notebook()->isEnabled());
  EXPECT_EQ(frame.notebook()->PageCount(), 12);
  ASSERT_NE(frame.current_page(), nullptr);
  EXPECT_EQ(frame.current_page()->dialog_id(), 101U);  // hints are on by default
  frame.Tick();
  EXPECT_EQ(HintLine(), Text(9980));
}

TEST_F(MainWindowTest, OpensTheControlDirectoryItIsGiven) {
  ASSERT_EQ(CreateControlDirectory("C:\\CTRL"), NO_ERROR);
  // Given in lower case on purpose: the path that admin() and the title report is in upper case.
  MainWindow& frame = Open("c:\\ctrl");
  EXPECT_EQ(admin().control_dir(), "C:\\CTRL");
  EXPECT_EQ(frame.windowTitle(), Title("C:\\CTRL"));
  EXPECT_TRUE(frame.notebook()->isEnabled());
  EXPECT_TRUE(admin().config().is_open());
  // Before the pointer has rested on anything, the hint line is empty.
  frame.Tick();
  EXPECT_EQ(HintLine(), QString());
}

TEST_F(MainWindowTest, AHintShowsOnceThePointerHasRestedForTheDelay) {
  ASSERT_EQ(CreateControlDirectory("C:\\CTRL"), NO_ERROR);
  MainWindow& frame = Open("C:\\CTRL");
  QMenuBar* bar = frame.menuBar();
  QAction* file = bar->actions().front();
  QCursor::setPos(bar->mapToGlobal(bar->actionGeometry(file).center()));
  // The default delay is 4, so the ticks numbered 0 to 3 leave the line blank and the fifth fills
  // it. The hint dialog shows the same delay as 1.25, five quarters of a second.
  for (int tick = 0; tick < 4; ++tick) {
    frame.Tick();
    EXPECT_EQ(HintLine(), QString()) << tick;
  }
  frame.Tick();
  EXPECT_EQ(HintLine(), Text(kMenuFile));
  // Elsewhere the count starts again.
  QCursor::setPos(frame.notebook()->mapToGlobal(QPoint(5, 5)));
  // One tick away from the menu is enough to take the old hint down.
  frame.Tick();
  EXPECT_EQ(HintLine(), QString());
}

TEST_F(MainWindowTest, AMissingControlDirectoryLeavesNoneSelected) {
  MainWindow& frame = Open("C:\\NOWHERE");
  EXPECT_FALSE(admin().has_control_dir());
  EXPECT_EQ(frame.windowTitle(), Text(6999));
  EXPECT_FALSE(frame.notebook()->isEnabled());
}

TEST_F(MainWindowTest, EachEditModeHasItsPages) {
  MainWindow& frame = Open();
  // The order matters. The frame starts with the OS/2 server's pages, so beginning with another
  // kind makes each trigger a real change, and ending with OS/2 sets up the repeated choice after
  // the loop. The dialog ids are odd because hints are on, as 101 is for the first page.
  const struct {
    uint32_t menu;
    int pages;
    uint32_t general_dialog;  // the fourth page: the general options of that kind of server
  } cases[] = {
      {kMenuDosServer, 14, 401}, {kMenuKeystrandServer, 11, 405}, {kMenuOs2Server, 12, 407}};
  for (const auto& [menu, pages, general_dialog] : cases) {
    frame.action(menu)->trigger();
    EXPECT_EQ(frame.notebook()->PageCount(), pages) << char(menu);
    EXPECT_TRUE(frame.action(menu)->isChecked());
    // Pages count from 0, so 3 is the fourth.
    frame.notebook()->TurnToPage(3);
    ASSERT_NE(frame.current_page(), nullptr);
    EXPECT_EQ(frame.current_page()->dialog_id(), general_dialog) << char(menu);
  }
  // The mode already set changes nothing: the pages stay as they were.
  NotebookPage* shown = frame.current_page();
  frame.action(kMenuOs2Server)->trigger();
  EXPECT_EQ(frame.current_page(), shown);
  EXPECT_EQ(frame.notebook()->PageCount(), 12);
}

TEST_F(MainWindowTest, PageTablesFollowTheirKindsOfServer) {
  // Tabs, and pages without one, as each kind of server has them; every text is in the table.
  const struct {
    EditMode mode;
    // One entry for each page in order, holding the string id of its tab or 0 for a page without
    // one. The lengths 14, 11 and 12 are the page counts of the three modes.
    std::vector<uint16_t> tabs;
  } cases[] = {
      {EditMode::kDosServer, {9800, 9802, 9804, 9806, 0, 9810, 0, 9814, 9816, 0, 9819, 0, 0, 9823}},
      {EditMode::kKeystrandServer, {9800, 9802, 9804, 9806, 9810, 9816, 0, 9819, 0, 0, 9823}},
      {EditMode::kOs2Server, {9800, 9802, 9804, 9806, 0, 9810, 9816, 0, 9819, 0, 0, 9823}},
  };
  for (const auto& [mode, tabs] : cases) {
    std::vector<uint16_t> seen;
    for (const PageRow& row : PageTable(mode)) {
      seen.push_back(row.tab);
      EXPECT_TRUE(pm::LoadString(row.status_line).has_value()) << row.status_line;
      // Rows hold the even id, which leaves the lowest bit for the variant with a hint line: the
      // first page is 100 without hints and 101 with them. An odd id in a row would break that
      // pairing.
      EXPECT_EQ(row.dialog % 2, 0U) << row.page;
      // A page has one of the two menus, not both and not neither.
      EXPECT_EQ(row.edit_menu, !row.undo_menu) << row.page;
    }
    EXPECT_EQ(seen, tabs) << static_cast<int>(mode);
  }
}

TEST_F(MainWindowTest, SwitchingHintsOnOrOffRebuildsTheNotebook) {
  MainWindow& frame = Open();
  ModalScript()
      .Then(kHintOptionsDialog,
            [](QWidget* dialog) {
              pm::Item<QCheckBox>(dialog, kEnableHints)->setChecked(false);
              ModalScript::Click(dialog, "ok");
            })
      .Run([&] { frame.action(kMenuHints)->trigger(); });
  // There is no separate switch: one value holds either the delay or kHintsOff.
  EXPECT_EQ(admin().hint_delay(), kHintsOff);
  ASSERT_NE(frame.current_page(), nullptr);
  EXPECT_EQ(frame.current_page()->dialog_id(), 100U);

  ModalScript()
      .Then(kHintOptionsDialog,
            [](QWidget* dialog) {
              pm::Item<QCheckBox>(dialog, kEnableHints)->setChecked(true);
              // The spin box counts quarter seconds from 0, so a value v means (v + 1) / 4
              // seconds; 7 is 2.00.
              pm::Item<QSpinBox>(dialog, kHintDelay)->setValue(7);
              ModalScript::Click(dialog, "ok");
            })
      .Run([&] { frame.action(kMenuHints)->trigger(); });
  EXPECT_EQ(admin().hint_delay(), 7);
  EXPECT_EQ(frame.current_page()->dialog_id(), 101U);

  // Another delay alone keeps the pages.
  NotebookPage* shown = frame.current_page();
  ModalScript()
      .Then(kHintOptionsDialog,
            [](QWidget* dialog) {
              pm::Item<QSpinBox>(dialog, kHintDelay)->setValue(39);
              ModalScript::Click(dialog, "ok");
            })
      .Run([&] { frame.action(kMenuHints)->trigger(); });
  EXPECT_EQ(admin().hint_delay(), 39);
  EXPECT_EQ(frame.current_page(), shown);

  // The delay is remembered when the frame closes, and read at the next start.
  frame.close();
  const Result<std::string> stored =
      os2::PrfQueryProfileString(os2::kUserProfile, "PMADMIN", "HINTS");
  ASSERT_TRUE(stored.ok());
  // The profile gets the spin box's number as decimal text, not the 10.00 seconds it stands for.
  EXPECT_EQ(*stored, "39");
  // Open destroys the earlier frame first, so `frame` must not be used from here on.
  Open();
  EXPECT_EQ(admin().hint_delay(), 39);
}

TEST_F(MainWindowTest, TheHintDialogOffersDelaysFromAQuarterToTenSeconds) {
  MainWindow& frame = Open();
  ModalScript()
      .Then(kHintOptionsDialog,
            [](QWidget* dialog) {
              auto* spin = pm::Item<QSpinBox>(dialog, kHintDelay);
              // A failed assertion leaves only this lambda, with the dialog still open.
              // ModalScript then waits out its patience and rejects the dialog, so Run still
              // returns.
              ASSERT_NE(spin, nullptr);
              EXPECT_EQ(spin->value(), 4);
              // (4 + 1) / 4 = 1.25; likewise 0 gives 0.25 and 39 gives 10.00.
              EXPECT_EQ(spin->text(), "1.25");
              spin->setValue(0);
              EXPECT_EQ(spin->text(), "0.25");
              spin->setValue(39);
              EXPECT_EQ(spin->text(), "10.00");
              EXPECT_EQ(spin->maximum(), 39);
              // Clearing the box disables the delay.
              pm::Item<QCheckBox>(dialog, kEnableHints)->setChecked(false);
              EXPECT_FALSE(spin->isEnabled());
              ModalScript::Click(dialog, "cancel");
            })
      .Run([&] { frame.action(kMenuHints)->trigger(); });
  // Cancel drops both edits, the value 39 and the cleared box, so the delay is neither 39 nor
  // kHintsOff.
  EXPECT_EQ(admin().hint_delay(), 4);
}

TEST_F(MainWindowTest, TheIconSizesChosenAreStored) {
  MainWindow& frame = Open();
  ModalScript()
      .Then(kIconOptionsDialog,
            [](QWidget* dialog) {
              // The buttons run in threes: offset = 3 * kind + size, with accounts, groups and
              // resources as kinds 0 to 2 and none, small and large as sizes 0 to 2. So 1 is small
              // accounts and 8 is large resources.
              EXPECT_TRUE(pm::Item<QRadioButton>(dialog, kFirstIconSize + 1)->isChecked());
              EXPECT_TRUE(pm::Item<QRadioButton>(dialog, kFirstIconSize + 8)->isChecked());
              pm::Item<QRadioButton>(dialog, kFirstIconSize + 0)->click();  // accounts: none
              pm::Item<QRadioButton>(dialog, kFirstIconSize + 5)->click();  // groups: large
              pm::Item<QRadioButton>(dialog, kFirstIconSize + 7)->click();  // resources: small
              ModalScript::Click(dialog, "ok");
            })
      .Run([&] { frame.action(kMenuIcons)->trigger(); });
  const tools::IconSizes stored = tools::QueryIconSizes(kDefaultIconSizes);
  // Offsets 0, 5 and 7 split into kind and size as 0/0, 1/2 and 2/1, which gives the sizes 0, 2,
  // 1.
  EXPECT_EQ(stored, (tools::IconSizes{0, 2, 1}));
  // Cancel keeps them.
  ModalScript()
      .Then(kIconOptionsDialog,
            [](QWidget* dialog) {
              // Large accounts, which would store 2 if Cancel did not discard it.
              pm::Item<QRadioButton>(dialog, kFirstIconSize + 2)->click();
              ModalScript::Click(dialog, "cancel");
            })
      .Run([&] { frame.action(kMenuIcons)->trigger(); });
  EXPECT_EQ(IconSize(kAccountIcons), 0);
}

TEST_F(MainWindowTest, TheAboutBoxShowsTheVersion) {
  MainWindow& frame = Open();
  QString version;
  ModalScript()
      .Then(kAboutDialog,
            [&](QWidget* dialog) {
              version = pm::Item<QLabel>(dialog, kAboutVersion)->text();
              ModalScript::Click(dialog, "ok");
            })
      .Run([&] { frame.action(kMenuAbout)->trigger(); });
  EXPECT_EQ(version, QString::fromUtf8("Ver. 1.00.25\u00DF"));
}

TEST_F(MainWindowTest, ARememberedPositionIsKeptOnTheScreen) {
  // Writes the position as the frame reads it: x in bytes 0 to 3 and y in bytes 4 to 7, lowest
  // byte first. The cast to unsigned before the shift keeps a negative number's two's complement
  // bits, so -100000 becomes 60 79 FE FF in hex.
  const auto store = [](int32_t x, int32_t y) {
    ByteVector position(8);
    for (int i = 0; i < 4; ++i) {
      position[i] = static_cast<uint8_t>(static_cast<uint32_t>(x) >> (8 * i));
      position[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(y) >> (8 * i));
    }
    ASSERT_EQ(os2::PrfWriteProfileData(os2::kUserProfile, "PMADMIN", "NB_POS", position), NO_ERROR);
  };
  store(100000, -100000);
  MainWindow& frame = Open();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Far off to the right, the frame is pulled back until 20 pixels of it show. On a screen 1024
  // wide, x becomes 1004.
  EXPECT_EQ(frame.pos().x(), screen.width() - 20);
  // Too far up, its last 20 pixels stay in view: a frame 400 high gets y = -380 and covers rows 0
  // to 19.
  EXPECT_EQ(frame.pos().y(), 20 - frame.frameGeometry().height());

  // Stored while the first frame still exists. Open destroys that frame before it builds the next,
  // so 50, 60 survives only if destruction without close() writes no position.
  store(50, 60);
  MainWindow& again = Open();
  EXPECT_EQ(again.pos(), QPoint(50, 60));
  again.move(70, 80);
  // Closing is what stores the moved position for the next frame to read.
  again.close();
  Open();
  EXPECT_EQ(window().pos(), QPoint(70, 80));
}

TEST_F(MainWindowTest, AccountListsWantAControlDirectorySelected) {
  MainWindow& frame = Open();
  for (const uint32_t menu : {kMenuImport, kMenuExport}) {
    // Message 10077 must be the only window: ModalScript fails on a further one, such as a file
    // dialog opened after it.
    ModalScript().Press(10077, "ok").Run([&] { frame.action(menu)->trigger(); });
  }
}

TEST_F(MainWindowTest, TheProgramsTablesHoldEachIdOnce) {
  // Compared with an empty list so that a failure prints the repeated ids.
  EXPECT_EQ(pm::DuplicateStringIds(), std::vector<uint16_t>{});
  EXPECT_EQ(pm::DuplicateHelpPanelIds(), std::vector<uint32_t>{});
  // Every dialog of the frame has its help panel; every menu item its hint.
  for (uint32_t dialog :
       {1700, 1702, 1703, 1704, 1705, 1800, 1900, 1901, 1902, 1903, 1905, 3600, 3700}) {
    // Clearing the lowest bit gives a pair of dialogs one panel, filed under the even id: 1702 and
    // 1703 both look up 1702.
    EXPECT_NE(pm::FindHelpPanel(dialog & ~1U), nullptr) << dialog;
  }
  // A menu item's id is its character code and also the id of its hint string, so 'B' looks up
  // string 66. The doubled backslash is a single item, 92.
  for (const char* items = "BCDEFGHJKLMORTUVXYZ[\\]"; *items != '\0'; ++items) {
    EXPECT_TRUE(pm::LoadString(static_cast<uint16_t>(*items)).has_value()) << *items;
  }
}

}  // namespace
}  // namespace qm::netadmin::testing
