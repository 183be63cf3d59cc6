/*
 * Drives the file dialog through its controls and checks the drive paths it lists and returns. The
 * items are reached by id: 258 is the entry field, 259 the drive list, 260 the directory list, 261
 * the file list and 262 the pattern. Signals that Qt sends only for user input are emitted by hand
 * where a test changes a control from code.
 */
#include "platform/pm/file_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include "platform/pm/ids.h"
#include "tests/platform/pm/temp_machine.h"

namespace qm::pm {
namespace {

QStringList Lines(QWidget* dialog, uint32_t id) {
  QStringList lines;
  auto* list = Item<QListWidget>(dialog, id);
  for (int row = 0; row < list->count(); ++row) lines << list->item(row)->text();
  return lines;
}

QString Field(QWidget* dialog) { return Item<QLineEdit>(dialog, 258)->text(); }

void Ok(QWidget* dialog) {
  QTest::mouseClick(dialog->findChild<QPushButton*>("ok"), Qt::LeftButton);
}

class FileDialog : public testing::TempMachine {
 protected:
  void SetUp() override {
    // The base sets up first, since the directories and files below are made in its machine.
    TempMachine::SetUp();
    MakeDir("DATA/Sub One");
    MakeDir("DATA/ARCHIVE");
    WriteHost("DATA/b.arc", "b");
    WriteHost("DATA/A.ARC", "a");
    WriteHost("DATA/notes.txt", "n");
    WriteHost("ROOT.TXT", "r");
  }
};

TEST_F(FileDialog, ListsTheDirectoryPathAndItsFilesByDriveLetter) {
  DriveFileDialog dialog(nullptr, {.title = "Accounts Import", .initial = "C:\\DATA\\*.ARC"});
  // The list holds the path from the root down to the current directory, followed by the
  // subdirectories. Rows 0 and 1 are therefore the path here, and row 3 is "Sub One".
  EXPECT_EQ(Lines(&dialog, 260), QStringList({"C:\\", "DATA", "ARCHIVE", "Sub One"}));
  // The pattern ignores case: *.ARC also finds b.arc.
  EXPECT_EQ(Lines(&dialog, 261), QStringList({"A.ARC", "b.arc"}));
  EXPECT_EQ(Item<QLineEdit>(&dialog, 262)->text(), "*.ARC");
  EXPECT_EQ(Item<QComboBox>(&dialog, 259)->currentText(), "C:");
  EXPECT_EQ(Field(&dialog), "");

  // Into a subdirectory, and up to the root, by the directory list.
  auto* directories = Item<QListWidget>(&dialog, 260);
  emit directories->itemActivated(directories->item(3));
  EXPECT_EQ(Lines(&dialog, 260), QStringList({"C:\\", "DATA", "Sub One"}));
  emit directories->itemActivated(directories->item(0));
  // DATA is now listed as a subdirectory of the root, no longer as a part of the path.
  EXPECT_EQ(Lines(&dialog, 260), QStringList({"C:\\", "DATA"}));
  Item<QLineEdit>(&dialog, 262)->setText("*");
  // setText does not send editingFinished, which is what makes the dialog apply the new pattern.
  emit Item<QLineEdit>(&dialog, 262)->editingFinished();
  EXPECT_EQ(Lines(&dialog, 261), QStringList({"ROOT.TXT"}));
}

TEST_F(FileDialog, OpensAnExistingFileAndSavesAnyName) {
  {
    DriveFileDialog dialog(nullptr, {.title = "Open", .initial = "C:\\DATA\\"});
    auto* files = Item<QListWidget>(&dialog, 261);
    files->setCurrentRow(2);
    EXPECT_EQ(Field(&dialog), "notes.txt");
    Ok(&dialog);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosen(), "C:\\DATA\\notes.txt");
  }
  {
    // A missing file is refused in the open dialog, with a box that says so.
    DriveFileDialog dialog(nullptr, {.title = "Open", .initial = "C:\\DATA\\"});
    Item<QLineEdit>(&dialog, 258)->setText("missing.txt");
    bool refused = false;
    // The refusal box runs its own event loop inside the click on OK, so the code that closes it
    // has to be queued beforehand. Without it, Ok would never return.
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      // The dialog is modal itself once opened, so finding it here would not mean that a box came
      // up.
      refused = box != nullptr && box != &dialog;
      if (refused) QTest::mouseClick(box->findChild<QPushButton*>("ok"), Qt::LeftButton);
    });
    dialog.open();
    Ok(&dialog);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.chosen(), "");
    dialog.reject();
  }
  {
    DriveFileDialog dialog(
        nullptr, {.title = "Save", .mode = FileDialogMode::kSaveAs, .initial = "C:\\DATA\\"});
    // A typed directory is entered; a typed name in it is taken, relative to it.
    Item<QLineEdit>(&dialog, 258)->setText("ARCHIVE");
    Ok(&dialog);
    EXPECT_EQ(Lines(&dialog, 260), QStringList({"C:\\", "DATA", "ARCHIVE"}));
    // The current directory is C:\DATA\ARCHIVE after the step above, so ".." leads back to
    // C:\DATA. The file does not exist, which is no obstacle when saving.
    Item<QLineEdit>(&dialog, 258)->setText("..\\new.arc");
    Ok(&dialog);
    EXPECT_EQ(dialog.chosen(), "C:\\DATA\\new.arc");
  }
}

TEST_F(FileDialog, PicksADirectoryFromItsLines) {
  DriveFileDialog dialog(
      nullptr,
      {.title = "Control Directory", .mode = FileDialogMode::kDirectory, .initial = "C:\\DATA\\"});
  // isVisibleTo asks whether the item would show if the dialog did, so the dialog need not be
  // opened.
  EXPECT_FALSE(Item<QListWidget>(&dialog, 261)->isVisibleTo(&dialog));
  EXPECT_FALSE(Item<QLineEdit>(&dialog, 262)->isVisibleTo(&dialog));
  EXPECT_EQ(Field(&dialog), "C:\\DATA");
  auto* directories = Item<QListWidget>(&dialog, 260);
  // Selecting a row only fills the field and does not enter the directory. The rows stay as they
  // were, and row 2 below is still ARCHIVE.
  directories->setCurrentRow(3);  // "Sub One", below DATA
  EXPECT_EQ(Field(&dialog), "C:\\DATA\\Sub One");
  directories->setCurrentRow(0);
  EXPECT_EQ(Field(&dialog), "C:\\");
  directories->setCurrentRow(2);
  Ok(&dialog);
  // The chosen directory ends in a backslash, although the field shows it without one.
  EXPECT_EQ(dialog.chosen(), "C:\\DATA\\ARCHIVE\\");
}

TEST_F(FileDialog, ShowsEachDriveOfTheMachineAndReadsAnyOfThem) {
  const std::string other = root_ + "/other";
  std::filesystem::create_directories(other + "/REPORTS");
  // Mapped before the dialog is built, so that the letter is there when its drive list is filled.
  ASSERT_EQ(os2::MapDrive('F', other), NO_ERROR);
  {
    DriveFileDialog dialog(nullptr, {.title = "Open", .initial = "C:\\"});
    auto* drives = Item<QComboBox>(&dialog, 259);
    QStringList letters;
    for (int i = 0; i < drives->count(); ++i) letters << drives->itemText(i);
    EXPECT_TRUE(letters.contains("C:"));
    EXPECT_TRUE(letters.contains("F:"));
    // Nothing of the host shows.
    for (const QString& text : Lines(&dialog, 260))
      EXPECT_FALSE(text.contains('/')) << text.toStdString();
    drives->setCurrentIndex(drives->findText("F:"));
    // setCurrentIndex alone does not send activated, the signal for a choice made by the user.
    emit drives->activated(drives->currentIndex());
    EXPECT_EQ(Lines(&dialog, 260), QStringList({"F:\\", "REPORTS"}));
  }
  // The dialog is already destroyed at this point, so it never shows a drive that is gone.
  os2::UnmapDrive('F');
}

}  // namespace
}  // namespace qm::pm
