// The audit viewer driven through its window against a running server: a login from a
// workstation is a line of the trail that the viewer shows, on the server's own control
// directory and from the workstation through the network.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "platform/os2/machine.h"
#include "platform/pm/ids.h"
#include "tests/support/modal_script.h"
#include "tests/support/pm_app.h"
#include "tests/system/network_rig.h"
#include "tools/common/tool.h"
#include "tools/utilities/audit/viewer.h"

namespace qm::test {
namespace {

// The server audits logins only.
const std::vector<std::string> kAuditLogins = {"audit", "4000", "0", "0", "", "", ""};
// ADMIN's login from WS1, with the account's privileges.
const std::regex kLogin(R"(I \d\d\.\d\d\.\d\d \d\d:\d\d:\d\d ADMIN +WS1 + AQMUSOD)");

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A network whose WS1 has logged ADMIN in to SRV, with the server's trail holding that login.
class AuditedLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FuseUnavailable(), "");
    network_ = std::make_unique<Network>(Network::Options{.server_setup = {kAuditLogins}});
    ASSERT_EQ(network_->failure(), "");
    ASSERT_FALSE(network_->Mount(network_->workstation(0), 'X').empty());
    const std::string trail = network_->server().Path("c/QUILLMES.NET/SYSTEM.NET/LOGS");
    for (int i = 0; i < 100 && !std::regex_search(ReadFile(trail), kLogin); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(std::regex_search(ReadFile(trail), kLogin)) << ReadFile(trail);
  }

  // This process as the audit viewer of the machine, started on `control_dir`.
  std::unique_ptr<audit::AuditViewer> StartViewer(TestMachine& machine,
                                                  const std::string& control_dir) {
    os2::SetMachineDirectory(machine.directory());
    tools::SetTool(audit::AuditViewerIdentity());
    EnsurePmApplication();
    auto viewer = std::make_unique<audit::AuditViewer>(control_dir);
    viewer->show();
    QApplication::processEvents();
    return viewer;
  }

  std::unique_ptr<Network> network_;
};

TEST_F(AuditedLogin, TheViewerShowsItOnTheServersControlDirectory) {
  auto viewer = StartViewer(network_->server(), "C:\\QUILLMES.NET");
  ASSERT_TRUE(viewer->created());
  EXPECT_EQ(viewer->windowTitle(), "Quillmesh Audit Viewer - C:\\QUILLMES.NET");
  EXPECT_TRUE(std::regex_search(viewer->pane()->toPlainText().toStdString(), kLogin))
      << viewer->pane()->toPlainText().toStdString();
  ModalScript::Shot(viewer.get(), "audit-viewer-server");
}

TEST_F(AuditedLogin, TheViewerShowsItFromTheWorkstationThroughTheNetwork) {
  // A bare server path is the server's own control directory, through the login of WS1.
  auto viewer = StartViewer(network_->workstation(0), "\\\\SRV");
  ASSERT_TRUE(viewer->created());
  EXPECT_EQ(viewer->control_dir(), "\\\\SRV\\LAN-CTRL.DIR");
  EXPECT_EQ(viewer->windowTitle(), "Quillmesh Audit Viewer - \\\\SRV");
  const std::string shown = viewer->pane()->toPlainText().toStdString();
  EXPECT_TRUE(std::regex_search(shown, kLogin)) << shown;
  ModalScript::Shot(viewer.get(), "audit-viewer-remote");

  // Clearing it from here removes the server's file.
  ModalScript().On(8018, ModalScript::Ok()).Run([&] { viewer->action(1014)->trigger(); });
  EXPECT_FALSE(std::filesystem::exists(network_->server().Path("c/QUILLMES.NET/SYSTEM.NET/LOGS")));
  EXPECT_TRUE(viewer->pane()->toPlainText().isEmpty());
}

}  // namespace
}  // namespace qm::test
