#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

namespace qm::os2 {
class DriverHost;
}

// The machine's side of NetBIOS, which qmeshd runs: it owns the name, datagram and session
// service sockets of every adapter (or, on an adapter on frames, its binding to OV-NDIS and the
// link that carries its sessions), defends the machine's names on the network, answers name
// queries and node status requests, and hands each accepted session to the client whose LISTEN
// matches. Clients reach it on run/netbios.sock.
namespace qm::netbios {

class Daemon {
 public:
  using Logger = std::function<void(std::string_view)>;

  // Binds the sockets and starts the service's thread. It also registers the computer name, and
  // returns once that is done, so that the machine answers calls to it from then on. An adapter
  // on frames registers with the Protocol Manager of `host` (qmeshd's), which binds it when the
  // machine is up; its names are registered then.
  static Result<std::unique_ptr<Daemon>> Start(const std::string& machine_directory, Logger log,
                                               os2::DriverHost* host = nullptr);
  // Stops the thread and closes every socket; clients see their connections end.
  ~Daemon();

  class Loop;

 private:
  explicit Daemon(std::unique_ptr<Loop> loop);
  std::unique_ptr<Loop> loop_;
};

}  // namespace qm::netbios
