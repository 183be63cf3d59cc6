#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "dos/net/connections/redirections.h"
#include "dos/net/system/dos.h"
#include "platform/dos/session.h"
#include "platform/os2/machine.h"
#include "tests/system/network_rig.h"

// The one network of the system tests: a process is the program of one machine, whose drivers
// its first DOS session loads, so every test of the program works on the same workstation.
namespace qm::net {

class SystemNetwork : public ::testing::Environment {
 public:
  void SetUp() override {
    network_ = std::make_unique<test::Network>(test::Network::Options{.read_only_share = true});
    ASSERT_EQ(network_->failure(), "");
    test::TestMachine& workstation = network_->workstation(0);
    ASSERT_EQ(workstation.Down().exit_code, 0);
    workstation.AddConfigLines("DEVICE=VDMRDIR.SYS\nRUN=QMDAEMON\n");
    const test::Outcome up = workstation.Up();
    ASSERT_EQ(up.exit_code, 0) << up.output << workstation.Log();
    os2::SetMachineDirectory(workstation.directory());
    // The workstation's daemon answers the redirection list once it has started.
    Result<std::unique_ptr<dos::Session>> session = dos::Session::Create();
    ASSERT_TRUE(session.ok()) << "a session with the machine's drivers: " << session.status();
    Dos dos(**session);
    DosError listed = 0;
    for (int i = 0; i < 100; ++i) {
      listed = ReadRedirection(dos, 0, false).error;
      if (listed == kNoMoreRedirections) break;
      ::usleep(100'000);
    }
    ASSERT_EQ(listed, kNoMoreRedirections) << workstation.Log();
  }
  void TearDown() override { network_.reset(); }

  // Nothing when the network could not be made.
  static test::Network* network() { return network_.get(); }

 private:
  static inline std::unique_ptr<test::Network> network_;
};

// Logs the session in to SRV as ADMIN.
inline DosError LogIn(Dos& dos, const std::string& password) {
  const FarPointer at = dos.scratch().at;
  if (!dos.PutString(at, "\\\\SRV\\ADMIN") || !dos.PutString(at + 12, password)) return 8;
  Registers login;
  login.ax = 0x5F81;
  login.bx = 0xFF;
  login.es = at.segment;
  login.di = at.offset;
  return dos.Call21(login);
}

}  // namespace qm::net
