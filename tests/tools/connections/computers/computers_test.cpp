// The Computers page and the Connect Computer dialog of a workstation, driven through their
// windows against a running server: logins with the prompt and with the default login, logouts,
// the server's time, and the change of an expired password.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "client/api/nos.h"
#include "platform/os2/clock.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "platform/pm/ids.h"
#include "tests/support/modal_script.h"
#include "tests/support/pm_app.h"
#include "tests/system/network_rig.h"
#include "tools/common/tool.h"
#include "tools/connections/app/identity.h"
#include "tools/connections/app/settings.h"
#include "tools/connections/computers/connect_dialog.h"
#include "tools/connections/computers/logins.h"
#include "tools/connections/computers/password_dialogs.h"
#include "tools/connections/computers/servers_page.h"

namespace qm::connections {
namespace {

using test::ModalScript;
using S = ModalScript;

// The logins of the workstation, by name.
std::vector<std::string> Logins() {
  std::vector<std::string> names;
  // Indexes are asked for from 0 upward until a call fails. Any error ends the list, not only the
  // one for an index past the last login, so a workstation that cannot answer also gives an empty
  // list.
  for (uint16_t index = 0;; ++index) {
    char name[64] = {};
    uint16_t adapter = 0;
    if (NOSGetLogin(index, name, sizeof(name), &adapter) != NO_ERROR) break;
    std::string text(name);
    // The name can come padded with blanks: "SRV   " becomes "SRV". For a name of blanks only,
    // find_last_not_of gives npos, npos + 1 wraps to 0, and the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    names.push_back(text);
  }
  return names;
}

// Seconds between the machine's clock and the host's.
int64_t ClockOffset() {
  // The result is negative when the machine's clock is behind the host's: three days behind gives
  // about -259200. The two clocks are read one after the other, so callers compare with some
  // slack.
  const os2::MachineInstant machine = os2::MachineNow();
  const auto host = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  return machine.seconds - host;
}

// Moves the workstation's clock by whole days.
void MoveClockBy(int days) {
  const os2::DateTime now = os2::DosGetDateTime();
  // Counting in sys_days carries over the ends of months and years: 2 March less 3 days is 27
  // February, or 28 February in a leap year. The time of day is taken over unchanged from the
  // clock.
  const std::chrono::sys_days today =
      std::chrono::year(now.year) / std::chrono::month(now.month) / std::chrono::day(now.day);
  const std::chrono::year_month_day then{today + std::chrono::days(days)};
  os2::DateTime moved = now;
  moved.year = static_cast<uint16_t>(static_cast<int>(then.year()));
  moved.month = static_cast<uint8_t>(static_cast<unsigned>(then.month()));
  moved.day = static_cast<uint8_t>(static_cast<unsigned>(then.day()));
  // A failed ASSERT returns from this helper only, and the calling test runs on. The caller has to
  // check for itself that the clock moved.
  ASSERT_EQ(os2::DosSetDateTime(moved), NO_ERROR);
}

// One network with one server serves the whole suite, since it is costly to start; profile
// settings and logins are cleared before each test. Accounts and passwords on the server are not
// reset, so a test that changes them changes them for the tests after it.
class ComputersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Where FUSE cannot be used, this returns before the network is made. network_ then stays
    // null, and the check in SetUp fails each test instead of letting it use a null pointer.
    ASSERT_EQ(test::FuseUnavailable(), "") << "the network's machines mount drives with FUSE";
    network_ = new test::Network(
        {.server_setup = {{"user", "ALICE", "0", "30", "1"}, {"user", "BOB", "100", "30", "0"}}});
    ASSERT_EQ(network_->failure(), "");
    // This process is a program of the workstation.
    os2::SetMachineDirectory(network_->workstation(0).directory());
    tools::SetTool(ConnectionsIdentity());
    test::EnsurePmApplication();
  }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }
  void SetUp() override {
    // Deleting the application's profile entries drops what an earlier test stored, such as
    // USERNAME, AUTOLOG and SRVTIME, which would otherwise decide whether a prompt comes. The
    // logout's result is ignored because there may be nothing to log out.
    ASSERT_NE(network_, nullptr);
    (void)os2::PrfDeleteProfile(os2::kUserProfile, kProfileApp);
    (void)NOSLogoutAll();
  }
  void TearDown() override { (void)NOSLogoutAll(); }

  static QString Password() { return QString::fromStdString(network_->password()); }

  // Types the computer into the Connect Computer dialog and presses >> Connect, later.
  static void ConnectTo(QWidget* dialog, const QString& computer) {
    S::Type(dialog, kAvailableComputers, computer);
    S::Click(dialog, kConnectButton);
  }
  // Answers the password dialog.
  static S::Action Credentials(const QString& user, const QString& password) {
    // The action runs long after this function has returned, so user and password are captured by
    // value; references to the parameters would dangle.
    return [=](QWidget* dialog) {
      S::Type(dialog, kPasswordUser, user);
      S::Type(dialog, kPasswordField, password);
      S::Press(dialog, "ok");
    };
  }
  // Presses OK on the dialog once what runs now has returned.
  static void OkLater(const QPointer<QWidget>& dialog) {
    // The dialog is also the timer's context object: if it is destroyed within the 300 ms, Qt
    // drops the call.
    QTimer::singleShot(300, dialog, [dialog] { S::Press(dialog, "ok"); });
  }

  static test::Network* network_;
  // gtest builds a new fixture object for each test, so this state starts fresh every time, unlike
  // network_.
  Connections state_;
};
test::Network* ComputersTest::network_ = nullptr;

TEST_F(ComputersTest, ConnectLogsInAfterAWrongPasswordAndDisconnectLogsOut) {
  dpServers page(state_, 501, nullptr);
  page.show();
  page.Refresh();
  EXPECT_EQ(page.container()->count(), 0);

  // The dialog belongs to the code under test and goes away when it closes. QPointer turns null
  // then, where a plain pointer would dangle in the delayed steps.
  QPointer<QWidget> connect;
  ModalScript script;
  script
      .On(kConnectDialog,
          [&](QWidget* dialog) {
            connect = dialog;
            // The name is typed in small letters on purpose: the login and the list entry are
            // expected as "SRV".
            ConnectTo(dialog, "srv");
          })
      .On(kPasswordDialog, Credentials("ADMIN", "WRONG"))
      .On(9017,
          [&](QWidget* box) {
            S::Press(box, "ok");
            // The dialog stays for another try.
            QTimer::singleShot(300, connect, [&] { S::Click(connect, kConnectButton); });
          })
      .On(kPasswordDialog, [&](QWidget* dialog) {
        // Credentials only builds an action, so it is called here at once on this dialog. Its OK
        // lets the login go on, and the connect dialog can take its own OK only after that, hence
        // OkLater.
        Credentials("ADMIN", Password())(dialog);
        OkLater(connect);
      });
  script.Run([&] { S::Click(&page, kServersConnect); });
  EXPECT_EQ(Logins(), std::vector<std::string>{"SRV"});
  // The page lists the login it made, as a session of this workstation.
  ASSERT_EQ(page.container()->count(), 1);
  EXPECT_EQ(page.container()->item(0)->text(), "SRV");
  // The new entry has to be selected without a click, as the Delete key below acts on the
  // selection.
  EXPECT_TRUE(page.container()->item(0)->isSelected());
  S::Shot(&page, "pmconn-computers-large");

  // Delete on the list presses Disconnect.
  QTest::keyClick(page.container(), Qt::Key_Delete);
  // Lets events still in the queue run before the list and the logins are read.
  QApplication::processEvents();
  EXPECT_EQ(page.container()->count(), 0);
  EXPECT_TRUE(Logins().empty());
  // Nothing selected: Disconnect only beeps.
  S::Click(&page, kServersDisconnect);
  QApplication::processEvents();
  EXPECT_TRUE(Logins().empty());
}

TEST_F(ComputersTest, UseDefaultNamesLogsInWithTheDefaultLoginFromDefaults) {
  QPointer<QWidget> connect;
  ModalScript script;
  script
      .On(kConnectDialog,
          [&](QWidget* dialog) {
            connect = dialog;
            S::Click(dialog, kDefaultsButton);
          })
      .On(kPasswordDialog, [&](QWidget* dialog) {
        Credentials("ADMIN", Password())(dialog);
        // Then with the default login: no prompt comes.
        QTimer::singleShot(300, connect, [&] {
          // The box must be ticked before Connect is pressed, because the press decides between
          // the default login and the prompt. The script holds no second password action for a
          // prompt to use.
          pm::Item<QCheckBox>(connect, kUseDefaultNames)->click();
          ConnectTo(connect, "SRV");
          OkLater(connect);
        });
      });
  bool changed = false;
  QWidget owner;
  script.Run([&] { changed = RunConnectDialog(state_, &owner); });
  EXPECT_TRUE(changed);
  EXPECT_EQ(Logins(), std::vector<std::string>{"SRV"});
  // The ticked box is kept in the profile as AUTOLOG, and the name given in the password dialog as
  // USERNAME.
  EXPECT_EQ(QuerySetting("AUTOLOG", 0), 1U);
  EXPECT_EQ(os2::PrfQueryProfileString(os2::kUserProfile, kProfileApp, "USERNAME").value_or(""),
            "ADMIN");

  // Connecting a computer already connected only clears the entry.
  ModalScript again;
  again.On(kConnectDialog, [](QWidget* dialog) {
    ConnectTo(dialog, "SRV");
    QTimer::singleShot(300, dialog, [dialog] {
      EXPECT_EQ(pm::Item<QLineEdit>(dialog, kAvailableComputers)->text(), QString());
      S::Press(dialog, "ok");
    });
  });
  again.Run([&] { changed = RunConnectDialog(state_, &owner); });
  // The dialog was left with OK both times; the result tells whether a login was made, not which
  // button closed it.
  EXPECT_FALSE(changed);
}

TEST_F(ComputersTest, TheComputerListOfTheUseDialogsHoldsTheLoggedInServers) {
  QComboBox box;
  box.setEditable(true);
  InitServerList(&box);
  EXPECT_EQ(box.count(), 0);
  // The login is made through the API, without a dialog, in the form \\SERVER\USER.
  ASSERT_EQ(NOSLogin("\\\\SRV\\ADMIN", network_->password().c_str(), nos::kAnyAdapter), NO_ERROR);
  InitServerList(&box);
  ASSERT_EQ(box.count(), 1);
  EXPECT_EQ(box.itemText(0), "SRV");
  // The visible text is the bare server name, while the item's data holds the full name with its
  // network in front.
  EXPECT_EQ(box.itemData(0).toString(), "Quillmesh:\\\\SRV");
  EXPECT_EQ(box.currentIndex(), 0);
  // Filled again, the list keeps the chosen computer; cleared, it holds nothing.
  InitServerList(&box);
  EXPECT_EQ(box.currentText(), "SRV");
  ClearServerList(&box);
  EXPECT_EQ(box.count(), 0);
  EXPECT_EQ(box.currentText(), QString());
}

TEST_F(ComputersTest, TheServerTimeFollowsItsOption) {
  // With a default login stored and AUTOLOG set to 1, connecting brings no password dialog, so the
  // scripts below handle only the question about the time.
  ASSERT_EQ(NOSSetAutoLogin("ADMIN", network_->password().c_str(), nos::kAnyAdapter), NO_ERROR);
  ASSERT_EQ(StoreSetting32("AUTOLOG", 1), NO_ERROR);
  MoveClockBy(-3);
  // Three days back is -259200 seconds and the limit is -172800, which leaves a day of slack.
  ASSERT_LT(ClockOffset(), -2 * 86400);
  QWidget owner;
  // Runs one login under a SRVTIME option: 0 asks, 1 leaves the clock alone, 2 sets it without
  // asking. A null answer means that box 9033 is not expected. OK on the connect dialog is then
  // scheduled at once; otherwise it has to wait until the box is answered.
  const auto login = [&](uint16_t option, const char* answer) {
    ASSERT_EQ(StoreSetting16("SRVTIME", option), NO_ERROR);
    ModalScript script;
    QPointer<QWidget> connect;
    script.On(kConnectDialog, [&](QWidget* dialog) {
      connect = dialog;
      ConnectTo(dialog, "SRV");
      if (answer == nullptr) OkLater(connect);
    });
    if (answer != nullptr) {
      script.On(9033, [&](QWidget* box) {
        S::Press(box, answer);
        OkLater(connect);
      });
    }
    script.Run([&] { (void)RunConnectDialog(state_, &owner); });
    EXPECT_EQ(Logins(), std::vector<std::string>{"SRV"}) << option;
    (void)NOSLogoutAll();
  };
  // Never, and asked but declined: the clock stays.
  login(1, nullptr);
  login(0, "no");
  EXPECT_LT(ClockOffset(), -2 * 86400);
  // Always: the workstation takes the server's time, whose clock is the host's.
  login(2, nullptr);
  // The 120 seconds cover the time the login takes and the rounding to whole seconds.
  EXPECT_LT(std::abs(ClockOffset()), 120);
}

// The login as ALICE leads to the change dialog, which first gets the old password as the new one,
// then a fresh one. The server is shared, so from here on ALICE's password is FRESH2 and
// Password() no longer fits her account.
TEST_F(ComputersTest, AnExpiredPasswordIsChangedOnTheServer) {
  QWidget owner;
  QPointer<QWidget> change;
  ModalScript script;
  script.On(kConnectDialog, [](QWidget* dialog) { ConnectTo(dialog, "SRV"); })
      .On(kPasswordDialog, Credentials("ALICE", Password()))
      .On(kChangePasswordDialog,
          [&](QWidget* dialog) {
            change = dialog;
            EXPECT_EQ(pm::Item<QLabel>(dialog, kChangePasswordText)->text(),
                      "Password for computer SRV has expired.");
            // The old one again is refused before the server is asked.
            S::Type(dialog, kOldPassword, Password());
            S::Type(dialog, kNewPassword, Password());
            S::Press(dialog, "ok");
          })
      .On(9037, [&](QWidget* box) {
        S::Press(box, "ok");
        QTimer::singleShot(300, change, [&] {
          // Only the new password is typed again; the old one is still in its field from the first
          // try.
          S::Type(change, kNewPassword, "FRESH2");
          S::Press(change, "ok");
          // This wait is longer because the server has to make the change and the change dialog
          // has to close first. The active modal window is then the connect dialog; if none is
          // left, nothing is pressed.
          QTimer::singleShot(600, [] {
            if (QWidget* connect = QApplication::activeModalWidget()) S::Press(connect, "ok");
          });
        });
      });
  script.Run([&] { (void)RunConnectDialog(state_, &owner); });
  EXPECT_EQ(Logins(), std::vector<std::string>{"SRV"});
  // The session made by the dialog is ended first, so that the two logins below are decided by
  // their passwords.
  ASSERT_EQ(NOSLogoutAll(), NO_ERROR);
  // The server has the new password, and no longer the old one.
  EXPECT_NE(NOSLogin("\\\\SRV\\ALICE", network_->password().c_str(), nos::kAnyAdapter), NO_ERROR);
  EXPECT_EQ(NOSLogin("\\\\SRV\\ALICE", "FRESH2", nos::kAnyAdapter), NO_ERROR);
}

// BOB's login brings box 9036 in place of the change dialog. The login itself still stands once
// the box is closed.
TEST_F(ComputersTest, APasswordThatMayNotBeChangedIsOnlyReported) {
  QWidget owner;
  QPointer<QWidget> connect;
  ModalScript script;
  script
      .On(kConnectDialog,
          [&](QWidget* dialog) {
            connect = dialog;
            ConnectTo(dialog, "SRV");
          })
      .On(kPasswordDialog, Credentials("BOB", Password()))
      .On(9036, [&](QWidget* box) {
        EXPECT_NE(box->findChild<QLabel*>(), nullptr);
        S::Press(box, "ok");
        OkLater(connect);
      });
  script.Run([&] { (void)RunConnectDialog(state_, &owner); });
  EXPECT_EQ(Logins(), std::vector<std::string>{"SRV"});
}

}  // namespace
}  // namespace qm::connections
