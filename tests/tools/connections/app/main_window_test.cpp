// The connections tool's frame: its switches, the notebook and its pages with and without hints,
// the hint line, the remembered position, the menu's settings, the Options dialogs, About, and
// the program's tables of strings and help panels.

#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScreen>
#include <vector>

#include "base/bytes.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/positions.h"
#include "tests/support/modal_script.h"
#include "tests/tools/connections/app/frame_fixture.h"
#include "tools/connections/app/about.h"
#include "tools/connections/computers/servers_page.h"

namespace qm::connections::testing {
namespace {

using test::ModalScript;

// Adds to the fixture a lookup of the hint line and raw access to the tool's profile entries, so
// that a test can plant a setting before Open() and read back what the frame wrote. The profile is
// deleted before each test, so a value found by Stored() comes from that test alone.
class MainWindowTest : public FrameTest {
 protected:
  // Looked up afresh on each call, because the field belongs to the page being shown and both
  // turning and rebuilding change that page. Null means the page is the variant without a hint
  // field, which tests check for. It needs an open frame.
  QLabel* HintField() { return pm::Item<QLabel>(frame().current_page(), kHintField); }
  // A failed ASSERT here returns from this helper only; the calling test is marked as failed but
  // runs on.
  static void StoreBytes(std::string_view key, Bytes value) {
    ASSERT_EQ(os2::PrfWriteProfileData(os2::kUserProfile, kProfileApp, key, value), NO_ERROR);
  }
  // A failed query and a zero-length entry both give an empty vector, so a comparison with four
  // expected bytes fails in either case.
  static ByteVector Stored(std::string_view key) {
    Result<ByteVector> data = os2::PrfQueryProfileData(os2::kUserProfile, kProfileApp, key);
    return data.ok() ? *data : ByteVector{};
  }
};

TEST(SwitchesTest, EachIsFoundWithoutRegardToCaseAndOthersAreIgnored) {
  // The first argument is the program's name. In the fourth case only "-P" counts: "m" has no dash
  // and "-mm" is not taken as "-m". The last case fills the switches by position, with all four
  // set.
  const struct {
    std::vector<const char*> arguments;
    Switches expected;
  } cases[] = {
      {{"PMCONN"}, {}},
      {{"PMCONN", "-m"}, {.minimize = true}},
      {{"PMCONN", "-S", "-c"}, {.restore = true, .close_after_restore = true}},
      {{"PMCONN", "-P", "extra", "-x", "m", "-mm"}, {.start_popup = true}},
      {{"PMCONN", "-c", "-M", "-p", "-s"}, {true, true, true, true}},
  };
  for (const auto& [arguments, expected] : cases) {
    const Switches read = ReadSwitches(static_cast<int>(arguments.size()), arguments.data());
    // The number of arguments names the failing case in the message. It works because the counts
    // differ (1, 2, 3, 6 and 5), so a new case should bring a count of its own.
    EXPECT_EQ(read.minimize, expected.minimize) << arguments.size();
    EXPECT_EQ(read.restore, expected.restore) << arguments.size();
    EXPECT_EQ(read.start_popup, expected.start_popup) << arguments.size();
    EXPECT_EQ(read.close_after_restore, expected.close_after_restore) << arguments.size();
  }
}

// The window is built directly and not through Open(), which would create the notebook itself; the
// null notebook at the end then shows that StartUp() gave up before making one.
TEST_F(MainWindowTest, WithoutAWorkstationTheToolSaysWhyAndEndsWithoutAWindow) {
  // This machine has no "ComputerName": the workstation cannot be started.
  MainWindow window(state(), {.restore = true});
  ModalScript script;
  script.On(9032, ModalScript::Ok());
  bool shown = true;
  // StartUp() runs inside the script because the message box is modal: the call returns only after
  // the scripted OK has closed it.
  script.Run([&] { shown = window.StartUp(); });
  EXPECT_FALSE(shown);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.notebook(), nullptr);
}

TEST_F(MainWindowTest, TheNotebookHasItsThreePagesLoadedWhenFirstShown) {
  MainWindow& window = Open();
  EXPECT_EQ(window.windowTitle(), "Network Connections");
  EXPECT_EQ(state().program_title(), "Network Connections");
  ASSERT_EQ(window.notebook()->PageCount(), 3);
  EXPECT_EQ(pm::IdOf(window.notebook()), kNotebookId);
  // Hints are on by default: the pages with the hint field.
  ASSERT_NE(window.current_page(), nullptr);
  EXPECT_EQ(window.current_page()->dialog_id(), 401U);
  EXPECT_NE(HintField(), nullptr);
  // Pages are loaded on demand: the notebook counts three pages, but page 1 has no window until it
  // is turned to.
  EXPECT_EQ(window.notebook()->PageWindow(1), nullptr);
  window.notebook()->TurnToPage(2);
  auto* computers = qobject_cast<dpServers*>(window.current_page());
  ASSERT_NE(computers, nullptr);
  EXPECT_EQ(computers->dialog_id(), 501U);
  // Turning back finds the page loaded before.
  ConnectionsPage* drives = qobject_cast<ConnectionsPage*>(window.notebook()->PageWindow(0));
  window.notebook()->TurnToPage(0);
  // Comparing pointers proves that the same page object is shown again, which an equal dialog id
  // would not.
  EXPECT_EQ(window.current_page(), drives);
}

TEST_F(MainWindowTest, MinimisedAtStartTheNotebookIsBuiltAllTheSame) {
  MainWindow& window = Open({.minimize = true});
  EXPECT_TRUE(window.isMinimized());
  EXPECT_EQ(window.notebook()->PageCount(), 3);
  EXPECT_NE(window.current_page(), nullptr);
}

TEST_F(MainWindowTest, HintsOffLoadsThePagesWithoutHintFieldAndShowsNothing) {
  const std::string off = "65535";
  // Written before Open() so that the first page already comes up as the variant without a hint
  // field: 400 where the default gives 401, and 500 where it gives 501.
  ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, kProfileApp, "HINTS", off), NO_ERROR);
  MainWindow& window = Open();
  EXPECT_FALSE(state().HintActive());
  EXPECT_EQ(window.current_page()->dialog_id(), 400U);
  EXPECT_EQ(HintField(), nullptr);
  window.notebook()->TurnToPage(2);
  EXPECT_EQ(window.current_page()->dialog_id(), 500U);
  EXPECT_EQ(HintField(), nullptr);
  QCursor::setPos(window.menuBar()->mapToGlobal(QPoint(5, 5)));
  // The pointer is on the menu bar, where a hint would appear if hints were on, and ten ticks are
  // well past the default delay of 4.
  for (int tick = 0; tick < 10; ++tick) window.Tick();
  EXPECT_EQ(HintField(), nullptr);
}

TEST_F(MainWindowTest, AHintShowsOnceThePointerHasRestedForTheDelay) {
  MainWindow& window = Open();
  window.notebook()->TurnToPage(2);
  QMenuBar* bar = window.menuBar();
  QAction* first = bar->actions().front();
  // actionGeometry() is relative to the menu bar, while the cursor is placed in screen
  // coordinates, hence the mapping.
  QCursor::setPos(bar->mapToGlobal(bar->actionGeometry(first).center()));
  // The default delay is 4 ticks: the hint comes on the fifth.
  for (int tick = 0; tick < 4; ++tick) {
    window.Tick();
    EXPECT_EQ(HintField()->text(), QString()) << tick;
  }
  window.Tick();
  EXPECT_EQ(HintField()->text(), Text(kMenuConnections));
  // On the page's Disconnect button: the page's own hint.
  auto* disconnect = pm::Item<QWidget>(window.current_page(), kServersDisconnect);
  QCursor::setPos(disconnect->mapToGlobal(disconnect->rect().center()));
  // The first tick at the new place clears the old hint and counts towards the delay: this one and
  // the four below make five, as for the menu.
  window.Tick();
  EXPECT_EQ(HintField()->text(), QString());
  for (int tick = 0; tick < 4; ++tick) window.Tick();
  EXPECT_EQ(HintField()->text(), Text(kServersDisconnect));
  // Without this check the comparison above would also pass if the string were missing and both
  // texts were empty.
  EXPECT_FALSE(Text(kServersDisconnect).isEmpty());
}

TEST_F(MainWindowTest, SwitchingHintsOffRebuildsTheNotebookOnTheDrivesPage) {
  MainWindow& window = Open();
  window.notebook()->TurnToPage(1);
  ModalScript off;
  off.On(kHintOptionIds.dialog, [](QWidget* dialog) {
    auto* enable = pm::Item<QCheckBox>(dialog, kHintOptionIds.enable);
    ASSERT_NE(enable, nullptr);
    enable->setChecked(false);
    ModalScript::Press(dialog, "ok");
  });
  off.Run([&] { window.action(kMenuHints)->trigger(); });
  EXPECT_FALSE(state().HintActive());
  // The rebuild does not keep the page that was shown: page 1 was in front, and page 0 is now.
  // Page 1 is also unloaded again, so turning to it loads its variant without hints, 402.
  EXPECT_EQ(window.notebook()->CurrentPage(), 0);
  EXPECT_EQ(window.current_page()->dialog_id(), 400U);
  EXPECT_EQ(window.notebook()->PageWindow(1), nullptr);
  window.notebook()->TurnToPage(1);
  EXPECT_EQ(window.current_page()->dialog_id(), 402U);

  // On again: the other variant once more; a delay change alone rebuilds nothing.
  ModalScript on;
  on.On(kHintOptionIds.dialog, [](QWidget* dialog) {
    pm::Item<QCheckBox>(dialog, kHintOptionIds.enable)->setChecked(true);
    ModalScript::Press(dialog, "ok");
  });
  on.Run([&] { window.action(kMenuHints)->trigger(); });
  EXPECT_TRUE(state().HintActive());
  EXPECT_EQ(window.current_page()->dialog_id(), 401U);
  // The pointer is taken after the second rebuild, since a rebuild replaces the pages. Finding it
  // unchanged after the next OK shows that the notebook was left alone.
  ConnectionsPage* shown = window.current_page();
  ModalScript same;
  same.On(kHintOptionIds.dialog, ModalScript::Ok());
  same.Run([&] { window.action(kMenuHints)->trigger(); });
  EXPECT_EQ(window.current_page(), shown);

  // Closing keeps the setting.
  window.close();
  // The entry holds the delay as decimal text, unlike the four-byte entries of the Connections
  // menu.
  EXPECT_EQ(os2::PrfQueryProfileString(os2::kUserProfile, kProfileApp, "HINTS").value_or(""),
            std::to_string(state().hint_delay()));
}

TEST_F(MainWindowTest, TheIconsDialogStoresTheSizesAndRefreshesTheShownPage) {
  MainWindow& window = Open();
  window.notebook()->TurnToPage(2);
  auto* computers = qobject_cast<dpServers*>(window.current_page());
  ASSERT_NE(computers, nullptr);
  EXPECT_EQ(computers->container()->viewMode(), QListView::IconMode);  // large by default
  ModalScript icons;
  icons.On(kIconOptionIds.dialog, [](QWidget* dialog) {
    // Computers: None.
    auto* none = pm::Item<QRadioButton>(dialog, kIconOptionIds.first_radio + 6);
    ASSERT_NE(none, nullptr);
    none->setChecked(true);
    ModalScript::Press(dialog, "ok");
  });
  icons.Run([&] { window.action(kMenuIcons)->trigger(); });
  EXPECT_EQ((state().GetIconSize()), (tools::IconSizes{2, 2, 0}));
  // The same page object is looked at before and after, so the new size must reach the loaded page
  // in place, without a rebuild of the notebook.
  EXPECT_EQ(computers->container()->viewMode(), QListView::ListMode);
  EXPECT_TRUE(computers->container()->iconSize().isEmpty());
}

TEST_F(MainWindowTest, TheSavedPositionIsPulledBackOntoTheScreen) {
  const QSize screen = QGuiApplication::primaryScreen()->size();
  // Stored before Open(), which places the frame. On a screen of 800 by 600 the stored point would
  // be (1300, 1100) and the frame would open at (780, 580), leaving 20 pixels in reach at each
  // edge.
  ASSERT_TRUE(pm::StoreWindowPosition(kProfileApp, "NB_POS",
                                      QPoint(screen.width() + 500, screen.height() + 500)));
  MainWindow& window = Open();
  EXPECT_EQ(window.pos(), QPoint(screen.width() - 20, screen.height() - 20));
  // Closing stores where it stands.
  window.move(40, 60);
  window.close();
  EXPECT_EQ(pm::QueryWindowPosition(kProfileApp, "NB_POS"), QPoint(40, 60));
}

TEST_F(MainWindowTest, TheConnectionsMenuTogglesAndKeepsItsTwoSettings) {
  // A zero-length entry reads as its default, like a missing one.
  StoreBytes("SAVECNCT", {});
  MainWindow& window = Open();
  QAction* save = window.action(kMenuSaveOnExit);
  QAction* restore = window.action(kMenuRestoreAtStartup);
  ASSERT_NE(save, nullptr);
  ASSERT_NE(restore, nullptr);
  // The defaults differ: saving on exit is off and restoring at startup is on, so one trigger of
  // each turns the first on and the second off.
  EXPECT_FALSE(save->isChecked());
  EXPECT_TRUE(restore->isChecked());
  save->trigger();
  restore->trigger();
  EXPECT_TRUE(window.save_on_exit());
  EXPECT_FALSE(window.restore_at_startup());
  // Each setting is a four-byte number with the low byte first, so 1 is stored as 1, 0, 0, 0. It
  // is in the profile as soon as the item is triggered, while the frame is still open.
  EXPECT_EQ(Stored("SAVECNCT"), (ByteVector{1, 0, 0, 0}));
  EXPECT_EQ(Stored("RESTCNCT"), (ByteVector{0, 0, 0, 0}));

  // A new frame reads them, and the menu shows them as it opens.
  Close();
  StoreBytes("RESTCNCT", ByteVector{0, 0, 0, 0});
  MainWindow& again = Open();
  EXPECT_TRUE(again.save_on_exit());
  EXPECT_FALSE(again.restore_at_startup());
  // setChecked() changes the mark without triggering the command, so the menu now disagrees with
  // the setting. Emitting aboutToShow must bring the mark back from the setting.
  again.action(kMenuSaveOnExit)->setChecked(false);
  auto* menu = pm::Item<QMenu>(&again, kMenuConnections);
  ASSERT_NE(menu, nullptr);
  emit menu->aboutToShow();
  EXPECT_TRUE(again.action(kMenuSaveOnExit)->isChecked());
  EXPECT_FALSE(again.action(kMenuRestoreAtStartup)->isChecked());
}

TEST_F(MainWindowTest, EveryCommandHasItsMenuItemAndItsHint) {
  MainWindow& window = Open();
  // One number serves as both the command's id and the id of its hint string, so a new command
  // needs an entry in both places. The cast fits the id to the string table's 16-bit ids.
  for (const uint32_t id : {kMenuSave, kMenuRestore, kMenuSaveOnExit, kMenuRestoreAtStartup,
                            kMenuHints, kMenuIcons, kMenuHelpContents, kMenuHelpIndex,
                            kMenuGeneralHelp, kMenuKeysHelp, kMenuUsingHelp, kMenuAbout}) {
    EXPECT_NE(window.action(id), nullptr) << id;
    EXPECT_FALSE(Text(static_cast<uint16_t>(id)).isEmpty()) << id;
  }
  for (const uint32_t id : {kMenuConnections, kMenuOptions, kMenuHelp}) {
    EXPECT_NE(pm::Item<QMenu>(&window, id), nullptr) << id;
    EXPECT_FALSE(Text(static_cast<uint16_t>(id)).isEmpty()) << id;
  }
  EXPECT_EQ(window.action(kMenuSave)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  EXPECT_EQ(window.action(kMenuRestore)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
}

TEST_F(MainWindowTest, HelpShowsThePanelsOfTheMenuAndOfThePage) {
  MainWindow& window = Open();
  pm::HelpInstance* help = state().help();
  ASSERT_NE(help, nullptr);
  window.action(kMenuKeysHelp)->trigger();
  EXPECT_EQ(help->shown_panel(), 3000U);
  window.action(kMenuGeneralHelp)->trigger();
  EXPECT_NE(pm::FindHelpPanel(help->shown_panel()), nullptr);
  window.notebook()->TurnToPage(2);
  emit window.notebook()->HelpRequested();
  // The page's help panel is 500 although the loaded dialog is 501, the variant with hints.
  EXPECT_EQ(help->shown_panel(), 500U);
  help->window()->close();
}

TEST_F(MainWindowTest, AboutShowsTheVersionWithItsReleaseMark) {
  MainWindow& window = Open();
  ModalScript about;
  about.On(kAboutDialog, [](QWidget* dialog) {
    auto* version = pm::Item<QLabel>(dialog, kAboutVersion);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QString::fromUtf8("Ver. 1.00.28\u00DF"));
    ModalScript::Press(dialog, "ok");
  });
  about.Run([&] { window.action(kMenuAbout)->trigger(); });
}

TEST_F(MainWindowTest, TheProgramDefinesEachStringAndHelpPanelOnce) {
  // No frame is opened here: the tables can be checked without a window. An id defined twice would
  // leave it unclear which entry a lookup finds.
  EXPECT_TRUE(pm::DuplicateStringIds().empty());
  EXPECT_TRUE(pm::DuplicateHelpPanelIds().empty());
  // The panels of the frame, the Options dialogs, About, the Computers page and its dialogs.
  for (const uint32_t id : {1U, 2U, 3000U, 1200U, 1300U, 1400U, 500U, 600U, 700U, 1500U}) {
    EXPECT_NE(pm::FindHelpPanel(id), nullptr) << id;
  }
  for (const uint16_t id : {8000, 8001, 8002, 8021, 8022}) {
    EXPECT_FALSE(Text(id).isEmpty()) << id;
  }
}

}  // namespace
}  // namespace qm::connections::testing
