#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>

#include "platform/os2/machine.h"
#include "tests/support/modal_script.h"
#include "tests/support/pm_app.h"
#include "tests/system/network_rig.h"
#include "tools/common/tool.h"
#include "tools/connections/app/connections.h"
#include "tools/connections/app/identity.h"

// The connections tool's pages as a program of the workstation WS1 of a network with the server
// SRV (sharing DATA and @LASER, account ADMIN) and a second workstation WS2, started once for the
// tests of a program.
namespace qm::connections::testing {

using ModalScript = test::ModalScript;

class OnAWorkstation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { network_ = new test::Network({.workstations = 2}); }
  static void TearDownTestSuite() {
    delete network_;
    network_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(network_->failure(), "");
    os2::SetMachineDirectory(workstation().directory());
    tools::SetTool(ConnectionsIdentity());
    test::EnsurePmApplication();
    state_ = std::make_unique<Connections>();
  }
  void TearDown() override {
    state_.reset();
    QApplication::processEvents();
  }

  test::Network& network() { return *network_; }
  test::TestMachine& workstation() { return network_->workstation(0); }
  test::TestMachine& other_workstation() { return network_->workstation(1); }
  Connections& state() { return *state_; }

 private:
  static inline test::Network* network_ = nullptr;
  std::unique_ptr<Connections> state_;
};

}  // namespace qm::connections::testing
