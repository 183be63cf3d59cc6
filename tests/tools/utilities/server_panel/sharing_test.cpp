// The server control panel of a server computer with a workstation at work: the panel starts
// the server, counts the workstation's login, takes back one shutdown and completes another.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "platform/os2/machine.h"
#include "platform/pm/strings.h"
#include "tests/support/modal_script.h"
#include "tests/support/pm_app.h"
#include "tests/system/network_rig.h"
#include "tests/tools/utilities/server_panel/panel_rig.h"
#include "tools/common/tool.h"
#include "tools/utilities/server_panel/identity.h"

namespace qm::server_panel::testing {
namespace {

using test::ModalScript;
using S = ModalScript;

QString Text(uint16_t id) { return QString::fromLatin1(*pm::LoadString(id)); }

// Ticks until the users count shows `users`, for a few seconds.
bool ShowsUsers(ServerPanel& panel, const QString& users) {
  for (int tick = 0; tick < 50; ++tick) {
    panel.Tick();
    if (ItemText(&panel, kUsers) == users) return true;
    QApplication::processEvents(QEventLoop::AllEvents, 100);
  }
  return false;
}

TEST(SharingFromThePanel, StartsTheServerCountsAUserCancelsOneShutdownAndCompletesAnother) {
  test::Network network({.workstations = 1});
  ASSERT_EQ(network.failure(), "");
  test::TestMachine& server = network.server();
  // This process is the panel of the server's machine. The server that the machine started is
  // ended first: the panel starts its own, from the machine's program directory.
  os2::SetMachineDirectory(server.directory());
  tools::SetTool(ServerPanelIdentity());
  test::EnsurePmApplication();
  EndServer();
  ASSERT_FALSE(ControlWord(kControlServerProcess).ok());
  std::filesystem::create_directories(server.Path("bin"));
  std::filesystem::create_symlink(test::BinDirectory() + "/SERVER", server.Path("bin/SERVER"));
  SetProgramDir(true);
  struct EndsServer {
    ~EndsServer() { EndServer(); }
  } ends_server;

  ServerPanel panel({});
  ASSERT_TRUE(panel.Open());
  panel.Tick();
  EXPECT_EQ(StatusLine(panel), Text(kSharingInactive));
  ModalScript quiet;
  quiet.Run([&] { panel.action(kShareNow)->trigger(); });
  ASSERT_NE(panel.running(), 0u);
  EXPECT_TRUE(ShowsUsers(panel, "0"));
  EXPECT_EQ(StatusLine(panel), Text(kSharingActive));

  // A workstation logs in and connects a drive.
  const test::Outcome used = network.Use(network.workstation(0), 'X', "\\\\SRV\\DATA");
  ASSERT_EQ(used.exit_code, 0) << used.output;
  EXPECT_TRUE(ShowsUsers(panel, "1"));
  ModalScript::Shot(&panel, "panel-one-user");

  // Stop Sharing, then Cancel Shutdown: the server goes on serving.
  ModalScript stop;
  stop.On(kConfirmShutdown, S::Ok());
  stop.Run([&] { panel.action(kStopSharing)->trigger(); });
  panel.Tick();
  EXPECT_TRUE(panel.shutdown_pending());
  EXPECT_EQ(MenuOf(panel), kShuttingDown);
  panel.action(kCancelShutdown)->trigger();
  panel.Tick();
  EXPECT_FALSE(panel.shutdown_pending());
  EXPECT_EQ(StatusLine(panel), Text(kSharingActive));
  const test::Outcome again = network.Use(network.workstation(0), 'Y', "\\\\SRV\\DATA");
  EXPECT_EQ(again.exit_code, 0) << again.output;
  EXPECT_TRUE(ShowsUsers(panel, "1"));

  // Stop Sharing Now asks first, since a user is logged in: Cancel keeps sharing, OK ends it.
  ModalScript keep;
  keep.On(kConfirmShutdownNow, S::Answer("cancel"));
  keep.Run([&] { panel.action(kStopSharingNow)->trigger(); });
  panel.Tick();
  EXPECT_NE(panel.running(), 0u);
  EXPECT_FALSE(panel.shutdown_pending());
  ModalScript now;
  now.On(kConfirmShutdownNow, [](QWidget* box) {
    ModalScript::Shot(box, "confirm-stop-sharing-now");
    S::Press(box, "ok");
  });
  const BoxAnswerer ended(kSharingShutDown);
  now.Run([&] { panel.action(kStopSharingNow)->trigger(); });
  ASSERT_TRUE(TickUntilEnded(panel, 30));
  EXPECT_EQ(StatusLine(panel), Text(kSharingInactive));
  EXPECT_EQ(MenuOf(panel), kNotSharing);
  EXPECT_FALSE(ControlWord(kControlServerProcess).ok());
  // The server's computer itself stays up.
  EXPECT_GT(server.KernelProcess(), 0);
}

}  // namespace
}  // namespace qm::server_panel::testing
