#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/status.h"
#include "platform/netbios/ncb.h"

// The NetBIOS engine as one client sees it. Each client (the redirector, a link driver's ring-3
// side, a program) opens its own context: its names, sessions and pending commands are its
// own, and a RESET in one leaves the others alone. Session data goes between the calling thread
// and the session's socket; the machine's name service (run/netbios.sock) only registers names,
// finds them, and hands over the sessions that callers open.
//
// Thread safety: any thread may submit commands at once. A post routine may submit commands,
// but must not close the context that runs it.
namespace qm::netbios {

struct PeerAddress {
  uint32_t address = 0;  // IPv4, host order; 0 for a peer on frames
  uint16_t port = 0;
  std::array<uint8_t, 6> station{};  // the station address of a peer on frames
};
// The address as LAN_PEERS writes it: dotted IPv4, or a station address as 12 hexadecimal
// digits (upper case).
std::string AddressText(const PeerAddress& peer);

// What an adapter allows a context that has not reset it, or that reset it asking for 0.
struct Limits {
  uint8_t sessions = 16;
  uint16_t commands = 16;  // pending at once
  uint8_t names = 16;
};

class Context {
 public:
  // Connects to the NetBIOS of the machine in `machine_directory`. ERROR_NOT_READY when the
  // machine's name service does not run.
  static Result<std::unique_ptr<Context>> Open(const std::string& machine_directory,
                                               Limits defaults = {});
  // Resets every adapter: pending commands end and the context's names and sessions go.
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Submits a command and returns its immediate return code. A wait command has completed on
  // return; a no-wait command (command | kNoWait) returns kGood once accepted and completes
  // later, setting cmd_cplt and calling its post routine.
  uint8_t Submit(Ncb* ncb);

  // The address of the other end of a session.
  Result<PeerAddress> PeerOf(uint8_t lana, uint8_t lsn);
  // The number of adapters of the machine.
  uint8_t adapters() const;

  class State;

 private:
  explicit Context(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qm::netbios
