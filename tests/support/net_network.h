#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "dos/net/system/dos.h"
#include "platform/dos/session.h"
#include "tests/support/net_rig.h"
#include "tests/system/network_rig.h"

// The network of NET's system tests: a real SERVER (SRV, sharing DATA and @LASER, the account
// ADMIN) and workstations, the first of which gives its DOS sessions the network. The test
// program becomes a program of that workstation, so that every DOS session it makes (a NetRig's
// too) loads the workstation's drivers. The network is made once, before the program's first
// test, and goes after its last; a network that does not come up fails the program.
namespace qm::test {

class NetNetwork : public ::testing::Environment {
 public:
  // Registers the program's network (at namespace scope, in one of its sources):
  //   const test::NetNetwork* const kNetwork = test::NetNetwork::Register({.workstations = 2});
  // A second call gives the network of the first.
  static NetNetwork* Register(const Network::Options& options);

  // The network, once it is up.
  static Network& network();

  void SetUp() override;
  void TearDown() override;

 private:
  explicit NetNetwork(const Network::Options& options) : options_(options) {}

  Network::Options options_;
  std::unique_ptr<Network> network_;
};

// A test on the network: in each test, NET on the first workstation (or a bare DOS session of
// it), logged in to \\SRV as ADMIN when asked. Each test leaves the workstation logged into
// nothing and without a default login, as the next one expects it.
class NetNetworkTest : public ::testing::Test {
 public:
  struct Options {
    // The whole program in a NetRig; else only a DOS session with the machine's drivers.
    bool net = true;
    bool logged_in = false;
  };

 protected:
  NetNetworkTest() = default;
  explicit NetNetworkTest(const Options& options) : options_(options) {}

  void SetUp() override;
  void TearDown() override;

  static Network& network() { return NetNetwork::network(); }
  static const std::string& password() { return network().password(); }
  // Whether the test has its session (SetUp got so far).
  bool has_dos() const { return dos_ != nullptr; }
  net::Dos& dos() { return *dos_; }
  dos::Session& session() { return rig_ ? rig_->session() : *session_; }

  std::unique_ptr<NetRig> rig_;

 private:
  Options options_;
  std::unique_ptr<dos::Session> session_;
  std::unique_ptr<net::Dos> own_dos_;
  net::Dos* dos_ = nullptr;
};

// Logs the session in to \\SRV as ADMIN with the network's password.
net::DosError LogInAsAdmin(net::Dos& dos);
// Logs out of \\SRV. The workstation daemon takes a logout only while it waits for a request
// (90 otherwise): on a loaded machine it may still be busy with the last one.
net::DosError LogOut(net::Dos& dos);
// Waits until the workstation daemon answers a request that changes nothing (the first entry
// of the redirection list): the daemon of a machine just started may not wait for one yet.
// False when it never did.
bool WaitForDaemon(net::Dos& dos);

}  // namespace qm::test
