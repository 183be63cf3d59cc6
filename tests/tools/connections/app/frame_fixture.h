#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QString>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tests/support/pm_app.h"
#include "tools/common/tool.h"
#include "tools/connections/app/connections.h"
#include "tools/connections/app/identity.h"
#include "tools/connections/app/main_window.h"

namespace qm::connections::testing {

// A machine of the test's own (for its profile, without a running workstation), the window
// system, and the tool's frame when a test opens it.
class FrameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const std::string machine = [] {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "pmconn-machine-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) return std::string();
      os2::SetMachineDirectory(pattern);
      std::atexit([] { std::filesystem::remove_all(os2::MachineDirectory()); });
      return pattern;
    }();
    ASSERT_FALSE(machine.empty());
    tools::SetTool(ConnectionsIdentity());
    test::EnsurePmApplication();
  }
  void SetUp() override {
    // Each test starts as a first start: nothing remembered.
    (void)os2::PrfDeleteProfile(os2::kUserProfile, kProfileApp);
  }
  void TearDown() override { frame_.reset(); }

  MainWindow& Open(Switches switches = {}) {
    frame_.reset();
    frame_ = std::make_unique<MainWindow>(state_, switches);
    frame_->CreateNotebook();
    return *frame_;
  }
  MainWindow& frame() { return *frame_; }
  Connections& state() { return state_; }
  void Close() { frame_.reset(); }

  static QString Text(uint16_t id) { return pm::FromPm(pm::LoadString(id).value_or("")); }

 private:
  Connections state_;
  std::unique_ptr<MainWindow> frame_;
};

}  // namespace qm::connections::testing
