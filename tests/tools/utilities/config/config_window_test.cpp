// The configuration tool's window against the installation profile of a machine of the test's
// own: Save and its refusals, the close question, the hidden key sequence and the Program
// Directory dialog, the picker of Find..., and the program's tables.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/bytes.h"
#include "client/api/records.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "platform/pm/alarm.h"
#include "platform/pm/controls.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/positions.h"
#include "platform/pm/strings.h"
#include "tests/support/modal_script.h"
#include "tests/support/pm_app.h"
#include "tools/common/tool.h"
#include "tools/utilities/config/config_window.h"
#include "tools/utilities/config/identity.h"

namespace qm::config {
namespace {

using S = test::ModalScript;
using os2::kUserProfile;

// A failed query, such as one for a key that isn't there, gives nullopt, so a test can tell a
// missing key from one stored as an empty string.
std::optional<std::string> Stored(std::string_view key) {
  Result<std::string> text = os2::PrfQueryProfileString(kUserProfile, kInstallApp, key);
  if (!text.ok()) return std::nullopt;
  return *text;
}

// Config is one binary record holding both numbers, so they are read and compared as a pair, tasks
// first: the record SetUp writes comes back as (4, 20).
std::optional<std::pair<int, int>> StoredConfig() {
  Result<ByteVector> data = os2::PrfQueryProfileData(kUserProfile, kInstallApp, "Config");
  if (!data.ok()) return std::nullopt;
  const STARTUP startup = StartupFromProfile(Bytes(*data));
  return std::pair<int, int>(startup.SP_Tasks, startup.SP_Logins);
}

// The suite shares one machine directory, while SetUp gives each test a fresh profile in it. The
// fixture owns the window, which exists only from Open until TearDown. Table-driven tests call
// SetUp and TearDown themselves for each row, on top of the calls gtest makes, so both must stand
// being repeated.
class ConfigWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A static initialised by a lambda runs its body once per process, however often the suite is
    // set up. An empty string marks failure, because an ASSERT can't be used in a function that
    // returns a value.
    static const std::string machine = [] {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "pmqmcfg-machine-XXXXXX").string();
      // mkdtemp replaces the XXXXXX in the string's own buffer, so from here on pattern holds the
      // real directory name.
      if (mkdtemp(pattern.data()) == nullptr) return std::string();
      os2::SetMachineDirectory(pattern);
      // Drive C gets the directories that the tests name as C:\CTRL and C:\CTRL\SUB.
      std::filesystem::create_directories(pattern + "/c/CTRL/SUB");
      (void)os2::MapDrive('C', pattern + "/c");
      // atexit takes a plain function, so the lambda can't capture pattern and asks for the
      // machine directory when the process ends.
      std::atexit([] { std::filesystem::remove_all(os2::MachineDirectory()); });
      return pattern;
    }();
    // This stops the suite before a window can be opened without a machine directory of its own.
    ASSERT_FALSE(machine.empty());
    tools::SetTool(ConfigurationIdentity());
    test::EnsurePmApplication();
  }

  // An installation as the installer leaves it.
  void SetUp() override {
    // Whatever an earlier test or table row stored goes with the file, and the writes below start
    // a new one. Removing a file that isn't there is no error.
    std::filesystem::remove(os2::MachineDirectory() + "/OS2.INI");
    Put("ComputerName", "WS1");
    Put("ControlDir", "C:\\CTRL");
    Put("ProgramDir", "C:\\QUILLMES\\OS2");
    Put("UserName", "Ada Lovelace");
    Put("CompanyName", "Analytical Engines");
    PutConfig(4, 20);
  }
  // Hiding and destroying the window sends no close event, so a test may end with unsaved edits
  // and no question comes up. The null check covers tests that never opened a window and the
  // second call after a table loop.
  void TearDown() override {
    if (window_ != nullptr) {
      window_->hide();
      window_.reset();
    }
  }

  // A failed ASSERT leaves only this helper. The failure is recorded, but the calling test goes
  // on; the same holds for PutConfig and Keys.
  static void Put(std::string_view key, std::string_view value) {
    ASSERT_EQ(os2::PrfWriteProfileString(kUserProfile, kInstallApp, key, value), NO_ERROR);
  }
  static void PutConfig(uint16_t tasks, uint16_t logins) {
    const STARTUP startup{tasks, logins};
    ASSERT_EQ(os2::PrfWriteProfileData(kUserProfile, kInstallApp, "Config", BytesOf(startup)),
              NO_ERROR);
  }

  // A test that expects a message during opening has to call this inside a script's Run, so that
  // something answers the box.
  ConfigWindow& Open() {
    window_ = std::make_unique<ConfigWindow>();
    window_->show();
    Activate();
    return *window_;
  }
  ConfigWindow& window() { return *window_; }

 public:
  // These accessors are public because the change functions in the close test's table reach them
  // through a ConfigWindowTest reference, which protected access from a test's derived class would
  // not allow.
  QLineEdit* Field(uint32_t id) { return pm::Item<QLineEdit>(window_.get(), id); }
  pm::SpinButton* Spin(uint32_t id) { return pm::Item<pm::SpinButton>(window_.get(), id); }
  QString Shown(uint32_t id) { return pm::Item<QLabel>(window_.get(), id)->text(); }
  // The cast gives null when the id belongs to something other than an action.
  QAction* Action(uint32_t id) { return qobject_cast<QAction*>(pm::FindById(window_.get(), id)); }

 protected:
  // Closes the window with the script answering; whether it closed.
  bool CloseWith(S& script) {
    // close() returns false when the window refuses the close event, as after Cancel. The script
    // has to be prepared first, since the question comes up inside this call.
    bool closed = false;
    script.Run([&] { closed = window_->close(); });
    return closed;
  }

  // The accelerators reach the active window only.
  void Activate() {
    window_->activateWindow();
    (void)QTest::qWaitForWindowActive(window_.get(), 2000);
  }
  // The window is activated again on each call, because a dialog may have taken the focus since
  // the last one. Every key is sent with Shift, and none is sent if activation failed.
  void Keys(const std::vector<Qt::Key>& keys) {
    Activate();
    ASSERT_TRUE(window_->isActiveWindow());
    for (Qt::Key key : keys) QTest::keyClick(window_.get(), key, Qt::ShiftModifier);
  }

 private:
  std::unique_ptr<ConfigWindow> window_;
};

TEST_F(ConfigWindowTest, ShowsTheInstallationProfile) {
  ConfigWindow& frame = Open();
  EXPECT_EQ(Field(kMachineName)->text(), "WS1");
  EXPECT_EQ(Field(kControlDir)->text(), "C:\\CTRL");
  EXPECT_EQ(Spin(kMaxTasks)->value(), 4);
  EXPECT_EQ(Spin(kMaxConnections)->value(), 20);
  EXPECT_EQ(Shown(kUserName), "Ada Lovelace");
  EXPECT_EQ(Shown(kCompanyName), "Analytical Engines");
  EXPECT_EQ(Shown(kProgramDirShown), "C:\\QUILLMES\\OS2");
  // The limits are checked apart from the values, as 4 and 20 lie well inside 2 to 10 and 1 to 500
  // and would show nothing about them.
  EXPECT_EQ(Spin(kMaxTasks)->minimum(), 2);
  EXPECT_EQ(Spin(kMaxTasks)->maximum(), 10);
  EXPECT_EQ(Spin(kMaxConnections)->minimum(), 1);
  EXPECT_EQ(Spin(kMaxConnections)->maximum(), 500);
  EXPECT_EQ(Field(kMachineName)->maxLength(), 15);
  EXPECT_EQ(Field(kControlDir)->maxLength(), 260);
  S::Shot(&frame, "pmqmcfg");
}

TEST_F(ConfigWindowTest, MissingKeysGiveEmptyFieldsTheDefaultsAndOneMessage) {
  std::filesystem::remove(os2::MachineDirectory() + "/OS2.INI");
  S script;
  script.On(606, S::Ok());
  // The message comes up while the window is opening, so Open itself runs under the script.
  script.Run([&] { Open(); });
  EXPECT_EQ(Field(kMachineName)->text(), "");
  EXPECT_EQ(Field(kControlDir)->text(), "");
  EXPECT_EQ(Shown(kProgramDirShown), "");
  // With no record stored the defaults are 2 tasks and 10 connections, not zeros, which would lie
  // below both minimums.
  EXPECT_EQ(Spin(kMaxTasks)->value(), 2);
  EXPECT_EQ(Spin(kMaxConnections)->value(), 10);
}

TEST_F(ConfigWindowTest, FieldsTakeOnlyWhatTheirFiltersAllow) {
  Open();
  // The count keeps running across tests in the process, so only its growth from here means
  // anything.
  const uint64_t beeps = pm::AlarmCount(pm::Alarm::kWarning);
  Field(kMachineName)->clear();
  QTest::keyClicks(Field(kMachineName), "ws-2:x.y");
  // The colon is dropped with a beep; the hyphen and the dot pass, and letters turn to capitals.
  EXPECT_EQ(Field(kMachineName)->text(), "WS-2X.Y");
  Field(kControlDir)->clear();
  QTest::keyClicks(Field(kControlDir), "d:\\net dir+*\\ctl");
  EXPECT_EQ(Field(kControlDir)->text(), "D:\\NETDIR\\CTL");
  // One beep for each refused character: the colon in the machine name, then the blank, the plus
  // and the star in the directory.
  EXPECT_EQ(pm::AlarmCount(pm::Alarm::kWarning), beeps + 4);
}

TEST_F(ConfigWindowTest, SaveStoresEveryFieldAndSaysWhenTheyTakeEffect) {
  Open();
  Field(kMachineName)->setText("WS7");
  Field(kControlDir)->setText("C:\\CTRL\\SUB");
  Spin(kMaxTasks)->setValue(9);
  Spin(kMaxConnections)->setValue(450);
  S script;
  // 604 is the box that reports success; the tests of refused and failed saves leave it out of
  // their scripts.
  script.On(604, S::Ok());
  script.Run([&] { Action(kMenuSave)->trigger(); });
  EXPECT_EQ(Stored("ComputerName"), "WS7");
  EXPECT_EQ(Stored("ControlDir"), "C:\\CTRL\\SUB");
  EXPECT_EQ(StoredConfig(), std::pair(9, 450));
  // After a successful Save the stored values are the ones later edits are compared with, so
  // closing now would ask nothing.
  EXPECT_FALSE(window().Changed());
}

// Each refusal stops Save where it is met: what comes before is written, the rest is not, and
// no message claims success.
TEST_F(ConfigWindowTest, SaveStopsAtAnEmptyFieldOrARefusedValue) {
  struct Case {
    const char* name;
    const char* machine;
    const char* control;
    const char* tasks;  // the text typed into the spin button, or null
    uint32_t focused;
    std::optional<std::string> stored_machine;
    std::optional<std::string> stored_control;
  };
  // The rows follow the order in which Save works: machine name, control directory, then the
  // numbers. In the second row WS9 is already stored when the empty directory stops it, so the old
  // C:\CTRL stays; in the last two both texts are stored and only Config keeps its old record.
  const Case kCases[] = {
      {"empty machine name", "", "C:\\NEW", nullptr, kMachineName, "WS1", "C:\\CTRL"},
      {"empty control directory", "WS9", "", nullptr, kControlDir, "WS9", "C:\\CTRL"},
      {"tasks left empty", "WS9", "C:\\NEW", "", kMaxTasks, "WS9", "C:\\NEW"},
      {"tasks below the range", "WS9", "C:\\NEW", "1", kMaxTasks, "WS9", "C:\\NEW"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row needs the original profile, since the row before may have stored WS9 or C:\NEW.
    SetUp();
    Open();
    Field(kMachineName)->setText(c.machine);
    Field(kControlDir)->setText(c.control);
    // The text goes into the spin button's inner line edit, because an empty entry can't be
    // expressed as a number for setValue.
    if (c.tasks != nullptr) Spin(kMaxTasks)->findChild<QLineEdit*>()->setText(c.tasks);
    const uint64_t alarms = pm::AlarmCount(pm::Alarm::kError);
    // No 604: a box would be an unexpected window of the script.
    S script;
    // Starting from true makes the test fail if Save never ran.
    bool saved = true;
    script.Run([&] { saved = window().Save(); });
    EXPECT_FALSE(saved);
    EXPECT_EQ(pm::AlarmCount(pm::Alarm::kError), alarms + 1);
    // For a spin button the focus may sit on its inner line edit, which doesn't carry the id, so
    // the parent is accepted too.
    EXPECT_EQ(pm::IdOf(QApplication::focusWidget()) == c.focused ||
                  pm::IdOf(QApplication::focusWidget()->parentWidget()) == c.focused,
              true)
        << pm::IdOf(QApplication::focusWidget());
    EXPECT_EQ(Stored("ComputerName"), c.stored_machine);
    EXPECT_EQ(Stored("ControlDir"), c.stored_control);
    EXPECT_EQ(StoredConfig(), std::pair(4, 20));  // never 0
    TearDown();
  }
}

TEST_F(ConfigWindowTest, AFailedWriteIsReportedInsteadOfSuccess) {
  Open();
  Field(kMachineName)->setText("WS8");
  // A profile of another form refuses every write and stays as it is. (A new file: the
  // profile's reader knows its file by its inode.)
  const std::string profile = os2::MachineDirectory() + "/OS2.INI";
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the rename.
  std::ofstream(profile + ".new") << "not a profile";
  std::filesystem::rename(profile + ".new", profile);
  S script;
  bool saved = true;
  // 607 reports the failed write, and it is the only box scripted here.
  script.On(607, S::Ok());
  script.Run([&] { saved = window().Save(); });
  EXPECT_FALSE(saved);
  std::ifstream in(profile);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a profile");
  // Nor does closing with Yes lose the edits: the window stays.
  S close;
  // Yes runs Save, which fails again with 607, and that failure must cancel the close.
  close.On(605, S::Answer("yes")).On(607, S::Ok());
  EXPECT_FALSE(CloseWith(close));
  EXPECT_TRUE(window().isVisible());
}

TEST_F(ConfigWindowTest, TheCloseQuestionAndItsAnswers) {
  // Each row edits an open window and closes it with one answer. The stored control directory then
  // shows whether the edits were written, and closes whether the window went away.
  struct Case {
    const char* name;
    std::function<void(ConfigWindowTest&)> change;
    const char* answer;  // null: no question
    bool closes;
    std::optional<std::string> stored_control;
  };
  const Case kCases[] = {
      {"nothing changed", [](ConfigWindowTest&) {}, nullptr, true, "C:\\CTRL"},
      {"last character of the control directory, No",
       [](ConfigWindowTest& t) { t.Field(kControlDir)->setText("C:\\CTRK"); }, "no", true,
       "C:\\CTRL"},
      {"machine name, Cancel", [](ConfigWindowTest& t) { t.Field(kMachineName)->setText("X"); },
       "cancel", false, "C:\\CTRL"},
      {"spin value, Yes saves and closes",
       [](ConfigWindowTest& t) {
         t.Field(kControlDir)->setText("C:\\CTRL\\SUB");
         t.Spin(kMaxConnections)->setValue(21);
       },
       "yes", true, "C:\\CTRL\\SUB"},
      {"Yes with an empty machine name keeps the window",
       [](ConfigWindowTest& t) { t.Field(kMachineName)->clear(); }, "yes", false, "C:\\CTRL"},
      {"no control directory stored and none typed",
       [](ConfigWindowTest& t) {
         // The key is deleted after the window has opened. Clearing the field still raises the
         // question, and No must leave the key missing rather than store an empty string.
         ASSERT_EQ(os2::PrfDeleteProfile(kUserProfile, kInstallApp, "ControlDir"), NO_ERROR);
         t.Field(kControlDir)->clear();
       },
       "no", true, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Open();
    c.change(*this);
    S script;
    if (c.answer != nullptr) {
      script.On(605, [answer = c.answer](QWidget* w) {
        S::Shot(w, "pmqmcfg-ask-save");
        S::Press(w, answer);
      });
    }
    // Success is reported only when Yes really saves. In the row with the empty machine name Save
    // stops before that, so no 604 is expected.
    if (c.answer != nullptr && std::string_view(c.answer) == "yes" && c.closes) {
      script.On(604, S::Ok());
    }
    EXPECT_EQ(CloseWith(script), c.closes);
    // Closing only hides the window; the fixture still owns the object, so it can be asked here.
    EXPECT_EQ(window().isVisible(), !c.closes);
    EXPECT_EQ(Stored("ControlDir"), c.stored_control);
    // The position is stored only by a close that goes through. The Cancel row follows rows that
    // closed, so this check also relies on SetUp starting a new profile.
    EXPECT_EQ(pm::QueryWindowPosition("PMQMCFG", "POSITION").has_value(), c.closes);
    TearDown();
  }
}

TEST_F(ConfigWindowTest, WithoutConfigTheDefaultValuesCountAsUnchanged) {
  ASSERT_EQ(os2::PrfDeleteProfile(kUserProfile, kInstallApp, "Config"), NO_ERROR);
  Open();
  EXPECT_FALSE(window().Changed());
  // The value has to differ from the default of 2 to count as a change.
  Spin(kMaxTasks)->setValue(3);
  EXPECT_TRUE(window().Changed());
}

TEST_F(ConfigWindowTest, TheHiddenKeysOpenTheProgramDirectoryOnlyInTheirOrder) {
  Open();
  // Shift+F2 twice starts again; F4 out of order resets.
  Keys({Qt::Key_F2, Qt::Key_F2, Qt::Key_F4, Qt::Key_F6});
  EXPECT_EQ(window().install_state(), 0);
  Keys({Qt::Key_F4, Qt::Key_F6});
  EXPECT_EQ(window().install_state(), 0);
  // A menu command between them breaks the sequence.
  Keys({Qt::Key_F2, Qt::Key_F4});
  // The state counts the keys matched so far: 2 after F2 and F4, with only F6 left to open the
  // dialog.
  EXPECT_EQ(window().install_state(), 2);
  S help;
  help.On(kAboutDialog, S::Ok());
  help.Run([&] { Action(kMenuAbout)->trigger(); });
  EXPECT_EQ(window().install_state(), 0);
  // F6 would have completed the sequence from state 2. After the menu command it must do nothing,
  // and no script is running here to answer a dialog.
  Keys({Qt::Key_F6});
  // In order the dialog opens; what it stores shows in the window at once.
  S script;
  script.On(kProgramDirDialog, [](QWidget* w) {
    EXPECT_EQ(pm::Item<QLineEdit>(w, kProgramDirField)->text(), "C:\\QUILLMES\\OS2");
    S::Shot(w, "pmqmcfg-program-dir");
    S::Type(w, kProgramDirField, "d:\\net\\os2");
    S::Press(w, "ok");
  });
  // The last key opens the dialog, so the keys are sent inside Run.
  script.Run([&] { Keys({Qt::Key_F2, Qt::Key_F4, Qt::Key_F6}); });
  EXPECT_EQ(Stored("ProgramDir"), "D:\\NET\\OS2");
  EXPECT_EQ(Shown(kProgramDirShown), "D:\\NET\\OS2");
  EXPECT_EQ(window().install_state(), 0);
}

TEST_F(ConfigWindowTest, TheProgramDirectoryNeedsADriveAndItsRoot) {
  struct Case {
    const char* typed;
    std::optional<std::string> stored;
  };
  const Case kCases[] = {
      {"c:\\quillmes\\os2  ", "C:\\QUILLMES\\OS2"},
      {"Q:\\", "Q:\\"},
      {"C:", std::nullopt},
      {"C:QUILLMES", std::nullopt},
      {"\\QUILLMES\\OS2", std::nullopt},
      {"1:\\X", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ProgramDirFromText(c.typed), c.stored);
  }

  // Refused in the dialog: a beep, and it stays open until Cancel, which stores nothing.
  Open();
  // With the key gone the dialog has to offer its default, and a Cancel that stored something
  // would show in the last check.
  ASSERT_EQ(os2::PrfDeleteProfile(kUserProfile, kInstallApp, "ProgramDir"), NO_ERROR);
  const uint64_t beeps = pm::AlarmCount(pm::Alarm::kWarning);
  int result = 0;
  S script;
  script.On(kProgramDirDialog, [](QWidget* w) {
    // Without a stored directory it offers the default on the current drive.
    EXPECT_EQ(pm::Item<QLineEdit>(w, kProgramDirField)->text(), "C:\\QUILLMES\\OS2");
    S::Type(w, kProgramDirField, "C:");
    S::Press(w, "ok");
    // The delay lets the dialog handle OK first, so a wrongly accepted C: would have closed it by
    // then. With w as the timer's context the call is dropped if the dialog is destroyed.
    QTimer::singleShot(100, w, [w] {
      EXPECT_TRUE(w->isVisible());
      S::Press(w, "cancel");
    });
  });
  script.Run([&] { result = RunProgramDirDialog(&window()); });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(pm::AlarmCount(pm::Alarm::kWarning), beeps + 1);
  EXPECT_EQ(Stored("ProgramDir"), std::nullopt);
}

TEST_F(ConfigWindowTest, FindPutsThePickedDirectoryWithoutItsBackslash) {
  Open();
  // The field starts with trailing blanks, so the result shows that the picked directory replaces
  // the text with neither blanks nor a final backslash.
  Field(kControlDir)->setText("C:\\CTRL  ");
  S script;
  script.On(kPickerDialog, [](QWidget* w) {
    S::Shot(w, "pmqmcfg-find");
    S::Press(w, "ok");
  });
  // The click opens the picker, so it has to run under the script that accepts it.
  script.Run([&] { pm::Item<QAbstractButton>(&window(), kFindControlDir)->click(); });
  EXPECT_EQ(Field(kControlDir)->text(), "C:\\CTRL");
}

TEST_F(ConfigWindowTest, MinimisedTheInstallationGroupIsHidden) {
  ConfigWindow& frame = Open();
  auto* group = pm::Item<QGroupBox>(&frame, kInstallationGroup);
  ASSERT_NE(group, nullptr);
  frame.setWindowState(Qt::WindowMinimized);
  // Pending events are handled before the check, as the window may react to its new state only
  // then.
  QApplication::processEvents();
  // isHidden tells whether the group itself was hidden, whatever the state of the window around
  // it.
  EXPECT_TRUE(group->isHidden());
  frame.setWindowState(Qt::WindowNoState);
  QApplication::processEvents();
  EXPECT_FALSE(group->isHidden());
}

TEST_F(ConfigWindowTest, AboutHelpAndTheProgramsTables) {
  Open();
  S about;
  about.On(kAboutDialog, [](QWidget* w) {
    EXPECT_EQ(pm::Item<QLabel>(w, kAboutVersion)->text(), QString::fromUtf8("Ver.  1.00.22\u00DF"));
    S::Shot(w, "pmqmcfg-about");
    S::Press(w, "ok");
  });
  about.Run([&] { Action(kMenuAbout)->trigger(); });

  pm::HelpInstance* help = pm::HelpFor(&window());
  ASSERT_NE(help, nullptr);
  // The About dialog had the focus, and F1 needs the window to be active again.
  Activate();
  QTest::keyClick(&window(), Qt::Key_F1);
  EXPECT_EQ(help->shown_panel(), kConfigDialog);
  Action(kMenuGeneralHelp)->trigger();
  EXPECT_EQ(help->shown_panel(), kGeneralHelpPanel);
  // The help window is closed here so that it doesn't stay open into later tests.
  help->window()->close();

  EXPECT_TRUE(pm::DuplicateStringIds().empty());
  EXPECT_TRUE(pm::DuplicateHelpPanelIds().empty());
  // Every box and dialog of the program has its panel.
  for (uint32_t id : {200U, 300U, 400U, 450U, 604U, 605U, 606U, 607U, 1U, 2U, 10U}) {
    EXPECT_NE(pm::FindHelpPanel(id), nullptr) << id;
  }
}

}  // namespace
}  // namespace qm::config
