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
#include "tests/tools/netadmin/app/modal_script.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/app/main_window.h"

namespace qm::netadmin::testing {

// A machine of the test's own (for its profile) with a fresh drive C:, the window system, and
// the network manager's frame when a test opens it.
class WindowTest : public TempDrive {
 protected:
  static void SetUpTestSuite() {
    static const std::string machine = [] {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "netadmin-machine-XXXXXX").string();
      if (mkdtemp(pattern.data()) == nullptr) return std::string();
      os2::SetMachineDirectory(pattern);
      std::atexit([] { std::filesystem::remove_all(os2::MachineDirectory()); });
      return pattern;
    }();
    ASSERT_FALSE(machine.empty());
    test::EnsurePmApplication();
  }
  void SetUp() override {
    TempDrive::SetUp();
    // Each test starts as a first start: nothing remembered.
    (void)os2::PrfDeleteProfile(os2::kUserProfile, "PMADMIN");
  }
  void TearDown() override {
    window_.reset();
    TempDrive::TearDown();
  }

  MainWindow& Open(const std::string& control_dir = {}) {
    window_.reset();
    window_ = std::make_unique<MainWindow>(admin_, control_dir);
    window_->show();
    return *window_;
  }
  MainWindow& window() { return *window_; }
  Admin& admin() { return admin_; }

  static QString Text(uint16_t id) { return pm::FromPm(pm::LoadString(id).value_or("")); }
  QString Title(std::string_view path) const { return Text(7000) + pm::FromPm(path); }

 private:
  Admin admin_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace qm::netadmin::testing
