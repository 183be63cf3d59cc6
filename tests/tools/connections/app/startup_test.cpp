// Saving and restoring the user's logins and connections on a workstation of a real network:
// the records, and the restore's decisions through its real dialogs.
#include "tools/connections/app/startup.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "client/api/nos.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "platform/os2/semaphores.h"
#include "platform/os2/threads.h"
#include "tests/support/modal_script.h"
#include "tests/support/pm_app.h"
#include "tests/system/network_rig.h"
#include "tools/common/tool.h"
#include "tools/connections/app/identity.h"
#include "tools/connections/app/main_window.h"
#include "tools/connections/computers/logins.h"

namespace qm::connections {
namespace {

using test::ModalScript;

constexpr uint32_t kRestoreBox = 9025;

SCONNECT Login(std::string_view computer) {
  SCONNECT record{};
  record.achComputerName.AssignTerminated(computer);
  record.flType = kLoginRecord;
  record.usAdapt = kNoAdapter;
  return record;
}

SCONNECT Connection(std::string_view computer, std::string_view resource, std::string_view device,
                    uint16_t type) {
  SCONNECT record{};
  record.achComputerName.AssignTerminated(computer);
  record.achResourceName.AssignTerminated(resource);
  record.achConnectName.AssignTerminated(device);
  record.flType = type;
  record.usAdapt = 0;
  return record;
}

// Fills the password dialog's user name and password and presses OK.
ModalScript::Action Credentials(std::string user, std::string password) {
  return [user = std::move(user), password = std::move(password)](QWidget* dialog) {
    QLineEdit* user_field = nullptr;
    QLineEdit* password_field = nullptr;
    for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
      if (field->echoMode() == QLineEdit::Normal && user_field == nullptr) user_field = field;
      if (field->echoMode() != QLineEdit::Normal) password_field = field;
    }
    ASSERT_NE(user_field, nullptr);
    ASSERT_NE(password_field, nullptr);
    user_field->setText(QString::fromStdString(user));
    password_field->setText(QString::fromStdString(password));
    ModalScript::Press(dialog, "ok");
  };
}

// The servers the workstation is logged in to.
std::vector<std::string> Logins() {
  std::vector<std::string> servers;
  char name[64];
  for (uint16_t index = 0;; ++index) {
    uint16_t adapter = 0;
    if (NOSGetLogin(index, name, sizeof name, &adapter) != NO_ERROR) return servers;
    servers.emplace_back(TrimRight(name));
  }
}

// The network path that a device is connected to, or empty.
std::string ConnectedTo(std::string_view device) {
  char local[16];
  char path[300];
  for (uint16_t index = 0;; ++index) {
    uint16_t type = 0;
    if (NOSGetRedirDevice(index, local, sizeof local, path, sizeof path, &type) != NO_ERROR) {
      return {};
    }
    if (device == local) return path;
  }
}

// The process of a machine's program of that name, started in a session of its own, or 0.
pid_t ProgramOf(const test::TestMachine& machine, const std::string& name) {
  const std::string mark = "QMESH_MACHINE=" + machine.directory();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string comm;
    std::getline(std::ifstream(entry.path() / "comm"), comm);
    if (comm != name) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    for (std::string variable; std::getline(environ, variable, '\0');) {
      if (variable == mark) return static_cast<pid_t>(std::stoi(pid));
    }
  }
  return 0;
}

class Restoring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tools::SetTool(ConnectionsIdentity());
    test::EnsurePmApplication();
    network_ = new test::Network(test::Network::Options{});
    ASSERT_TRUE(network_->failure().empty()) << network_->failure();
  }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(network_, nullptr);
    ASSERT_TRUE(network_->failure().empty()) << network_->failure();
    test::EnsurePmApplication();
    os2::SetMachineDirectory(network_->workstation(0).directory());
    // Each test starts with no connections and no logins.
    (void)NOSLogoutAll();
    ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, kProfileApp, "USERNAME", "ADMIN"),
              NO_ERROR);
    frame_.setWindowTitle("Network Connections");
    state_.set_frame(&frame_);
    state_.set_program_title("Network Connections");
  }
  void TearDown() override { (void)NOSLogoutAll(); }

  static const std::string& Password() { return network_->password(); }

  // What was saved: a login to SRV, X: on DATA and LPT1 on @LASER.
  static std::vector<SCONNECT> SrvWithDriveAndPrinter() {
    return {Login("Quillmesh:\\\\SRV"),
            Connection("Quillmesh:\\\\SRV", "DATA", "X:", kDiskConnection),
            Connection("Quillmesh:\\\\SRV", "@LASER", "LPT1", kPrinterConnection)};
  }

  void RestoreWith(ModalScript& script, bool system_init = false) {
    script.Run([&] { RestoreConnections(state_, &frame_, system_init); });
  }

  static test::Network* network_;
  QWidget frame_;  // after the suite's set-up made the application
  Connections state_;
};

test::Network* Restoring::network_ = nullptr;

TEST_F(Restoring, SavesTheLoginsAndConnectionsOfTheWorkstation) {
  test::Network& network = *network_;
  ASSERT_EQ(network.Use(network.workstation(0), 'X', "\\\\SRV\\DATA").exit_code, 0);
  const test::Outcome printer = network.workstation(0).Qmesh(
      {"use", "LPT1", "\\\\SRV\\@LASER", "--user", "ADMIN"}, Password() + "\n");
  ASSERT_EQ(printer.exit_code, 0) << printer.output;
  SaveConnections(state_, &frame_);
  const std::vector<SCONNECT> saved = ReadSavedConnections();
  ASSERT_EQ(saved.size(), 3U);
  // Logins first.
  EXPECT_EQ(saved[0].achComputerName.view(), "Quillmesh:\\\\SRV");
  EXPECT_EQ(saved[0].flType, kLoginRecord);
  EXPECT_EQ(saved[0].usAdapt, FindAdapter("\\\\SRV"));
  EXPECT_NE(saved[0].usAdapt, kNoAdapter);
  EXPECT_EQ(FindAdapter("\\\\NOWHERE"), kNoAdapter);
  std::vector<std::string> devices;
  for (size_t k = 1; k < saved.size(); ++k) {
    EXPECT_EQ(saved[k].achComputerName.view(), "Quillmesh:\\\\SRV");
    devices.push_back(std::string(saved[k].achConnectName.view()) + "=" +
                      std::string(saved[k].achResourceName.view()) + "/" +
                      std::to_string(saved[k].flType));
  }
  std::sort(devices.begin(), devices.end());
  EXPECT_EQ(devices, (std::vector<std::string>{"LPT1=@LASER/32", "X:=DATA/16"}));
}

TEST_F(Restoring, AWrongPasswordPromptsAtOnceAndAfterAPromptOffersAbortRetryIgnore) {
  ASSERT_EQ(WriteSavedConnections(SrvWithDriveAndPrinter()), NO_ERROR);
  ModalScript script;
  // The saved user has no password yet: the prompt comes first, with no box before it. The
  // wrong password then gives the box; Retry asks again.
  QString title;
  script
      .On(kPasswordDialog,
          [&](QWidget* dialog) {
            title = dialog->windowTitle();
            Credentials("ADMIN", "WRONG")(dialog);
          })
      .On(kRestoreBox, ModalScript::Answer("retry"))
      .On(kPasswordDialog, Credentials("ADMIN", Password()));
  RestoreWith(script);
  EXPECT_EQ(title, "Restore (\\\\SRV)");
  EXPECT_EQ(Logins(), std::vector<std::string>{"SRV"});
  // Both devices of the computer came back on the one login, without prompts of their own.
  EXPECT_EQ(ConnectedTo("X:"), "\\\\SRV\\DATA");
  EXPECT_EQ(ConnectedTo("LPT1"), "\\\\SRV\\@LASER");
  EXPECT_EQ(*os2::PrfQueryProfileString(os2::kUserProfile, kProfileApp, "USERNAME"), "ADMIN");
}

TEST_F(Restoring, IgnoreSkipsTheComputersDevicesAndAbortEndsTheRestore) {
  std::vector<SCONNECT> records = SrvWithDriveAndPrinter();
  ASSERT_EQ(WriteSavedConnections(records), NO_ERROR);
  ModalScript ignore;
  ignore.On(kPasswordDialog, Credentials("ADMIN", "WRONG")).On(kRestoreBox, [](QWidget* box) {
    ModalScript::Shot(box, "restore-error");
    ModalScript::Press(box, "ignore");
  });
  RestoreWith(ignore);
  EXPECT_TRUE(Logins().empty());
  EXPECT_EQ(ConnectedTo("X:"), "");
  EXPECT_EQ(ConnectedTo("LPT1"), "");

  // Cancelling the prompt ends it all too.
  ModalScript cancel;
  cancel.On(kPasswordDialog, ModalScript::Answer("cancel"));
  RestoreWith(cancel);
  EXPECT_TRUE(Logins().empty());

  ModalScript abort;
  abort.On(kPasswordDialog, Credentials("ADMIN", "WRONG"))
      .On(kRestoreBox, ModalScript::Answer("abort"));
  RestoreWith(abort);
  EXPECT_TRUE(Logins().empty());
  EXPECT_EQ(ConnectedTo("X:"), "");
}

TEST_F(Restoring, AFailedDeviceIsOfferedAloneAndTheRestGoesOn) {
  std::vector<SCONNECT> records = SrvWithDriveAndPrinter();
  records[1].achResourceName.AssignTerminated("NOSUCH");
  ASSERT_EQ(WriteSavedConnections(records), NO_ERROR);
  ModalScript script;
  script.On(kPasswordDialog, Credentials("ADMIN", Password()))
      .On(kRestoreBox, ModalScript::Answer("ignore"));
  RestoreWith(script);
  EXPECT_EQ(Logins(), std::vector<std::string>{"SRV"});
  EXPECT_EQ(ConnectedTo("X:"), "");
  EXPECT_EQ(ConnectedTo("LPT1"), "\\\\SRV\\@LASER");
}

TEST_F(Restoring, OnlyThisNetworksRecordsAreRestoredAndNoMoreThanWereSaved) {
  // Another network's server of the same name gets no login (and no password) of this one.
  const std::vector<SCONNECT> records = {
      Login("Othernet:\\\\SRV"),
      Connection("Othernet:\\\\SRV", "DATA", "X:", kDiskConnection),
  };
  ASSERT_EQ(WriteSavedConnections(records), NO_ERROR);
  // A count beyond the records is not believed.
  const Le32 count{40};
  ASSERT_EQ(os2::PrfWriteProfileData(os2::kUserProfile, kProfileApp, "CONNECTCNT", BytesOf(count)),
            NO_ERROR);
  EXPECT_EQ(ReadSavedConnections().size(), 2U);
  ModalScript none;
  RestoreWith(none);
  EXPECT_TRUE(Logins().empty());
  EXPECT_EQ(ConnectedTo("X:"), "");
}

TEST_F(Restoring, TheOwnServerIsLoggedInDeferredAtSystemStart) {
  // The workstation's own server does not run yet: at system start its login waits for it.
  const Result<std::string> own =
      os2::PrfQueryProfileString(os2::kUserProfile, "Quillmesh", "ComputerName");
  ASSERT_TRUE(own.ok());
  const std::vector<SCONNECT> records = {Login("Quillmesh:\\\\" + *own)};
  ASSERT_EQ(WriteSavedConnections(records), NO_ERROR);
  ModalScript script;
  script.On(kPasswordDialog, Credentials("ADMIN", Password()));
  RestoreWith(script, /*system_init=*/true);
  EXPECT_EQ(Logins(), std::vector<std::string>{ToUpper(*own)});
  // The deferred-login bit is set only while the login is made.
  uint16_t word = 0;
  ASSERT_EQ(NOSGetRedirCtrlWord(&word), NO_ERROR);
  EXPECT_EQ(word & kDeferredLoginBit, 0);

  // On demand the same login is an error like any other.
  (void)NOSLogoutAll();
  ModalScript later;
  later.On(kRestoreBox, ModalScript::Answer("ignore"));
  RestoreWith(later, /*system_init=*/false);
  EXPECT_TRUE(Logins().empty());
}

TEST_F(Restoring, TheMessagePopUpIsStartedOnlyWhenItDoesNotRun) {
  // Running: its semaphore exists, and nothing is asked.
  os2::HMTX held = 0;
  ASSERT_EQ(os2::DosCreateMutexSem("\\SEM32\\MSGPOP", &held, 0, false), NO_ERROR);
  (void)os2::PrfDeleteProfile(os2::kUserProfile, "Quillmesh", "ProgramDir");
  ModalScript none;
  none.Run([&] { StartMsgPop(&frame_); });
  ASSERT_EQ(os2::DosCloseMutexSem(held), NO_ERROR);

  // Not running, and the installation names no program directory.
  ModalScript missing;
  QString said;
  missing.On(9032, [&](QWidget* box) {
    for (auto* label : box->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) said = label->text();
    }
    ModalScript::Press(box, "ok");
  });
  missing.Run([&] { StartMsgPop(&frame_); });
  EXPECT_EQ(said, "Can't locate installation profile.");
}

// With -p the tool starts the pop-up program of the program directory in the background, where
// it holds its semaphore; while it runs no second copy is started.
TEST_F(Restoring, TheMessagePopUpOfTheProgramDirectoryStartsWithTheTool) {
  test::TestMachine& ws1 = network_->workstation(0);
  ASSERT_EQ(
      os2::PrfWriteProfileString(os2::kUserProfile, "Quillmesh", "ProgramDir", "C:\\QUILLMES\\OS2"),
      NO_ERROR);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The pop-up program outlives the tool: it must not hold the tool's output open.
  const std::string run =
      test::BinDirectory() + "/qmesh -m '" + ws1.directory() + "' run PMCONN -p -c >/dev/null 2>&1";
  const test::Outcome first = test::Shell(run, 30);
  EXPECT_EQ(first.exit_code, 0) << first.output;
  pid_t popup = 0;
  for (int wait = 0; wait < 200 && popup == 0; ++wait) {
    popup = ProgramOf(ws1, "MSGPOP");
    if (popup == 0) os2::DosSleep(50);
  }
  ASSERT_NE(popup, 0) << "MSGPOP did not start";
  struct Stop {
    pid_t pid;
    ~Stop() { ::kill(pid, SIGTERM); }
  } stop{popup};
  os2::HMTX running = 0;
  bool holds = false;
  for (int wait = 0; wait < 200 && !holds; ++wait) {
    holds = os2::DosOpenMutexSem("\\SEM32\\MSGPOP", &running) == NO_ERROR;
    if (!holds) os2::DosSleep(50);
  }
  ASSERT_TRUE(holds) << "MSGPOP does not hold its semaphore";
  (void)os2::DosCloseMutexSem(running);

  const test::Outcome again = test::Shell(run, 30);
  EXPECT_EQ(again.exit_code, 0) << again.output;
  os2::DosSleep(500);
  EXPECT_EQ(ProgramOf(ws1, "MSGPOP"), popup);
}

// A workstation's saved connections come back when the tool starts at system start-up with -s,
// and -c ends it after that work, before any window shows.
TEST_F(Restoring, SavedConnectionsComeBackWhenTheToolStartsWithRestoreAndClose) {
  test::Network& network = *network_;
  test::TestMachine& ws1 = network.workstation(0);
  std::filesystem::create_directories(network.data() + "/DOCS");
  std::ofstream(network.data() + "/DOCS/NOTE.TXT") << "saved and restored\n";
  ASSERT_EQ(network.Use(ws1, 'X', "\\\\SRV\\DATA").exit_code, 0);
  const test::Outcome printer =
      ws1.Qmesh({"use", "LPT1", "\\\\SRV\\@LASER", "--user", "ADMIN"}, Password() + "\n");
  ASSERT_EQ(printer.exit_code, 0) << printer.output;
  {
    // Saved from the tool's window, as its user does.
    MainWindow window(state_, Switches{});
    window.CreateNotebook();
    window.action(kMenuSave)->trigger();
  }
  ASSERT_EQ(ReadSavedConnections().size(), 3U);

  // Dropped: no login and no connection is left.
  ASSERT_EQ(ws1.Qmesh({"use", "X:", "--delete"}).exit_code, 0);
  ASSERT_EQ(ws1.Qmesh({"use", "LPT1", "--delete"}).exit_code, 0);
  (void)NOSLogoutAll();
  ASSERT_TRUE(Logins().empty());
  ASSERT_EQ(ConnectedTo("X:"), "");

  // The user logs in with the workstation's default login, so that no prompt waits for an
  // answer; restoring at start-up is on.
  ASSERT_EQ(NOSSetAutoLogin("ADMIN", Password().c_str(), nos::kAnyAdapter), NO_ERROR);
  ASSERT_EQ(os2::PrfWriteProfileString(os2::kUserProfile, kProfileApp, "USERNAME", ""), NO_ERROR);
  const Le32 on{1};
  ASSERT_EQ(os2::PrfWriteProfileData(os2::kUserProfile, kProfileApp, "RESTCNCT", BytesOf(on)),
            NO_ERROR);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const test::Outcome run = ws1.Run({"PMCONN", "-s", "-c"});
  EXPECT_EQ(run.exit_code, 0) << run.output;

  EXPECT_EQ(Logins(), std::vector<std::string>{"SRV"});
  EXPECT_EQ(ConnectedTo("X:"), "\\\\SRV\\DATA");
  EXPECT_EQ(ConnectedTo("LPT1"), "\\\\SRV\\@LASER");
  // The drive works for the machine's programs.
  const Result<os2::Opened> opened = os2::DosOpen("X:\\DOCS\\NOTE.TXT", os2::kOpenIfExists,
                                                  os2::kAccessRead | os2::kShareDenyNone);
  ASSERT_TRUE(opened.ok()) << opened.status();
  uint8_t bytes[64] = {};
  uint32_t count = 0;
  EXPECT_EQ(os2::DosRead(opened->handle, bytes, &count), NO_ERROR);
  (void)os2::DosClose(opened->handle);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), count), "saved and restored\n");
}

}  // namespace
}  // namespace qm::connections
