// The Drives page and its Use dialog on a workstation of a real network: the letters as the
// machine has them, a connection made through the windows that the mount then carries, a refused
// entry that keeps the connection, the login prompt of a connection, and Unuse.
#include "tools/connections/drives/drives_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client/api/nos.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "tests/support/pm_app.h"
#include "tests/system/network_rig.h"
#include "tests/tools/connections/drives/connections_fixture.h"
#include "tools/connections/drives/connect.h"
#include "tools/connections/drives/connection_text.h"
#include "tools/connections/drives/network_lists.h"
#include "workstation/nwiapi/nwiapi.h"

namespace qm::connections {
namespace {

using S = testing::ModalScript;
using testing::OnAWorkstation;

// Drive numbers count from A: as 0, so X: is 23 and Y: is 24. The same number serves as the list
// row, as the argument of entry() and as the argument of UnuseDrive().
constexpr uint16_t kX = 23;
constexpr uint16_t kY = 24;

// Each test gets a page of its own on a fresh Connections, while the network and what was done to
// it last for the whole suite. A test therefore has to undo its own connections, logins and
// profile entries.
class DrivesPage : public OnAWorkstation {
 protected:
  void SetUp() override {
    OnAWorkstation::SetUp();
    page_ = std::make_unique<dpDrives>(state(), kDrivesPage | 1, nullptr);
    page_->resize(640, 420);
    page_->show();
    page_->Refresh();
  }
  // The page was built on state(), so it has to go first; the base class then destroys the state
  // and lets Qt handle the events that are left.
  void TearDown() override {
    page_.reset();
    OnAWorkstation::TearDown();
  }

  QListWidget* container() { return pm::Item<QListWidget>(page_.get(), kDriveContainer); }
  QPushButton* button(uint32_t id) { return pm::Item<QPushButton>(page_.get(), id); }
  // Sets the current row and the selection separately, because in Qt it depends on the list's
  // selection mode whether a new current row is also selected.
  void Select(uint16_t drive) {
    container()->setCurrentRow(drive);
    container()->item(drive)->setSelected(true);
  }
  std::string Title(uint16_t drive) { return container()->item(drive)->text().toStdString(); }

  std::unique_ptr<dpDrives> page_;
};

// The Use dialog's steps that log in to SRV through Computers... and pick DATA.
void LogInAndChoose(S& script, const std::string& password, const QString& resource) {
  // The steps are only queued here and play when the caller runs the script. The dialogs nest,
  // from the Use dialog to 600 and 700 and back again, so 600 and the Use dialog each have two
  // steps, one for each visit.
  script.On(kUseDriveDialog, [](QWidget* w) { S::Click(w, kUseComputers); })
      .On(600,
          [](QWidget* w) {
            // Typed in lower case on purpose: the Use dialog must later show the computer as SRV.
            S::Type(w, 610, "srv");
            S::Click(w, 612);
          })
      .On(700,
          [password](QWidget* w) {
            // The password is captured by value, since this step runs after LogInAndChoose has
            // returned.
            S::Type(w, 710, "ADMIN");
            S::Type(w, 712, QString::fromStdString(password));
            S::Press(w, "ok");
          })
      .On(600, S::Ok())
      .On(kUseDriveDialog, [resource](QWidget* w) {
        auto* computers = pm::Item<QComboBox>(w, kUseComputer);
        ASSERT_NE(computers, nullptr);
        ASSERT_EQ(computers->currentText(), "SRV");
        auto* resources = pm::Item<QComboBox>(w, kUseResource);
        // Only the beginning is matched, so whatever follows the name in the list entry does not
        // matter.
        ASSERT_GE(resources->findText("DATA", Qt::MatchStartsWith), 0) << "DATA is not listed";
        // Puts the caller's spelling into the edit field in place of the list entry. The test
        // below passes "data" and expects the connection to read "DATA".
        resources->setEditText(resource);
        S::Shot(w, "use-drive");
        S::Press(w, "ok");
      });
}

TEST(ConnectionsPagesTexts, EveryMessageHintAndPanelIsThereOnce) {
  // Comparing with an empty list makes a failure print the ids that occur twice.
  EXPECT_EQ(pm::DuplicateStringIds(), std::vector<uint16_t>{});
  EXPECT_EQ(pm::DuplicateHelpPanelIds(), std::vector<uint32_t>{});
  // 8029 to 8037 are the job status texts that JobStatusStringId chooses from. 9007, 9017, 9042
  // and 9043 are messages that the page tests wait for.
  for (uint16_t id : {8019, 8020, 8023, 8024, 8025, 8027, 8028, 8029, 8030, 8031, 8032,
                      8033, 8034, 8035, 8036, 8037, 8038, 9000, 9001, 9007, 9013, 9015,
                      9016, 9017, 9019, 9020, 9042, 9043, 410,  411,  412,  414,  416}) {
    EXPECT_TRUE(pm::LoadString(id)) << "no string " << id;
  }
  for (uint32_t id : {400u, 402u, 1000u, 800u, 900u}) {
    EXPECT_NE(pm::FindHelpPanel(id), nullptr) << "no panel " << id;
  }
}

TEST_F(DrivesPage, ShowsEveryLetterAsTheMachineHasIt) {
  // This has to be an ASSERT: item() gives null for a row past the end, and Title() and Select()
  // would dereference it.
  ASSERT_EQ(container()->count(), kDriveCount);
  EXPECT_EQ(Title(0), "A: = (Local)");
  EXPECT_EQ(page_->entry(0).icon, kIconNoDiskette);  // the machine has no diskette drive
  EXPECT_EQ(Title(2), "C: = (Local)");
  EXPECT_EQ(page_->entry(2).icon, kIconLocal);
  EXPECT_EQ(Title(kX), "X: = (Available)");
  EXPECT_EQ(page_->entry(kX).icon, kIconAvailable);
  for (int row = 0; row < container()->count(); ++row) {
    EXPECT_FALSE(container()->item(row)->icon().isNull()) << row;
  }

  // A local letter can be neither used nor released; a free one can only be used.
  Select(2);
  EXPECT_FALSE(button(kUseButton)->isEnabled());
  EXPECT_FALSE(button(kUnuseButton)->isEnabled());
  Select(kX);
  EXPECT_TRUE(button(kUseButton)->isEnabled());
  EXPECT_FALSE(button(kUnuseButton)->isEnabled());

  // Nothing selected: the commands say so.
  container()->clearSelection();
  S none;
  none.On(9007, S::Ok());
  // A click on a disabled button does nothing in Qt, so the button is enabled by hand to reach the
  // command's own check for an empty selection, which answers with message 9007.
  button(kUnuseButton)->setEnabled(true);
  none.Run([&] { button(kUnuseButton)->click(); });

  // The first of the three sizes belongs to this page and the second to the Printers page. Sizes
  // 0, 1 and 2 must give icons 0, 16 and 32 pixels wide.
  for (int16_t size : {0, 1, 2}) {
    ASSERT_TRUE(state().SetIconSize({size, 2, 2}));
    page_->Refresh();
    EXPECT_EQ(container()->iconSize().width(), size == 0 ? 0 : size == 1 ? 16 : 32);
    S::Shot(page_.get(), "drives-page-icons" + std::to_string(size));
  }
}

TEST_F(DrivesPage, UseConnectsALetterThatTheMountCarriesAndUnuseFreesIt) {
  // The function returns the reason why FUSE cannot be used, or an empty text, so a machine
  // without it fails here with that reason and not later at the mount.
  ASSERT_EQ(test::FuseUnavailable(), "") << "the mount of a connected drive needs FUSE";
  Select(kX);
  S use;
  LogInAndChoose(use, network().password(), "data");
  use.Run([&] { button(kUseButton)->click(); });

  // The connection is queried apart from the page, so that a title alone cannot pass for a
  // connection.
  Result<Connection> connected = QueryConnection("X:");
  ASSERT_TRUE(connected.ok()) << connected.status();
  EXPECT_EQ(connected->computer, "Quillmesh:\\\\SRV");
  EXPECT_EQ(connected->resource, "DATA");
  EXPECT_TRUE(page_->entry(kX).redir && page_->entry(kX).active);
  // The title leaves out the network's name, which the connection's computer and the entry's path
  // carry. The check ends after the first right, R, and leaves the others open.
  EXPECT_TRUE(Title(kX).starts_with("X: = \\\\SRV\\DATA (R")) << Title(kX);
  // A search with rfind from position 0 can match only there, so the result 0 means that the path
  // starts with this text.
  EXPECT_EQ(page_->entry(kX).path.rfind("Quillmesh:\\\\SRV", 0), 0u) << page_->entry(kX).path;
  EXPECT_TRUE(button(kUnuseButton)->isEnabled());
  // The page reads the same again.
  page_->Refresh();
  EXPECT_TRUE(Title(kX).starts_with("X: = \\\\SRV\\DATA (R")) << Title(kX);
  S::Shot(page_.get(), "drives-page-connected");

  // A file written through the mount is on the server's disk.
  const std::string mount = workstation().Path("drives/X");
  bool mounted = false;
  // The mount may appear some time after the connection, so it is polled for up to 100 times 50
  // ms, about five seconds.
  for (int i = 0; i < 100 && !(mounted = test::IsMountPoint(mount)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(mounted) << workstation().Log();
  // The temporary stream is closed at the end of the statement, so the file is completely written
  // before the server's copy is read.
  std::ofstream(mount + "/FROMWS.TXT", std::ios::binary) << "written on WS1\n";
  std::ifstream on_server(network().data() + "/FROMWS.TXT", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(on_server), {}), "written on WS1\n");

  // An empty resource is refused before the connection is given up.
  Select(kX);
  S refused;
  refused
      .On(kUseDriveDialog,
          [](QWidget* w) {
            // Blanks alone count as an empty resource. The dialog comes back after message 9042,
            // which is why the script has a second step to cancel it.
            pm::Item<QComboBox>(w, kUseResource)->setEditText("   ");
            S::Press(w, "ok");
          })
      .On(9042, S::Ok())
      .On(kUseDriveDialog, S::Answer("cancel"));
  refused.Run([&] { button(kUseButton)->click(); });
  EXPECT_TRUE(QueryConnection("X:").ok()) << "the refused entry kept the connection";

  // Unuse (the Delete key) frees the letter and its mount.
  Select(kX);
  QTest::keyClick(container(), Qt::Key_Delete);
  EXPECT_EQ(QueryConnection("X:").status(), nwiapi::ERROR_NOT_CONNECTED);
  EXPECT_EQ(Title(kX), "X: = (Available)");
  EXPECT_FALSE(button(kUnuseButton)->isEnabled());
  // The letter is already reported free at this point, but the mount may take a little longer to
  // go, so it gets the same five seconds.
  for (int i = 0; i < 100 && test::IsMountPoint(mount); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(test::IsMountPoint(mount));
  // The login made in the dialogs outlives the connection: logging out must still succeed after
  // Unuse.
  EXPECT_EQ(NOSLogout("\\\\SRV"), NO_ERROR);
}

TEST_F(DrivesPage, AConnectionThatNeedsALoginPromptsUntilThePasswordIsRight) {
  // A login left by an earlier test would let the connection through without a prompt. Whether
  // there was one does not matter, so the result is ignored.
  Ignore(NOSLogout("\\\\SRV"));
  // With AUTOLOG the default login is tried first; its refusal leads to the prompt.
  const uint32_t on = 1;
  // The profile entry is stored as the four raw bytes of the integer, not as text.
  ASSERT_EQ(os2::PrfWriteProfileData(os2::kUserProfile, kProfileApp, "AUTOLOG",
                                     Bytes(reinterpret_cast<const uint8_t*>(&on), sizeof(on))),
            NO_ERROR);
  S wrong;
  // The script has one login dialog and the message 9017; after that Connect is expected to give
  // up and return false.
  wrong
      .On(700,
          [](QWidget* w) {
            S::Type(w, 710, "ADMIN");
            S::Type(w, 712, "not-the-password");
            S::Press(w, "ok");
          })
      .On(9017, S::Ok());
  // Starts as true, so that false can only come from Connect; the second run starts from false for
  // the same reason.
  bool connected = true;
  wrong.Run([&] {
    connected =
        Connect(state(), page_.get(), "Quillmesh:\\\\SRV", "DATA", "Y:", nwiapi::kDiskResource);
  });
  EXPECT_FALSE(connected);
  EXPECT_EQ(QueryConnection("Y:").status(), nwiapi::ERROR_NOT_CONNECTED);

  S right;
  right.On(700, [this](QWidget* w) {
    S::Type(w, 710, "ADMIN");
    S::Type(w, 712, QString::fromStdString(network().password()));
    S::Press(w, "ok");
  });
  right.Run([&] {
    connected =
        Connect(state(), page_.get(), "Quillmesh:\\\\SRV", "DATA", "Y:", nwiapi::kDiskResource);
  });
  EXPECT_TRUE(connected);
  EXPECT_TRUE(QueryConnection("Y:").ok());
  page_->Refresh();
  EXPECT_TRUE(Title(kY).starts_with("Y: = \\\\SRV\\DATA (")) << Title(kY);

  // Logged in now, the resource asks for nothing more.
  EXPECT_EQ(ResourceFlags(page_.get(), "Quillmesh:\\\\SRV", "DATA", nwiapi::kDiskResource) &
                nwiapi::kResourceAuthenticated,
            nwiapi::kResourceAuthenticated);
  // Releases the drive by a direct call instead of the button, and before the logout, so that no
  // connection is left on the server.
  EXPECT_TRUE(page_->UnuseDrive(kY));
  EXPECT_EQ(NOSLogout("\\\\SRV"), NO_ERROR);
  // The workstation is shared by the suite, so the setting made above is taken out again.
  Ignore(os2::PrfDeleteProfile(os2::kUserProfile, kProfileApp, "AUTOLOG"));
}

}  // namespace
}  // namespace qm::connections
