/*
 * Brings up one network for the test program and gives each test a DOS session on its first
 * workstation. Register leaves the environment in a file-wide pointer, and network() goes through
 * it, so it works only after Register and the environment's SetUp. A test's own SetUp makes the
 * session, waits for the daemon and only then logs in.
 */
#include "tests/support/net_network.h"

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "dos/net/servers/calls.h"
#include "platform/os2/machine.h"

namespace qm::test {
namespace {

constexpr std::string_view kServer = "\\\\SRV";
constexpr net::DosError kDaemonBusy = 90;
constexpr int kDaemonTries = 100;
constexpr auto kDaemonPause = std::chrono::milliseconds(50);

NetNetwork* registered = nullptr;

}  // namespace

NetNetwork* NetNetwork::Register(const Network::Options& options) {
  if (registered == nullptr) {
    registered = new NetNetwork(options);
    ::testing::AddGlobalTestEnvironment(registered);  // gtest owns it
  }
  return registered;
}

Network& NetNetwork::network() { return *registered->network_; }

void NetNetwork::SetUp() {
  network_ = std::make_unique<Network>(options_);
  ASSERT_EQ(network_->failure(), "") << "the network did not start";
  // The workstation's DOS sessions reach the network as init made it.
  TestMachine& workstation = network_->workstation(0);
  // Programs that the test starts on the workstation, and the test's own DOS sessions.
  ::setenv("QMESH_MACHINE", workstation.directory().c_str(), 1);
  // Set before the session below is created, since the session takes its drivers from this
  // machine.
  os2::SetMachineDirectory(workstation.directory());
  // This session only probes the daemon and goes at the end of SetUp; tests make their own.
  Result<std::unique_ptr<dos::Session>> session = dos::Session::Create();
  ASSERT_TRUE(session.ok()) << "a session with the machine's drivers: " << session.status();
  net::Dos dos(**session);
  ASSERT_TRUE(WaitForDaemon(dos)) << "the workstation daemon does not answer\n"
                                  << workstation.Log();
}

void NetNetwork::TearDown() { network_.reset(); }

void NetNetworkTest::SetUp() {
  if (options_.net) {
    rig_ = std::make_unique<NetRig>(NetRig::Options{.machine_drivers = true});
    ASSERT_TRUE(rig_->ok()) << rig_->error();
    dos_ = &rig_->net().dos;
  } else {
    Result<std::unique_ptr<dos::Session>> made = dos::Session::Create();
    ASSERT_TRUE(made.ok()) << "a session with the machine's drivers: " << made.status();
    session_ = std::move(*made);
    own_dos_ = std::make_unique<net::Dos>(*session_);
    // Does not own: it points into rig_ or at own_dos_, which in turn refers to *session_.
    dos_ = own_dos_.get();
  }
  ASSERT_TRUE(WaitForDaemon(*dos_));
  if (options_.logged_in) {
    ASSERT_EQ(LogInAsAdmin(*dos_), net::kNoDosError);
  }
}

void NetNetworkTest::TearDown() {
  // Null when SetUp failed before it had a session; gtest calls TearDown even then.
  if (dos_ == nullptr) return;
  static_cast<void>(LogOut(*dos_));
  static_cast<void>(net::SetDefaultLogin(*dos_, "", ""));
}

net::DosError LogInAsAdmin(net::Dos& dos) {
  return net::Login(dos, "\\\\SRV\\ADMIN", NetNetwork::network().password(), 0xFF);
}

// Only 90 is tried again, up to 100 times with 50 ms between, so about 5 seconds; another error is
// returned at once.
net::DosError LogOut(net::Dos& dos) {
  net::DosError error = net::kNoDosError;
  for (int i = 0; i < kDaemonTries; ++i) {
    error = net::Logout(dos, kServer);
    if (error != kDaemonBusy) break;
    std::this_thread::sleep_for(kDaemonPause);
  }
  return error;
}

// An error other than 90 counts as an answer too. The limit is 200 tries of 50 ms, about 10
// seconds.
bool WaitForDaemon(net::Dos& dos) {
  for (int i = 0; i < 2 * kDaemonTries; ++i) {
    // Filled afresh for each try, because the call hands its results back in the registers.
    net::Registers r;
    r.ax = 0x5F02;
    r.bx = 0;
    const net::FarPointer local = dos.scratch().at;
    const net::FarPointer network_name = dos.scratch() + 16;
    r.ds = local.segment;
    r.si = local.offset;
    r.es = network_name.segment;
    r.di = network_name.offset;
    if (dos.Call21(r) != kDaemonBusy) return true;
    std::this_thread::sleep_for(kDaemonPause);
  }
  return false;
}

}  // namespace qm::test
