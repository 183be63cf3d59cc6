// The file dialog on a machine whose drive X: a file system has attached: a drive of another
// computer, reached only through the machine's kernel.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/bytes.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "platform/pm/file_dialog.h"
#include "platform/pm/ids.h"
#include "tests/support/machine_rig.h"
#include "tests/support/pm_app.h"

namespace qm::pm {
namespace {

// One machine serves the whole suite. up_ turns true only after the last step of the setup, the
// attach of X:, so it tells SetUp and the teardown alike whether the drive is there.
class RemoteDrive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    machine_ = std::make_unique<test::TestMachine>();
    ASSERT_TRUE(machine_->created()) << machine_->init_outcome().output;
    std::filesystem::create_directories(machine_->Path("share"));
    std::filesystem::create_directories(machine_->Path("remote/REPORTS/2026"));
    std::ofstream(machine_->Path("remote/REPORTS/MARCH.TXT")) << "march";
    // The configuration is changed before Up, so that the machine starts with QMTESTRF in the
    // place of QUILLMES.
    machine_->RemoveConfigLine("IFS=QUILLMES.IFS");
    machine_->AddConfigLines("IFS=QMTESTRF.IFS " + machine_->Path("share") + "\n");
    const test::Outcome up = machine_->Up();
    ASSERT_EQ(up.exit_code, 0) << up.output << machine_->Log();
    ::setenv("QMESH_MACHINE", machine_->directory().c_str(), 1);
    os2::SetMachineDirectory(machine_->directory());
    // The attach data is the host directory with a closing zero byte. The zero is added as a
    // counted character, since appending the literal "\0" would add nothing.
    const std::string data = machine_->Path("remote") + std::string(1, '\0');
    ASSERT_EQ(os2::DosFSAttach("X:", "QMTESTRF", AsBytes(data), os2::AttachMode::kAttach),
              NO_ERROR);
    up_ = true;
  }
  static void TearDownTestSuite() {
    // The detach goes through the machine, so it comes before the machine is destroyed.
    if (up_) (void)os2::DosFSAttach("X:", "QMTESTRF", {}, os2::AttachMode::kDetach);
    machine_.reset();
    up_ = false;
  }
  void SetUp() override {
    ASSERT_TRUE(up_) << "the machine did not start";
    test::EnsurePmApplication();
  }

  static std::unique_ptr<test::TestMachine> machine_;
  static bool up_;
};

std::unique_ptr<test::TestMachine> RemoteDrive::machine_;
bool RemoteDrive::up_ = false;

QStringList Lines(QWidget* dialog, uint32_t id) {
  QStringList lines;
  auto* list = Item<QListWidget>(dialog, id);
  for (int row = 0; row < list->count(); ++row) lines << list->item(row)->text();
  return lines;
}

TEST_F(RemoteDrive, IsListedByItsLetterAndReadThroughTheMachine) {
  DriveFileDialog dialog(nullptr, {.title = "Open", .initial = "C:\\"});
  auto* drives = Item<QComboBox>(&dialog, 259);
  // findText matches the whole text of a row and gives -1 when none fits, so a row with anything
  // beside the letter would fail here.
  const int remote = drives->findText("X:");
  ASSERT_GE(remote, 0);
  EXPECT_GE(drives->findText("C:"), 0);
  // What the file system keeps for the drive is a host directory: it is never shown.
  for (int row = 0; row < drives->count(); ++row) {
    EXPECT_FALSE(drives->itemText(row).contains('/')) << drives->itemText(row).toStdString();
  }

  drives->setCurrentIndex(remote);
  // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the test emits
  // it itself.
  emit drives->activated(remote);
  EXPECT_EQ(Lines(&dialog, 260), QStringList({"X:\\", "REPORTS"}));
  auto* directories = Item<QListWidget>(&dialog, 260);
  // Row 0 is the root and row 1 is REPORTS. Once opened, the list holds the path from the root
  // down, followed by the subdirectories of the last step.
  emit directories->itemActivated(directories->item(1));
  EXPECT_EQ(Lines(&dialog, 260), QStringList({"X:\\", "REPORTS", "2026"}));
  EXPECT_EQ(Lines(&dialog, 261), QStringList({"MARCH.TXT"}));

  Item<QListWidget>(&dialog, 261)->setCurrentRow(0);
  QTest::mouseClick(dialog.findChild<QPushButton*>("ok"), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The choice is named by the drive's letter, not by the host directory behind it.
  EXPECT_EQ(dialog.chosen(), "X:\\REPORTS\\MARCH.TXT");
}

}  // namespace
}  // namespace qm::pm
