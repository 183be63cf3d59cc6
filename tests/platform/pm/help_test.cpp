/*
 * Checks the help panels and the window that shows them: lookup by id, display as plain text, the
 * index, going back, and finding the right help instance from a window. Panels are registered once
 * for all tests by a table at namespace scope. Each test makes its own HelpInstance with a title,
 * the id of its contents panel and the id of its keys panel, and reads the result back from the
 * text browser.
 */
#include "platform/pm/help.h"

#include <gmock/gmock.h>

#include <QDialog>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest/QTest>

#include "tests/support/pm_app.h"

namespace qm::pm {
namespace {

// Id 42004 is given twice to show that the first panel stays and the id is recorded.
const HelpPanels kPanels{
    {42000, "Network Manager Contents", "Pick a topic.\n\nOr read on."},
    {42002, "Accounts", "The Accounts page lists accounts & groups.\nOne line.\n\n<Select> one."},
    {42004, "Backup", "Back up a control directory."},
    {42004, "Backup again", "given twice"},
};

QString ShownText(const HelpInstance& help) {
  return help.window()->findChild<QTextBrowser*>()->toPlainText();
}

TEST(HelpPanels, AreFoundByIdAndDuplicatesAreRecorded) {
  ASSERT_NE(FindHelpPanel(42002), nullptr);
  EXPECT_STREQ(FindHelpPanel(42002)->title, "Accounts");
  EXPECT_STREQ(FindHelpPanel(42004)->title, "Backup");
  EXPECT_EQ(FindHelpPanel(42006), nullptr);
  EXPECT_THAT(DuplicateHelpPanelIds(), ::testing::ElementsAre(42004));
}

TEST(HelpWindow, ShowsPanelsAsParagraphsOfPlainText) {
  test::EnsurePmApplication();
  HelpInstance help("Network Manager Help", 42000, 42004);
  // 0 means that no panel has been shown yet.
  EXPECT_EQ(help.shown_panel(), 0U);
  help.DisplayPanel(42002);
  EXPECT_EQ(help.shown_panel(), 42002U);
  EXPECT_TRUE(help.window()->isVisible());
  EXPECT_EQ(help.window()->windowTitle(), "Network Manager Help");
  const QString html = help.window()->findChild<QTextBrowser*>()->toHtml();
  // The angle brackets and the ampersand must survive as text and not be taken for markup by the
  // browser.
  EXPECT_TRUE(ShownText(help).contains("<Select> one."));
  EXPECT_TRUE(ShownText(help).contains("accounts & groups."));
  // Two paragraphs from the blank line; a single line end stays inside its paragraph.
  EXPECT_EQ(help.window()->findChild<QTextBrowser*>()->document()->blockCount(), 3);

  // A panel that does not exist still counts as shown, and the window names its number, so a wrong
  // id can be noticed.
  help.DisplayPanel(42999);
  EXPECT_EQ(help.shown_panel(), 42999U);
  EXPECT_TRUE(ShownText(help).contains("42999"));

  help.DisplayContents();
  EXPECT_EQ(help.shown_panel(), 42000U);
  help.DisplayKeysHelp();
  EXPECT_EQ(help.shown_panel(), 42004U);
  help.DisplayHelpForHelp();
  EXPECT_TRUE(ShownText(help).contains("Contents"));
  // F1 in the help window is help on using it.
  help.DisplayPanel(42002);
  // The key press may only reach the window's F1 handling once the window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(help.window()));
  QTest::keyClick(help.window(), Qt::Key_F1);
  EXPECT_TRUE(ShownText(help).contains("Contents"));
  // Back returns to what was shown before.
  QTest::mouseClick(help.window()->findChild<QPushButton*>("back"), Qt::LeftButton);
  EXPECT_EQ(help.shown_panel(), 42002U);
  EXPECT_TRUE(ShownText(help).contains("<Select> one."));
  help.window()->close();
}

TEST(HelpWindow, IndexListsTitlesSortedThatLinkToTheirPanels) {
  test::EnsurePmApplication();
  HelpInstance help("Help", 42000, 42004);
  help.DisplayIndex();
  const QString text = ShownText(help);
  const qsizetype accounts = text.indexOf("Accounts");
  const qsizetype backup = text.indexOf("Backup");
  const qsizetype contents = text.indexOf("Network Manager Contents");
  // indexOf gives -1 for a title that is missing, which would pass the comparisons below. With the
  // first at 0 or more, the rising order proves that all three were found. Their ids run in
  // another order: 42002, 42004, 42000.
  ASSERT_GE(accounts, 0);
  EXPECT_LT(accounts, backup);
  EXPECT_LT(backup, contents);
  auto* browser = help.window()->findChild<QTextBrowser*>();
  // Index links carry the panel id after "panel:". Emitting the signal stands in for a click on
  // the link.
  emit browser->anchorClicked(QUrl("panel:42002"));
  EXPECT_EQ(help.shown_panel(), 42002U);
  help.window()->close();
}

TEST(HelpWindow, IsFoundFromAnyWindowThatTheFrameOwns) {
  test::EnsurePmApplication();
  QWidget other;
  HelpInstance help("Help", 42000, 42004);
  {
    QWidget frame;
    help.Associate(&frame);
    // The dialog is a window of its own, so the lookup from its field must go on past it to the
    // frame that owns it.
    QDialog dialog(&frame);
    auto* field = new QWidget(&dialog);
    EXPECT_EQ(HelpFor(field), &help);
    EXPECT_EQ(HelpFor(&other), nullptr);
    ShowHelpPanel(field, 42004);
    EXPECT_EQ(help.shown_panel(), 42004U);
    ShowHelpPanel(&other, 42002);  // no instance: nothing happens
    EXPECT_EQ(help.shown_panel(), 42004U);
  }
  // The frame is gone, and its association with it.
  QWidget later;
  EXPECT_EQ(HelpFor(&later), nullptr);
  help.window()->close();
}

}  // namespace
}  // namespace qm::pm
