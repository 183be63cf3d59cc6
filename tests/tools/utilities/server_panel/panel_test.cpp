// The server control panel driven through its windows against a machine with a control
// directory, whose server the panel starts itself: the states of the panel and its menu, the
// start-up switches, the slider, the summary from the server's own reply, and the countdown.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QListWidget>
#include <QRegularExpression>
#include <QSlider>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os2/machine.h"
#include "platform/pm/help.h"
#include "platform/pm/strings.h"
#include "tests/support/machine_rig.h"
#include "tests/support/modal_script.h"
#include "tests/support/pm_app.h"
#include "tests/tools/utilities/server_panel/panel_rig.h"
#include "tools/common/tool.h"
#include "tools/utilities/server_panel/dialogs.h"
#include "tools/utilities/server_panel/identity.h"

namespace qm::server_panel::testing {
namespace {

using test::ModalScript;
using S = ModalScript;

class PanelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    machine_ = new test::TestMachine({.name = "PANELSRV",
                                      .init_arguments = {"--share", "ROOT=C:\\", "--user", "ADMIN"},
                                      .init_input = "Secret12\n"});
    if (!machine_->created()) return;
    // The panel starts the server.
    machine_->RemoveConfigLine("RUN=SERVER");
    // The machine's own program directory holds the server that the panel starts.
    std::filesystem::create_directories(machine_->Path("bin"));
    std::filesystem::create_symlink(test::BinDirectory() + "/SERVER", machine_->Path("bin/SERVER"));
    up_ = machine_->Up();
    os2::SetMachineDirectory(machine_->directory());
    tools::SetTool(ServerPanelIdentity());
    test::EnsurePmApplication();
  }
  static void TearDownTestSuite() {
    EndServer();
    delete machine_;
    machine_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(machine_->created()) << machine_->init_outcome().output;
    ASSERT_EQ(up_.exit_code, 0) << up_.output;
    static_cast<void>(os2::PrfDeleteProfile(os2::kUserProfile, kProfileApp));
    SetProgramDir(true);
  }
  void TearDown() override {
    panel_.reset();
    EndServer();
  }

  ServerPanel& Open(PanelOptions options = {}) {
    panel_ = std::make_unique<ServerPanel>(options);
    opened_ = panel_->Open();
    return *panel_;
  }
  // Share Now, which waits for the server to answer.
  void ShareNow(ServerPanel& panel) {
    ModalScript quiet;  // a box here is a failure
    quiet.Run([&] { panel.action(kShareNow)->trigger(); });
    ASSERT_NE(panel.running(), 0u) << "the server did not start";
    panel.Tick();
  }

  static QString Text(uint16_t id) { return QString::fromLatin1(*pm::LoadString(id)); }

  static test::TestMachine* machine_;
  static test::Outcome up_;
  std::unique_ptr<ServerPanel> panel_;
  bool opened_ = false;
};

test::TestMachine* PanelTest::machine_ = nullptr;
test::Outcome PanelTest::up_;

TEST(PanelProgram, EveryStringAndHelpPanelIsDefinedOnce) {
  EXPECT_TRUE(pm::DuplicateStringIds().empty());
  EXPECT_TRUE(pm::DuplicateHelpPanelIds().empty());
  for (uint32_t id : {kContentsHelpPanel, kKeysHelpPanel, kPanelDialog, kSummaryDialog,
                      kAboutDialog, uint32_t{kConfirmShutdown}, uint32_t{kConfirmShutdownNow}}) {
    EXPECT_NE(pm::FindHelpPanel(id), nullptr) << id;
  }
}

TEST(PanelProgram, SwitchesAreReadInEitherCaseAndOthersAreIgnored) {
  const char* words[] = {"PMQMSRV", "-M", "/s", "-x", "-c", "mode"};
  const PanelOptions options = ParseSwitches(6, const_cast<char**>(words));
  EXPECT_TRUE(options.minimized);
  EXPECT_FALSE(options.share);
  EXPECT_TRUE(options.close);
}

// A computer without a machine name: the workstation cannot start, and the panel ends.
TEST(PanelStart, AWorkstationThatDoesNotStartEndsThePanel) {
  test::TestMachine machine({.name = "NONAME"});
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  os2::SetMachineDirectory(machine.directory());
  ASSERT_EQ(os2::PrfDeleteProfile(os2::kUserProfile, "Quillmesh", "ComputerName"), NO_ERROR);
  const test::Outcome up = machine.Up();
  ASSERT_EQ(up.exit_code, 0) << up.output;
  tools::SetTool(ServerPanelIdentity());
  test::EnsurePmApplication();

  ServerPanel panel({});
  bool opened = true;
  ModalScript failed;
  failed.On(kNoMachineName, S::Ok());
  failed.Run([&] { opened = panel.Open(); });
  EXPECT_FALSE(opened);
  EXPECT_FALSE(panel.isVisible());
}

TEST_F(PanelTest, WithoutAServerOnlySharingCanBeStartedAndTheSettingsAreKept) {
  StoreSettings(true, 1);
  ServerPanel& panel = Open();
  ASSERT_TRUE(opened_);
  panel.Tick();
  EXPECT_EQ(panel.running(), 0u);
  EXPECT_EQ(StatusLine(panel), Text(kSharingInactive));
  EXPECT_EQ(ItemText(&panel, kUsers), "0");
  EXPECT_EQ(ItemText(&panel, kFiles), "0");
  EXPECT_EQ(MenuOf(panel), kNotSharing);
  EXPECT_TRUE(panel.action(kShareOnStartup)->isChecked());
  auto* slider = pm::Item<QSlider>(&panel, kSlider);
  EXPECT_EQ(slider->value(), 1);

  // Share on System Startup: the flag goes, the slider's position is written with it.
  slider->setValue(0);
  panel.action(kShareOnStartup)->trigger();
  EXPECT_FALSE(panel.action(kShareOnStartup)->isChecked());
  PanelSettings stored = QueryPanelSettings();
  EXPECT_FALSE(stored.share_on_startup);
  EXPECT_EQ(stored.level, 0u);
  slider->setValue(3);
  stored = QueryPanelSettings();
  EXPECT_FALSE(stored.share_on_startup);
  EXPECT_EQ(stored.level, 3u);

  // Minimised, the panel keeps only its status line.
  ModalScript::Shot(&panel, "panel-not-sharing");
  panel.showMinimized();
  QApplication::processEvents();
  EXPECT_FALSE(Shown(&panel, kStatistics));
  EXPECT_FALSE(Shown(&panel, kUsersLabel));
  EXPECT_TRUE(Shown(&panel, kStatusOther));
  ModalScript::Shot(&panel, "panel-minimised");
  panel.showNormal();
  QApplication::processEvents();
  EXPECT_TRUE(Shown(&panel, kStatistics));
  EXPECT_TRUE(Shown(&panel, kUsersLabel));

  // Its place is kept when it closes.
  panel.move(40, 30);
  panel.close();
  EXPECT_TRUE(os2::PrfQueryProfileData(os2::kUserProfile, kProfileApp, kPositionKey).ok());
}

TEST_F(PanelTest, TheStartUpSwitchesShareOnlyAsTheProfileSays) {
  // -s with sharing at start-up switched off: no server.
  StoreSettings(false, 2);
  Open({.share = true});
  ASSERT_TRUE(opened_);
  EXPECT_EQ(panel_->running(), 0u);
  EXPECT_FALSE(ControlWord(kControlServerProcess).ok());

  // Switched on, but the installation names no program directory: both failures are said.
  StoreSettings(true, 2);
  SetProgramDir(false);
  ModalScript missing;
  missing.On(kNoProgramDir, S::Ok()).On(kNotResponding, S::Ok());
  missing.Run([&] { Open({.share = true}); });
  EXPECT_TRUE(opened_);
  EXPECT_EQ(panel_->running(), 0u);
  panel_.reset();

  // -c -s: the server starts with the saved level (above 3 counts as 3), and the panel ends
  // without showing itself or keeping its place.
  SetProgramDir(true);
  StoreSettings(true, 7);
  Open({.share = true, .close = true});
  EXPECT_FALSE(opened_);
  EXPECT_FALSE(panel_->isVisible());
  EXPECT_NE(panel_->running(), 0u);
  const Result<uint32_t> level = ControlWord(kControlGetPriority);
  ASSERT_TRUE(level.ok());
  EXPECT_EQ(*level, 3u);
  panel_->close();
  panel_.reset();
  EXPECT_FALSE(os2::PrfQueryProfileData(os2::kUserProfile, kProfileApp, kPositionKey).ok());

  // A panel started while the server runs finds it, and hands it the saved level.
  StoreSettings(true, 1);
  ServerPanel& panel = Open({.share = true});
  ASSERT_TRUE(opened_);
  EXPECT_NE(panel.running(), 0u);
  EXPECT_EQ(*ControlWord(kControlGetPriority), 1u);
  panel.Tick();
  EXPECT_EQ(StatusLine(panel), Text(kSharingActive));
  EXPECT_EQ(pm::Item<QSlider>(&panel, kSlider)->value(), 1);
}

TEST_F(PanelTest, SharingIsStartedWatchedAndStoppedFromTheMenu) {
  StoreSettings(true, 2);
  ServerPanel& panel = Open();
  ASSERT_TRUE(opened_);
  ShareNow(panel);
  EXPECT_EQ(StatusLine(panel), Text(kSharingActive));
  EXPECT_EQ(MenuOf(panel), kSharing);
  EXPECT_EQ(*ControlWord(kControlGetPriority), 2u);
  ModalScript::Shot(&panel, "panel-sharing");

  // The slider is the server's level: a move is written and sent.
  auto* slider = pm::Item<QSlider>(&panel, kSlider);
  slider->setValue(0);
  EXPECT_EQ(QueryPanelSettings().level, 0u);
  EXPECT_TRUE(QueryPanelSettings().share_on_startup);
  EXPECT_EQ(*ControlWord(kControlGetPriority), 0u);
  // A level set elsewhere moves the arm, without writing it.
  ASSERT_TRUE(ControlWord(kControlSetPriority, 3).ok());
  panel.Tick();
  EXPECT_EQ(slider->value(), 3);
  EXPECT_EQ(QueryPanelSettings().level, 0u);

  // Stop Sharing: Cancel changes nothing; OK starts the three minutes.
  ModalScript keep;
  keep.On(kConfirmShutdown, S::Answer("cancel"));
  keep.Run([&] { panel.action(kStopSharing)->trigger(); });
  panel.Tick();
  EXPECT_FALSE(panel.shutdown_pending());
  ModalScript stop;
  stop.On(kConfirmShutdown, [](QWidget* box) {
    ModalScript::Shot(box, "confirm-stop-sharing");
    S::Press(box, "ok");
  });
  stop.Run([&] { panel.action(kStopSharing)->trigger(); });
  panel.Tick();
  EXPECT_TRUE(panel.shutdown_pending());
  EXPECT_TRUE(StatusLine(panel).contains(
      QRegularExpression("^Sharing will shut down in: [23]:[0-5][0-9]$")))
      << StatusLine(panel).toStdString();
  EXPECT_EQ(MenuOf(panel), kShuttingDown);
  ModalScript::Shot(&panel, "panel-countdown");

  // Cancel Shutdown: sharing goes on.
  panel.action(kCancelShutdown)->trigger();
  panel.Tick();
  EXPECT_FALSE(panel.shutdown_pending());
  EXPECT_EQ(StatusLine(panel), Text(kSharingActive));
  EXPECT_EQ(MenuOf(panel), kSharing);
  EXPECT_TRUE(ControlWord(kControlDirectoryChanged).ok());

  // Stop Sharing Now with nobody logged in asks nothing.
  const BoxAnswerer ended(kSharingShutDown);
  panel.action(kStopSharingNow)->trigger();
  ASSERT_TRUE(TickUntilEnded(panel, 20));
  EXPECT_EQ(StatusLine(panel), Text(kSharingInactive));
  EXPECT_EQ(MenuOf(panel), kNotSharing);
  EXPECT_LE(ended.count(), 1);
}

TEST_F(PanelTest, AShutdownOfAnotherProgramIsCountedDownAndItsEndIsSaid) {
  ServerPanel& panel = Open();
  ShareNow(panel);
  // Another program asks for the shutdown.
  ASSERT_TRUE(ControlWord(kControlShutDown, 1).ok());
  panel.Tick();
  EXPECT_TRUE(panel.shutdown_pending());
  EXPECT_TRUE(StatusLine(panel).contains(
      QRegularExpression("^Sharing will shut down in: [01]:[0-5][0-9]$")))
      << StatusLine(panel).toStdString();
  // The server goes before its time; its pipe with it.
  ASSERT_EQ(::kill(static_cast<pid_t>(panel.running()), SIGKILL), 0);
  ModalScript told;
  told.On(kSharingShutDown, [](QWidget* box) {
    ModalScript::Shot(box, "sharing-shut-down");
    S::Press(box, "ok");
  });
  told.Run([&] { ASSERT_TRUE(TickUntilEnded(panel, 10)); });
  EXPECT_FALSE(panel.shutdown_pending());
  EXPECT_EQ(StatusLine(panel), Text(kSharingInactive));
}

TEST_F(PanelTest, TheSummaryShowsTheServersOwnSettings) {
  ServerPanel& panel = Open();
  ShareNow(panel);
  std::map<uint32_t, QString> shown;
  QStringList account_servers;
  int current = -1;
  ModalScript summary;
  summary.On(kSummaryDialog, [&](QWidget* dialog) {
    for (uint32_t id = kSummaryMaxFiles; id <= kSummarySnbVersion; id += 2) {
      if (id == kSummaryAccountServers || id == 520) continue;
      shown[id] = ItemText(dialog, id);
    }
    auto* list = pm::Item<QListWidget>(dialog, kSummaryAccountServers);
    for (int row = 0; row < list->count(); ++row) account_servers << list->item(row)->text();
    current = list->currentRow();
    ModalScript::Shot(dialog, "server-summary");
    S::Press(dialog, "ok");
  });
  summary.Run([&] { panel.action(kServerSummary)->trigger(); });

  // What `qmesh init --share` set up, as the server reports it.
  EXPECT_EQ(shown[kSummaryServerName], "PANELSRV");
  EXPECT_EQ(shown[kSummaryControlDir], "C:\\QUILLMES.NET");
  EXPECT_EQ(shown[kSummaryVersion], "1.00.41");
  EXPECT_EQ(shown[kSummarySnbVersion], "1.00.41");
  EXPECT_EQ(shown[kSummaryMaxLogins], "250");
  EXPECT_EQ(shown[kSummaryBuffer], "57344");
  EXPECT_EQ(shown[kSummaryAdapters], "0");
  EXPECT_EQ(shown[kSummaryLogins], Text(kEnabled));
  EXPECT_EQ(shown[kSummaryAcls], Text(kEnabled));
  for (uint32_t id : {kSummaryControl, kSummaryAuditing, kSummaryNotification, kSummaryPrinting,
                      kSummaryRps, kSummaryFileAcls, kSummaryGroupAcls, kSummaryServerId}) {
    EXPECT_TRUE(shown[id] == Text(kEnabled) || shown[id] == Text(kDisabled)) << id;
  }
  const QRegularExpressionMatch wait =
      QRegularExpression("^(\\d+) *\\((\\d+) ms\\)$").match(shown[kSummaryLockWait]);
  ASSERT_TRUE(wait.hasMatch()) << shown[kSummaryLockWait].toStdString();
  EXPECT_EQ(wait.captured(1).toULongLong(), wait.captured(2).toULongLong() * 183 / 10000);
  EXPECT_EQ(account_servers, QStringList{Text(kNoAccountServers)});
  EXPECT_EQ(current, 0);

  // The server was started with the control directory as its one argument, as it stands.
  std::ifstream command_line("/proc/" + std::to_string(panel.running()) + "/cmdline");
  std::vector<std::string> arguments;
  for (std::string word; std::getline(command_line, word, '\0');) arguments.push_back(word);
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(arguments[1], "C:\\QUILLMES.NET");
}

TEST_F(PanelTest, AServerThatCannotBeStartedIsSaid) {
  std::filesystem::remove(machine_->Path("bin/SERVER"));
  ServerPanel& panel = Open();
  QStringList texts;
  ModalScript failed;
  failed
      .On(kCannotStartServer,
          [&texts](QWidget* box) {
            for (const QLabel* label : box->findChildren<QLabel*>()) texts << label->text();
            S::Press(box, "ok");
          })
      .On(kNotResponding, S::Ok());
  failed.Run([&] { panel.action(kShareNow)->trigger(); });
  EXPECT_TRUE(texts.contains("Can't start server module (2).")) << texts.join('|').toStdString();
  panel.Tick();
  EXPECT_EQ(panel.running(), 0u);
  EXPECT_EQ(MenuOf(panel), kNotSharing);
}

TEST_F(PanelTest, ASummaryThatFailsIsSaid) {
  ServerPanel& panel = Open();
  ModalScript failed;
  QStringList texts;
  failed.On(kServerError, [&texts](QWidget* box) {
    for (const QLabel* label : box->findChildren<QLabel*>()) texts << label->text();
    S::Press(box, "ok");
  });
  // No server runs: its pipe is not there.
  failed.Run([&] { RunServerSummary(&panel); });
  EXPECT_TRUE(texts.contains("Sharing server module error (2).")) << texts.join('|').toStdString();
}

}  // namespace
}  // namespace qm::server_panel::testing
