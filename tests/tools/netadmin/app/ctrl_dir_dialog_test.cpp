// The control-directory dialog on a drive of this computer: create, select, delete, and the
// password of a control directory.

#include <QLineEdit>

#include "platform/pm/alarm.h"
#include "platform/pm/help.h"
#include "tests/tools/netadmin/app/window_fixture.h"
#include "tools/netadmin/app/ctrl_dir_dialog.h"
#include "tools/netadmin/app/ctrl_dir_password.h"
#include "tools/netadmin/app/password_dialog.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/ctrl_dir_password.h"

namespace qm::netadmin::testing {
namespace {

using namespace app;

// The path entry has the same id in the create, select and delete dialogs, so the tests use this
// constant for all three.
constexpr uint32_t kPath = 1712;
constexpr uint32_t kNewPassword = 1727;

class CtrlDirDialog : public WindowTest {
 protected:
  // Runs a File command of the frame with the script answering.
  void Command(uint32_t menu, ModalScript& script) {
    // The script has to be complete before this call, since the dialogs open while the action is
    // being triggered and are answered in the order of the script's steps.
    script.Run([&] { window().action(menu)->trigger(); });
  }
};

// The path is typed in lower case and kept in upper case. With no password typed, no confirmation
// is asked for and the directory is left unprotected.
TEST_F(CtrlDirDialog, CreatesAndSelectsAControlDirectory) {
  Open();
  ModalScript script;
  script.Type(kCreateCtrlDirDialog, kPath, "c:\\new", "action");
  Command(kMenuNew, script);
  EXPECT_EQ(admin().control_dir(), "C:\\NEW");
  EXPECT_EQ(window().windowTitle(), Title("C:\\NEW"));
  EXPECT_TRUE(window().notebook()->isEnabled());
  EXPECT_EQ(HostBytes("NEW/SYSTEM.NET/CONFIG").size(), 314U);
  EXPECT_TRUE(HostExists("NEW/LINKACL"));
  EXPECT_FALSE(IsCtrlDirProtected("C:\\NEW"));
}

// The create dialog needs two entries filled, which takes a Then step, as Type fills a single one.
// The password is typed as "door" and confirmed as "DOOR", so this also shows that case does not
// count.
TEST_F(CtrlDirDialog, ACreatedDirectoryKeepsThePasswordTypedTwice) {
  Open();
  ModalScript script;
  script
      .Then(kCreateCtrlDirDialog,
            [](QWidget* dialog) {
              pm::Item<QLineEdit>(dialog, kPath)->setText("C:\\SAFE");
              QTest::keyClicks(pm::Item<QLineEdit>(dialog, kNewPassword), "door");
              ModalScript::Click(dialog, "action");
            })
      .Type(kConfirmPasswordDialog, kPasswordEntry, "DOOR", "ok");
  Command(kMenuNew, script);
  EXPECT_EQ(admin().control_dir(), "C:\\SAFE");
  EXPECT_TRUE(CheckCtrlDirPassword("C:\\SAFE", "door"));
  // Mode 0400 grants reading to the owner and no writing at all.
  EXPECT_EQ(HostMode("SAFE/SYSTEM.NET/ZCONTROL"), 0400);
}

// The confirmation comes before anything is written, so a mismatch leaves no directory behind. The
// create dialog comes back after the message, which is why the script must end by cancelling it.
TEST_F(CtrlDirDialog, PasswordsThatDifferCreateNothing) {
  Open();
  ModalScript script;
  script
      .Then(kCreateCtrlDirDialog,
            [](QWidget* dialog) {
              pm::Item<QLineEdit>(dialog, kPath)->setText("C:\\SAFE");
              QTest::keyClicks(pm::Item<QLineEdit>(dialog, kNewPassword), "DOOR");
              ModalScript::Click(dialog, "action");
            })
      .Type(kConfirmPasswordDialog, kPasswordEntry, "DOOM", "ok")
      .Press(10135, "ok")
      .Press(kCreateCtrlDirDialog, "cancel");
  Command(kMenuNew, script);
  EXPECT_FALSE(HostExists("SAFE"));
  EXPECT_FALSE(admin().has_control_dir());
}

TEST_F(CtrlDirDialog, RefusesNamesItCannotCreate) {
  WriteHost("FILE", Filled(3, 0));
  Open();
  // A file, a directory whose parent is missing, a drive that is not there, and a network path
  // that no server translates.
  ModalScript script;
  // The dialog stays in use after each message, so a single command runs all four attempts. The
  // network path gets a message of its own, 10086, while the three local failures share 10008.
  script.Type(kCreateCtrlDirDialog, kPath, "C:\\FILE", "action")
      .Press(10008, "ok")
      .Type(kCreateCtrlDirDialog, kPath, "C:\\NO\\SUCH", "action")
      .Press(10008, "ok")
      .Type(kCreateCtrlDirDialog, kPath, "Q:\\CTRL", "action")
      .Press(10008, "ok")
      .Type(kCreateCtrlDirDialog, kPath, "\\\\NOSUCH\\DATA", "action")
      .Press(10086, "ok")
      .Press(kCreateCtrlDirDialog, "cancel");
  Command(kMenuNew, script);
  // A missing parent is not created on the way to C:\NO\SUCH.
  EXPECT_FALSE(HostExists("NO"));
  EXPECT_FALSE(admin().has_control_dir());
}

// The account file is filled with sevens, so that a rewrite during the overwriting would show.
// Answering no returns to the dialog with nothing selected; answering yes selects the directory
// and leaves both files byte for byte the same.
TEST_F(CtrlDirDialog, OverwritingAsksAndKeepsAccountsAndConfiguration) {
  ASSERT_EQ(CreateControlDirectory("C:\\CTRL"), NO_ERROR);
  WriteHost("CTRL/SYSTEM.NET/ACCOUNTS", Filled(128, 7));
  const ByteVector config = HostBytes("CTRL/SYSTEM.NET/CONFIG");
  Open();
  ModalScript no;
  no.Type(kCreateCtrlDirDialog, kPath, "C:\\CTRL", "action")
      .Press(10075, "no")
      .Press(kCreateCtrlDirDialog, "cancel");
  Command(kMenuNew, no);
  EXPECT_FALSE(admin().has_control_dir());

  ModalScript yes;
  // No step follows the yes, as the dialog closes by itself once the directory is accepted.
  yes.Type(kCreateCtrlDirDialog, kPath, "C:\\CTRL", "action").Press(10075, "yes");
  Command(kMenuNew, yes);
  EXPECT_EQ(admin().control_dir(), "C:\\CTRL");
  EXPECT_EQ(HostBytes("CTRL/SYSTEM.NET/ACCOUNTS"), Filled(128, 7));
  EXPECT_EQ(HostBytes("CTRL/SYSTEM.NET/CONFIG"), config);
}

// A configuration of 229 bytes is extended by 85 to the current 314. The old bytes must survive,
// which the threes make visible, and the new ones receive default values that are not all zero:
// bytes 296 and 313 become 1. Message 10007 tells the user about the change.
TEST_F(CtrlDirDialog, SelectingAnOlderConfigurationCompletesIt) {
  ASSERT_EQ(CreateControlDirectory("C:\\OLD"), NO_ERROR);
  WriteHost("OLD/SYSTEM.NET/CONFIG", Filled(229, 3));
  Open();
  ModalScript script;
  script.Type(kSelectCtrlDirDialog, kPath, "C:\\OLD", "ok").Press(10007, "ok");
  Command(kMenuSelect, script);
  EXPECT_EQ(admin().control_dir(), "C:\\OLD");
  const ByteVector written = HostBytes("OLD/SYSTEM.NET/CONFIG");
  ASSERT_EQ(written.size(), 314U);
  EXPECT_EQ(ByteVector(written.begin(), written.begin() + 229), Filled(229, 3));
  EXPECT_EQ(written[296], 1);
  EXPECT_EQ(written[310], 0);
  EXPECT_EQ(written[313], 1);
}

// A selection takes effect only when it succeeds. After the failure the directory, the open
// configuration and the window title must all still agree on the previous one.
TEST_F(CtrlDirDialog, AFailedSelectionKeepsThePreviousOne) {
  ASSERT_EQ(CreateControlDirectory("C:\\CTRL"), NO_ERROR);
  Open("C:\\CTRL");
  ModalScript script;
  script.Type(kSelectCtrlDirDialog, kPath, "C:\\MISSING", "ok")
      .Press(10010, "ok")
      .Press(kSelectCtrlDirDialog, "cancel");
  Command(kMenuSelect, script);
  EXPECT_EQ(admin().control_dir(), "C:\\CTRL");
  EXPECT_TRUE(admin().config().is_open());
  EXPECT_EQ(window().windowTitle(), Title("C:\\CTRL"));
}

// Three wrong passwords end the attempt with message 10138 and lead back to the select dialog. The
// third try, "KEYS", begins with the right password and must still fail, so a comparison of the
// first letters would not be enough.
TEST_F(CtrlDirDialog, AProtectedDirectoryOpensOnlyWithItsPassword) {
  ASSERT_EQ(CreateControlDirectory("C:\\SAFE"), NO_ERROR);
  ASSERT_EQ(SetCtrlDirPassword("C:\\SAFE", "KEY"), NO_ERROR);
  Open();
  ModalScript wrong;
  wrong.Type(kSelectCtrlDirDialog, kPath, "C:\\SAFE", "ok")
      .Type(kEnterPasswordDialog, kPasswordEntry, "NOPE", "ok")
      .Type(kEnterPasswordDialog, kPasswordEntry, "NOPE", "ok")
      .Type(kEnterPasswordDialog, kPasswordEntry, "KEYS", "ok")
      .Press(10138, "ok")
      .Press(kSelectCtrlDirDialog, "cancel");
  Command(kMenuSelect, wrong);
  EXPECT_FALSE(admin().has_control_dir());

  // Cancelling the first prompt ends the tries at once, with the same message as three wrong
  // passwords.
  ModalScript cancel;
  cancel.Type(kSelectCtrlDirDialog, kPath, "C:\\SAFE", "ok")
      .Press(kEnterPasswordDialog, "cancel")
      .Press(10138, "ok")
      .Press(kSelectCtrlDirDialog, "cancel");
  Command(kMenuSelect, cancel);
  EXPECT_FALSE(admin().has_control_dir());

  // Lower case matches; the second try is as good as the first.
  ModalScript right;
  right.Type(kSelectCtrlDirDialog, kPath, "C:\\SAFE", "ok")
      .Type(kEnterPasswordDialog, kPasswordEntry, "NOPE", "ok")
      .Type(kEnterPasswordDialog, kPasswordEntry, "key", "ok");
  Command(kMenuSelect, right);
  EXPECT_EQ(admin().control_dir(), "C:\\SAFE");
}

// A directory that is no control directory is refused with 10008 before any question is asked, so
// its files stay. For a real one the question 10076 comes first, and answering no keeps both the
// directory and the selection.
TEST_F(CtrlDirDialog, DeletesOnlyAControlDirectoryAndAsksFirst) {
  ASSERT_EQ(CreateControlDirectory("C:\\GONE"), NO_ERROR);
  WriteHost("PLAIN/@NOTES", Filled(100, 1));
  Open("C:\\GONE");
  ModalScript refused;
  refused.Type(kDeleteCtrlDirDialog, kPath, "C:\\PLAIN", "action")
      .Press(10008, "ok")
      .Type(kDeleteCtrlDirDialog, kPath, "C:\\GONE", "action")
      .Press(10076, "no")
      .Press(kDeleteCtrlDirDialog, "cancel");
  Command(kMenuDelete, refused);
  EXPECT_TRUE(HostExists("PLAIN/@NOTES"));
  EXPECT_TRUE(HostExists("GONE/SYSTEM.NET/CONFIG"));
  EXPECT_EQ(admin().control_dir(), "C:\\GONE");

  // Deleting the selected control directory leaves none selected.
  ModalScript yes;
  yes.Type(kDeleteCtrlDirDialog, kPath, "C:\\GONE", "action").Press(10076, "yes");
  Command(kMenuDelete, yes);
  EXPECT_FALSE(HostExists("GONE"));
  EXPECT_FALSE(admin().has_control_dir());
  // With nothing selected the title falls back to the plain text 6999 and the pages are disabled.
  EXPECT_EQ(window().windowTitle(), Text(6999));
  EXPECT_FALSE(window().notebook()->isEnabled());
}

// A protected directory asks for its password after the question has been answered with yes, even
// though it is not the selected one. The selection and its open configuration are not affected.
TEST_F(CtrlDirDialog, DeletingAnotherDirectoryKeepsTheSelection) {
  ASSERT_EQ(CreateControlDirectory("C:\\KEEP"), NO_ERROR);
  ASSERT_EQ(CreateControlDirectory("C:\\OTHER"), NO_ERROR);
  ASSERT_EQ(SetCtrlDirPassword("C:\\OTHER", "X"), NO_ERROR);
  Open("C:\\KEEP");
  ModalScript script;
  script.Type(kDeleteCtrlDirDialog, kPath, "C:\\OTHER", "action")
      .Press(10076, "yes")
      .Type(kEnterPasswordDialog, kPasswordEntry, "x", "ok");
  Command(kMenuDelete, script);
  EXPECT_FALSE(HostExists("OTHER"));
  EXPECT_EQ(admin().control_dir(), "C:\\KEEP");
  EXPECT_TRUE(admin().config().is_open());
}

TEST_F(CtrlDirDialog, F1AndHelpShowTheFormsPanel) {
  Open();
  // Creating and deleting share panel 1702, while selecting has its own, 1700.
  const struct {
    uint32_t menu;
    uint32_t dialog;
    uint32_t panel;
  } cases[] = {{kMenuSelect, kSelectCtrlDirDialog, 1700},
               {kMenuNew, kCreateCtrlDirDialog, 1702},
               {kMenuDelete, kDeleteCtrlDirDialog, 1702}};
  for (const auto& [menu, dialog, panel] : cases) {
    uint32_t by_key = 0;
    uint32_t by_button = 0;
    ModalScript script;
    script.Then(dialog, [&](QWidget* window) {
      QTest::keyClick(window, Qt::Key_F1);
      by_key = admin().help()->shown_panel();
      // Another panel is shown in between; otherwise the one left by F1 would make the button's
      // check pass even if the button did nothing.
      admin().help()->DisplayPanel(1);
      ModalScript::Click(window, "help");
      by_button = admin().help()->shown_panel();
      ModalScript::Click(window, "cancel");
    });
    Command(menu, script);
    EXPECT_EQ(by_key, panel) << dialog;
    EXPECT_EQ(by_button, panel) << dialog;
    EXPECT_NE(pm::FindHelpPanel(panel), nullptr);
  }
}

// Seventeen letters are typed and the entry keeps the first 16 in upper case. Pressing ok on an
// empty entry sounds the error alarm and leaves the dialog open for another try.
TEST_F(CtrlDirDialog, ThePasswordEntryTakesSixteenAndRefusesNone) {
  Open();
  // The count is taken beforehand and compared as a difference, because alarms sounded earlier
  // would be included in it.
  const uint64_t alarms = pm::AlarmCount(pm::Alarm::kError);
  std::optional<std::string> typed;
  ModalScript script;
  script.Then(kNewPasswordDialog, [](QWidget* dialog) {
    ModalScript::Click(dialog, "ok");  // empty: refused, the dialog stays
    EXPECT_TRUE(dialog->isVisible());
    auto* entry = pm::Item<QLineEdit>(dialog, kPasswordEntry);
    QTest::keyClicks(entry, "abcdefghijklmnopq");
    EXPECT_EQ(entry->text(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(entry->echoMode(), QLineEdit::Password);
    ModalScript::Click(dialog, "ok");
  });
  script.Run([&] { typed = AskPassword(nullptr, kNewPasswordDialog, "C:\\X", true); });
  EXPECT_EQ(typed, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(pm::AlarmCount(pm::Alarm::kError), alarms + 1);
}

TEST_F(CtrlDirDialog, TheSecurityPagesPasswordOperations) {
  ASSERT_EQ(CreateControlDirectory("C:\\CTRL"), NO_ERROR);
  Open("C:\\CTRL");
  // Starting from true, the first check for false proves that the operation itself reported the
  // failure.
  bool done = true;
  // Enable: the confirmation must match, or nothing is stored.
  ModalScript differ;
  differ.Type(kNewPasswordDialog, kPasswordEntry, "ONE", "ok")
      .Type(kConfirmPasswordDialog, kPasswordEntry, "TWO", "ok")
      .Press(10135, "ok");
  differ.Run([&] { done = EnableCtrlDirPassword(&window(), admin()); });
  EXPECT_FALSE(done);
  EXPECT_FALSE(IsCtrlDirProtected("C:\\CTRL"));

  ModalScript enable;
  enable.Type(kNewPasswordDialog, kPasswordEntry, "one", "ok")
      .Type(kConfirmPasswordDialog, kPasswordEntry, "one", "ok");
  enable.Run([&] { done = EnableCtrlDirPassword(&window(), admin()); });
  EXPECT_TRUE(done);
  EXPECT_TRUE(CheckCtrlDirPassword("C:\\CTRL", "ONE"));

  // Change: the old one first.
  ModalScript wrong_old;
  // One wrong old password ends the change with message 10137, before a new one is asked for;
  // there are no three tries as when selecting.
  wrong_old.Type(kOldPasswordDialog, kPasswordEntry, "TWO", "ok").Press(10137, "ok");
  wrong_old.Run([&] { done = ChangeCtrlDirPassword(&window(), admin()); });
  EXPECT_FALSE(done);
  ModalScript change;
  // The old password is accepted as "One", although it was set as "one" and checked as "ONE".
  change.Type(kOldPasswordDialog, kPasswordEntry, "One", "ok")
      .Type(kNewPasswordDialog, kPasswordEntry, "two", "ok")
      .Type(kConfirmPasswordDialog, kPasswordEntry, "two", "ok");
  change.Run([&] { done = ChangeCtrlDirPassword(&window(), admin()); });
  EXPECT_TRUE(done);
  EXPECT_TRUE(CheckCtrlDirPassword("C:\\CTRL", "TWO"));
  EXPECT_FALSE(CheckCtrlDirPassword("C:\\CTRL", "ONE"));

  // Disable: Cancel keeps it, the right password removes it.
  ModalScript keep;
  // Cancelling the old password brings message 10136 and leaves the protection in place.
  keep.Press(kOldPasswordDialog, "cancel").Press(10136, "ok");
  keep.Run([&] { done = DisableCtrlDirPassword(&window(), admin()); });
  EXPECT_FALSE(done);
  EXPECT_TRUE(IsCtrlDirProtected("C:\\CTRL"));
  ModalScript disable;
  // Removing the password needs only the old one, with no confirmation dialog after it.
  disable.Type(kOldPasswordDialog, kPasswordEntry, "two", "ok");
  disable.Run([&] { done = DisableCtrlDirPassword(&window(), admin()); });
  EXPECT_TRUE(done);
  EXPECT_FALSE(IsCtrlDirProtected("C:\\CTRL"));
}

}  // namespace
}  // namespace qm::netadmin::testing
