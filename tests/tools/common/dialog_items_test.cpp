/*
 * Checks the helpers that reach a dialog's controls by id, and the directory picker, on real Qt
 * widgets. The item tests build a small dialog, call a helper and look at the widget's state or
 * the count of alarms. The picker is modal and blocks its caller, so its tests first schedule an
 * answer that runs inside the picker, then call FindDirectory and compare what it returned with
 * what the answer saw.
 */
#include "tools/common/dialog_items.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

#include "platform/pm/alarm.h"
#include "platform/pm/controls.h"
#include "platform/pm/file_dialog.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "tests/platform/pm/temp_machine.h"
#include "tools/common/find_directory.h"

namespace qm::tools {
namespace {

TEST(DialogItems, AreShownEnabledAndReadById) {
  test::EnsurePmApplication();
  QWidget dialog;
  auto* check = new QCheckBox(&dialog);
  pm::SetId(check, 1810);
  auto* field = new QLineEdit(&dialog);
  pm::SetId(field, 1812);
  // A child widget counts as visible only while its parent is shown, so without this the checks of
  // isVisible below would fail.
  dialog.show();

  EXPECT_FALSE(IsDlgItemSelected(&dialog, 1810));
  check->setChecked(true);
  EXPECT_TRUE(IsDlgItemSelected(&dialog, 1810));
  EXPECT_FALSE(IsDlgItemSelected(&dialog, 1812));  // not a button
  ShowDlgItem(&dialog, 1812, false);
  EXPECT_FALSE(field->isVisible());
  EXPECT_FALSE(field->isEnabled());
  ShowDlgItem(&dialog, 1812, true);
  EXPECT_TRUE(field->isVisible());
  EXPECT_TRUE(field->isEnabled());
  EnableDlgItem(&dialog, 1810, false);
  EXPECT_FALSE(check->isEnabled());
  ShowDlgItem(&dialog, 4242, false);  // no such item: nothing happens
}

TEST(DialogItems, QuerySpinValueTakesWhatWasTypedOrSoundsTheError) {
  test::EnsurePmApplication();
  QWidget dialog;
  auto* spin = new pm::SpinButton(&dialog);
  pm::SetId(spin, 1814);
  spin->setRange(10, 99);
  spin->setEnabled(false);
  dialog.show();

  // The disabled field still gives its value, the lower limit of 10, and the query enables it.
  EXPECT_EQ(QuerySpinValue(&dialog, 1814), 10);
  EXPECT_TRUE(spin->isEnabled());
  spin->setFocus();
  spin->selectAll();
  QTest::keyClicks(spin, "42");
  EXPECT_EQ(QuerySpinValue(&dialog, 1814), 42);
  // The 5 is below the range of 10 to 99, so the query gives 0, which no valid entry can be, and
  // sounds the error once.
  spin->selectAll();
  QTest::keyClicks(spin, "5");
  const uint64_t errors = pm::AlarmCount(pm::Alarm::kError);
  EXPECT_EQ(QuerySpinValue(&dialog, 1814), 0);
  EXPECT_EQ(pm::AlarmCount(pm::Alarm::kError), errors + 1);
}

class FindDirectoryPicker : public pm::testing::TempMachine {};

// Answers the picker once it is up.
void WhenPickerShows(const std::function<void(QWidget*)>& with_picker) {
  // The timer fires in the picker's own event loop, so this must be called before FindDirectory.
  // The function is copied because it runs after this call has returned.
  QTimer::singleShot(0, [with_picker] {
    QWidget* picker = QApplication::activeModalWidget();
    ASSERT_NE(picker, nullptr);
    with_picker(picker);
  });
}

TEST_F(FindDirectoryPicker, StartsAtTheLocalPathAndGivesTheDirectoryCut) {
  MakeDir("SHARED/DOCS");
  QDialog owner;
  auto* local_path = new QLineEdit(&owner);
  pm::SetId(local_path, 2912);
  // The blanks at the end must not reach the picker, which is expected to start at C:\SHARED.
  local_path->setText("C:\\SHARED  ");
  QString started;
  QString title;
  WhenPickerShows([&](QWidget* picker) {
    EXPECT_EQ(pm::IdOf(picker), 3800U);
    title = picker->windowTitle();
    started = pm::Item<QLineEdit>(picker, 258)->text();
    pm::Item<QListWidget>(picker, 260)->setCurrentRow(2);  // DOCS
    QTest::mouseClick(picker->findChild<QPushButton*>("ok"), Qt::LeftButton);
  });
  EXPECT_EQ(FindDirectory(&owner, "Shared Drive Path (DATA)", 127), "C:\\SHARED\\DOCS\\");
  EXPECT_EQ(started, "C:\\SHARED");
  EXPECT_EQ(title, "Shared Drive Path (DATA)");
  // Its Help has a panel to show in every program that picks directories.
  EXPECT_NE(pm::FindHelpPanel(3800), nullptr);

  WhenPickerShows([](QWidget* picker) {
    QTest::mouseClick(picker->findChild<QPushButton*>("ok"), Qt::LeftButton);
  });
  // The last argument limits the length: five characters of the chosen path leave C:\SH.
  EXPECT_EQ(FindDirectory(&owner, "Cut", 5), "C:\\SH");

  // Without the field it starts at the root of the current drive; Cancel gives nothing.
  QDialog plain;
  WhenPickerShows([&](QWidget* picker) {
    started = pm::Item<QLineEdit>(picker, 258)->text();
    QTest::mouseClick(picker->findChild<QPushButton*>("cancel"), Qt::LeftButton);
  });
  EXPECT_EQ(FindDirectory(&plain, "Control Directory", 127), std::nullopt);
  EXPECT_EQ(started, "C:\\");
}

}  // namespace
}  // namespace qm::tools
