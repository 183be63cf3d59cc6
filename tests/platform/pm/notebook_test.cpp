#include "platform/pm/notebook.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest/QTest>

#include "tests/support/pm_app.h"

namespace qm::pm {
namespace {

// Made before the fixture's windows, which need the application.
struct ApplicationFirst {
  ApplicationFirst() { test::EnsurePmApplication(); }
};

class NotebookPages : public ::testing::Test, ApplicationFirst {
 protected:
  void SetUp() override {
    // A configuration table in small: a tab of two pages, a tab of one, a tab of three.
    notebook_.AddPage("~Accounts", "Account Management");
    notebook_.AddPage("~Options", "General Server Options - Page 1 of 2");
    notebook_.AddPage("", "General Server Options - Page 2 of 2");
    notebook_.AddPage("A~uditing", "Server Audit Options - Page 1 of 3");
    notebook_.AddPage("", "Server Audit Options - Page 2 of 3");
    notebook_.AddPage("", "Server Audit Options - Page 3 of 3");
    notebook_.resize(640, 420);
    notebook_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notebook_));
  }

  QList<QAbstractButton*> Tabs() {
    return notebook_.findChild<QWidget*>("tabs")->findChildren<QAbstractButton*>();
  }
  QAbstractButton* CheckedTab() {
    for (QAbstractButton* tab : Tabs()) {
      if (tab->isChecked()) return tab;
    }
    return nullptr;
  }
  QString Status() { return notebook_.findChild<QLabel*>("status_line")->text(); }
  QToolButton* Button(const char* name) { return notebook_.findChild<QToolButton*>(name); }

  Notebook notebook_;
};

TEST_F(NotebookPages, GroupPagesWithoutTabUnderTheTabBefore) {
  ASSERT_EQ(notebook_.PageCount(), 6);
  ASSERT_EQ(Tabs().size(), 3);
  EXPECT_EQ(Tabs()[1]->accessibleName(), "Options");
  EXPECT_EQ(Tabs()[1]->text(), "&Options");
  EXPECT_EQ(notebook_.CurrentPage(), -1);

  QSignalSpy selected(&notebook_, &Notebook::PageSelected);
  notebook_.TurnToPage(0);
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected[0][0].toInt(), -1);
  EXPECT_EQ(selected[0][1].toInt(), 0);
  EXPECT_FALSE(Button("previous")->isEnabled());

  // The second page of Options belongs to its tab; so do the audit pages to theirs.
  notebook_.TurnToPage(2);
  EXPECT_EQ(CheckedTab(), Tabs()[1]);
  EXPECT_EQ(Status(), "General Server Options - Page 2 of 2");
  notebook_.TurnToPage(5);
  EXPECT_EQ(CheckedTab(), Tabs()[2]);
  EXPECT_FALSE(Button("next")->isEnabled());
  ASSERT_EQ(selected.count(), 3);
  EXPECT_EQ(selected[2][0].toInt(), 2);

  // Turning to the page shown, or to none, changes nothing.
  notebook_.TurnToPage(5);
  notebook_.TurnToPage(6);
  notebook_.TurnToPage(-1);
  EXPECT_EQ(selected.count(), 3);
}

TEST_F(NotebookPages, TurnByTabsButtonsAndKeys) {
  notebook_.TurnToPage(0);
  // A tab turns to its first page.
  QTest::mouseClick(Tabs()[2], Qt::LeftButton);
  EXPECT_EQ(notebook_.CurrentPage(), 3);
  QTest::mouseClick(Button("next"), Qt::LeftButton);
  EXPECT_EQ(notebook_.CurrentPage(), 4);
  EXPECT_EQ(CheckedTab(), Tabs()[2]);
  QTest::mouseClick(Button("previous"), Qt::LeftButton);
  QTest::mouseClick(Button("previous"), Qt::LeftButton);
  EXPECT_EQ(notebook_.CurrentPage(), 2);
  EXPECT_EQ(CheckedTab(), Tabs()[1]);

  // The tab's mnemonic, from a field of a page.
  auto* field = new QLineEdit;
  notebook_.SetPageWindow(2, field);
  notebook_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&notebook_));
  field->setFocus();
  // A mnemonic presses its tab as a click would, after a moment.
  QTest::keyClick(field, Qt::Key_U, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([this] { return notebook_.CurrentPage() == 3; }));
  QTest::keyClick(&notebook_, Qt::Key_O, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([this] { return notebook_.CurrentPage() == 1; }));
  QTest::keyClick(&notebook_, Qt::Key_PageDown, Qt::AltModifier);
  EXPECT_EQ(notebook_.CurrentPage(), 2);

  // Up and Down walk the tabs.
  Tabs()[1]->setFocus();
  QTest::keyClick(Tabs()[1], Qt::Key_Down);
  EXPECT_EQ(notebook_.CurrentPage(), 3);
  QTest::keyClick(Tabs()[2], Qt::Key_Up);
  EXPECT_EQ(notebook_.CurrentPage(), 1);
}

TEST_F(NotebookPages, OwnPageWindowsAndForwardF1) {
  notebook_.TurnToPage(0);
  QPointer<QWidget> page_window = new QWidget;
  auto* field = new QLineEdit(page_window);
  notebook_.SetPageWindow(0, page_window);
  EXPECT_EQ(notebook_.PageWindow(0), page_window);
  EXPECT_EQ(notebook_.PageWindow(1), nullptr);
  EXPECT_TRUE(field->isVisible());
  EXPECT_GT(page_window->width(), 300);  // the page fills its place

  QSignalSpy help(&notebook_, &Notebook::HelpRequested);
  field->setFocus();
  QTest::keyClick(field, Qt::Key_F1);
  EXPECT_EQ(help.count(), 1);

  const QSize page(500, 300);
  const QSize whole = notebook_.SizeForPage(page);
  notebook_.resize(whole);
  QTest::qWait(0);
  EXPECT_GE(page_window->width(), page.width());
  EXPECT_GE(page_window->height(), page.height());

  notebook_.Clear();
  EXPECT_TRUE(page_window.isNull());
  EXPECT_EQ(notebook_.PageCount(), 0);
  EXPECT_EQ(notebook_.CurrentPage(), -1);
  EXPECT_TRUE(Tabs().isEmpty());
  EXPECT_EQ(Status(), "");
  // Built again, it starts over.
  notebook_.AddPage("~Groups", "ACL Group Management");
  QSignalSpy selected(&notebook_, &Notebook::PageSelected);
  notebook_.TurnToPage(0);
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected[0][0].toInt(), -1);
}

}  // namespace
}  // namespace qm::pm
