#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "client/api/records.h"
#include "platform/netbios/engine.h"

// The workstation: the machine name under which this machine is known on every adapter of its
// NetBIOS, and the network messages that it sends and receives.
//
// Messages travel as datagrams of one message_block each: to the destination machine's name,
// or broadcast when the record is for everybody. While the workstation runs it keeps receives
// for both kinds pending on every adapter, and keeps what arrives until a program takes it.
//
// Thread safety: every call may come from any thread at once. Start and Stop exclude every
// other call; sends run side by side.
namespace qm::redirector {

class Workstation {
 public:
  // `machine_directory` is the machine whose NetBIOS the workstation uses; `log` takes lines
  // for the machine's log.
  Workstation(std::string machine_directory, std::function<void(std::string_view)> log);
  ~Workstation();
  Workstation(const Workstation&) = delete;
  Workstation& operator=(const Workstation&) = delete;

  // Adds `name` on every adapter. ERROR_ALREADY_ASSIGNED when the workstation runs already,
  // ERROR_BAD_NET_NAME for a name that NetBIOS cannot carry, ERROR_DUP_NAME when another
  // client or computer holds it, ERROR_NOT_READY when the machine's NetBIOS does not run.
  Status Start(std::string_view name, const STARTUP& startup);
  // Gives the name up and forgets the messages not taken. ERROR_NOT_READY when not started.
  Status Stop();

  struct Identity {
    std::string name;         // as started, upper case, without padding
    uint8_t name_number = 0;  // on the first adapter
  };
  Result<Identity> MachineName() const;

  // Sends the message on every adapter. ERROR_NOT_READY when not started.
  Status Send(const message_block& message);
  // The oldest message received and not taken yet; ERROR_NO_DATA when there is none.
  Result<message_block> TakeMessage();

  // At most this many messages wait; the oldest gives way to a new one.
  static constexpr size_t kMaxWaiting = 64;

 private:
  struct Receive;
  static void Received(netbios::Ncb* ncb);
  void Keep(const Receive& receive);
  void Submit(Receive& receive);  // with receive_mutex_ held

  const std::string machine_directory_;
  const std::function<void(std::string_view)> log_;

  mutable std::shared_mutex state_mutex_;  // Start and Stop exclusive, all else shared
  std::unique_ptr<netbios::Context> context_;
  std::string name_;
  std::vector<uint8_t> numbers_;  // the name's number on each adapter

  // Guards what follows. Post routines take it, and renew their receive with it held, which
  // may run a post routine at once on the same thread.
  std::recursive_mutex receive_mutex_;
  bool receiving_ = false;
  std::vector<std::unique_ptr<Receive>> receives_;
  std::deque<message_block> waiting_;
};

}  // namespace qm::redirector
