// The logins' messages and the password dialogs, on a machine whose workstation is not started:
// what they refuse, they refuse before any call to the network.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <filesystem>
#include <string>

#include "client/api/nos.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "tests/support/modal_script.h"
#include "tests/support/pm_app.h"
#include "tools/common/tool.h"
#include "tools/connections/app/identity.h"
#include "tools/connections/computers/logins.h"
#include "tools/connections/computers/password_dialogs.h"

namespace qm::connections {
namespace {

using test::ModalScript;

class LoginsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const std::string machine = [] {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "pmconn-logins-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) return std::string();
      os2::SetMachineDirectory(pattern);
      std::atexit([] { std::filesystem::remove_all(os2::MachineDirectory()); });
      return pattern;
    }();
    ASSERT_FALSE(machine.empty());
    tools::SetTool(ConnectionsIdentity());
    test::EnsurePmApplication();
  }
  void SetUp() override { (void)os2::PrfDeleteProfile(os2::kUserProfile, kProfileApp); }

  static std::string Text(uint16_t id) { return std::string(pm::LoadString(id).value_or("")); }

  Connections state_;
  QWidget owner_;
};

TEST_F(LoginsTest, NetworkResultsHaveTheirMessages) {
  const struct {
    Status code;
    std::string expected;
  } cases[] = {
      {ERROR_ACCESS_DENIED, "Invalid username or password."},
      {ERROR_NETWORK_ACCESS_DENIED, "Invalid username or password."},
      {ERROR_INVALID_PASSWORD, "Invalid username or password."},
      {ERROR_REM_NOT_LIST, "Computer SRV is not listening."},
      {ERROR_BAD_NETPATH, "Can't locate server 'SRV' on the network."},
      {ERROR_BAD_NET_NAME, "Can't locate server 'SRV' on the network."},
      {ERROR_LOGINS_DISABLED, "Logins to computer SRV have been temporarily suspended."},
      {ERROR_ACCOUNT_EXPIRED, "Account ALICE on computer SRV has expired."},
      {ERROR_PASSWORD_EXPIRED, "Password for account ALICE on computer SRV has expired."},
      {ERROR_OUT_OF_STRUCTURES, "Too many logins or redirections to connect server SRV."},
      {static_cast<Status>(0x3A), "Network error (3a)."},
  };
  const uint64_t alarms = pm::AlarmCount(pm::Alarm::kWarning);
  for (const auto& [code, expected] : cases) {
    EXPECT_EQ(NetError(nullptr, code, "SRV", "ALICE"), expected) << code;
  }
  // Without an owner nothing is shown or sounded.
  EXPECT_EQ(pm::AlarmCount(pm::Alarm::kWarning), alarms);
  for (const Status refused :
       {ERROR_ACCESS_DENIED, ERROR_NETWORK_ACCESS_DENIED, ERROR_INVALID_PASSWORD}) {
    EXPECT_TRUE(LoginRefused(refused)) << refused;
  }
  EXPECT_FALSE(LoginRefused(ERROR_BAD_NETPATH));
}

TEST_F(LoginsTest, ALoginToAnotherNetworkIsAnInternalError) {
  ModalScript script;
  script.On(9010, ModalScript::Ok());
  bool logged_in = true;
  script.Run([&] { logged_in = Login(state_, &owner_, "Othernet:", "SRV", nos::kAnyAdapter); });
  EXPECT_FALSE(logged_in);
}

TEST_F(LoginsTest, ThePasswordDialogTakesSixteenCharactersInCapitalsWithoutBlanks) {
  ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, kProfileApp, "USERNAME", "ALICE"),
            NO_ERROR);
  PasswordPrompt prompt{.title = "Restore (\\\\SRV)"};
  ModalScript script;
  script.On(kPasswordDialog, [](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Restore (\\\\SRV)");
    auto* user = pm::Item<QLineEdit>(dialog, kPasswordUser);
    auto* password = pm::Item<QLineEdit>(dialog, kPasswordField);
    ASSERT_NE(user, nullptr);
    ASSERT_NE(password, nullptr);
    // The stored name is shown, and the password is what is asked for.
    EXPECT_EQ(user->text(), "ALICE");
    EXPECT_EQ(dialog->focusWidget(), password);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    QTest::keyClicks(password, "open sesame 1234567890");
    EXPECT_EQ(password->text(), "OPENSESAME123456");
    ModalScript::Press(dialog, "ok");
  });
  int result = 0;
  script.Run([&] { result = RunPasswordDialog(state_, &owner_, prompt); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(prompt.user, "ALICE");
  EXPECT_EQ(prompt.password, "OPENSESAME123456");

  // Cancel, and without a stored name (nor a started workstation) the user name is asked for.
  (void)os2::PrfDeleteProfile(os2::kUserProfile, kProfileApp, "USERNAME");
  PasswordPrompt none;
  ModalScript cancel;
  cancel.On(kPasswordDialog, [](QWidget* dialog) {
    auto* user = pm::Item<QLineEdit>(dialog, kPasswordUser);
    EXPECT_EQ(user->text(), QString());
    EXPECT_EQ(dialog->focusWidget(), user);
    QTest::keyClicks(user, "bob smith");
    EXPECT_EQ(user->text(), "BOBSMITH");
    ModalScript::Press(dialog, "cancel");
  });
  cancel.Run([&] { result = RunPasswordDialog(state_, &owner_, none); });
  EXPECT_EQ(result, 2);
  EXPECT_TRUE(none.password.empty());
  EXPECT_FALSE(os2::PrfQueryProfileString(os2::kUserProfile, kProfileApp, "USERNAME").ok());

  // The name given with OK is the one offered next.
  ModalScript named;
  named.On(kPasswordDialog, [](QWidget* dialog) {
    ModalScript::Type(dialog, kPasswordUser, "dave");
    ModalScript::Press(dialog, "ok");
  });
  named.Run([&] { result = RunPasswordDialog(state_, &owner_, none); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(none.user, "DAVE");
  EXPECT_EQ(os2::PrfQueryProfileString(os2::kUserProfile, kProfileApp, "USERNAME").value_or(""),
            "DAVE");
}

TEST_F(LoginsTest, ThePasswordChangeRefusesAnEmptyOrUnchangedPasswordWithoutAskingTheServer) {
  // Any call to the server would fail here (no workstation) and show 9019: the script would
  // find that box unexpected.
  ModalScript script;
  uint64_t alarms = 0;
  QPointer<QWidget> change;
  script
      .On(kChangePasswordDialog,
          [&](QWidget* dialog) {
            change = dialog;
            EXPECT_EQ(pm::Item<QLabel>(dialog, kChangePasswordText)->text(),
                      "Password for computer SRV has expired.");
            ModalScript::Type(dialog, kOldPassword, "SECRET");
            alarms = pm::AlarmCount(pm::Alarm::kWarning);
            ModalScript::Press(dialog, "ok");
            // Then the same password as the new one.
            QTimer::singleShot(100, dialog, [dialog] {
              EXPECT_TRUE(dialog->isVisible());
              ModalScript::Type(dialog, kNewPassword, "SECRET");
              ModalScript::Press(dialog, "ok");
            });
          })
      .On(9037,
          [&](QWidget* box) {
            ModalScript::Press(box, "ok");
            // The dialog stays; Cancel says that nothing changed.
            QTimer::singleShot(100, change, [&] { ModalScript::Press(change, "cancel"); });
          })
      .On(9039, ModalScript::Ok());
  int result = -1;
  script.Run([&] {
    result = RunChangePasswordDialog(state_, &owner_, "\\\\SRV\\",
                                     "Password for computer SRV has expired.");
  });
  EXPECT_EQ(result, 0);
  // The empty new password was refused with the alarm (the 9037 box sounds one more).
  EXPECT_GE(pm::AlarmCount(pm::Alarm::kWarning), alarms + 1);
}

TEST_F(LoginsTest, NeverSettingTheTimeAsksNothing) {
  // Option 1 asks nothing and calls nothing; option 2 needs the server's time, which cannot be
  // had without a workstation.
  EXPECT_FALSE(SetTime(&owner_, "\\\\SRV\\", 1));
  EXPECT_FALSE(SetTime(&owner_, "\\\\SRV\\", 2));
}

}  // namespace
}  // namespace qm::connections
