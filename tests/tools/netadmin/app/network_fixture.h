/*
 * Runs one test network for a whole suite and gives each test a network manager frame on one of
 * its machines. A suite calls StartNetwork from its own SetUpTestSuite, and what its tests change
 * on the network stays for the later ones. The Admin and the frame are new for each test.
 */
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>

#include "platform/os2/machine.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tests/support/pm_app.h"
#include "tests/system/network_rig.h"
#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/app/main_window.h"

namespace qm::netadmin::testing {

// A server SRV and a workstation WS1 on loopback; the test process belongs to one of them, as
// a network manager started there does.
class NetworkWindowTest : public ::testing::Test {
 protected:
  enum class Side { kServer, kWorkstation };

  static void StartNetwork(Side side) {
    network_ = new test::Network({.workstations = 1});
    // Nothing is reported here; SetUp fails each test with the reason instead.
    if (!network_->failure().empty()) return;
    test::TestMachine& machine =
        side == Side::kServer ? network_->server() : network_->workstation(0);
    os2::SetMachineDirectory(machine.directory());
    test::EnsurePmApplication();
  }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(network_->failure(), ""); }
  void TearDown() override { window_.reset(); }

  test::Network& network() { return *network_; }
  MainWindow& Open(const std::string& control_dir = {}) {
    // The old frame must end before the next is built, since both work on the same admin_.
    window_.reset();
    window_ = std::make_unique<MainWindow>(admin_, control_dir);
    window_->show();
    return *window_;
  }
  MainWindow& window() { return *window_; }
  Admin& admin() { return admin_; }
  static QString Text(uint16_t id) { return pm::FromPm(pm::LoadString(id).value_or("")); }

 private:
  static test::Network* network_;
  // Declared before window_, so it outlives the frame that uses it.
  Admin admin_;
  std::unique_ptr<MainWindow> window_;
};

inline test::Network* NetworkWindowTest::network_ = nullptr;

}  // namespace qm::netadmin::testing
