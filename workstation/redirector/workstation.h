#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "client/api/records.h"
#include "platform/netbios/ncb.h"
#include "workstation/redirector/session/session.h"

// The workstation: the machine name under which this machine is known on every adapter of its
// NetBIOS, and the network messages that it sends and receives.
//
// The workstation reaches NetBIOS through the same link as the sessions to servers, so that
// they call from the name that it added.
//
// Messages travel as datagrams of one message_block each: to the destination machine's name,
// or broadcast when the record is for everybody. While the workstation runs it keeps receives
// for both kinds pending on every adapter, and keeps what arrives until a program takes it. A
// received message names its sender as the datagram does, whatever the block says; its text
// always ends within the record. A record of type 0 without text is a server's sign of life:
// the workstation notes the server instead of keeping a message.
//
// Thread safety: every call may come from any thread at once. Start and Stop exclude every
// other call; sends run side by side.
namespace qm::redirector {

class Workstation {
 public:
  // `link` is the machine's NetBIOS and outlives the workstation; `log` takes lines for the
  // machine's log.
  Workstation(NetbiosLink& link, std::function<void(std::string_view)> log);
  ~Workstation();
  Workstation(const Workstation&) = delete;
  Workstation& operator=(const Workstation&) = delete;

  // Adds `name` on every adapter of the link, which its owner has reset. The start-up values
  // ask for nothing more: the link's sessions and commands are as many as NetBIOS allows.
  // ERROR_ALREADY_ASSIGNED when the workstation runs already,
  // ERROR_BAD_NET_NAME for a name that NetBIOS cannot carry, ERROR_DUP_NAME when another
  // client or computer holds it, ERROR_NOT_READY when the machine's NetBIOS does not run.
  Status Start(std::string_view name, const STARTUP& startup);
  // Gives the name up and forgets the messages not taken. ERROR_NOT_READY when not started.
  Status Stop();
  bool started() const;

  struct Identity {
    std::string name;         // as started, upper case, without padding
    uint8_t name_number = 0;  // on the first adapter
  };
  Result<Identity> MachineName() const;

  // Sends the message on every adapter. ERROR_NOT_READY when not started.
  Status Send(const message_block& message);
  // The oldest message received and not taken yet; ERROR_NO_DATA when there is none.
  Result<message_block> TakeMessage();
  // Waits until a message is there (NO_ERROR), the workstation stops (ERROR_NOT_READY) or
  // `stop` is requested (ERROR_INTERRUPT).
  Status WaitForMessage(const std::stop_token& stop);

  // The servers that announced themselves since the last call, with the adapter they were
  // heard on.
  struct Heard {
    std::string server;
    uint8_t adapter = 0;
  };
  std::vector<Heard> TakeHeard();

  // At most this many messages wait; the oldest gives way to a new one. The same bounds the
  // servers heard and not taken.
  static constexpr size_t kMaxWaiting = 64;

 private:
  struct Receive;
  static void Received(netbios::Ncb* ncb);
  void Keep(const Receive& receive);
  void Submit(Receive& receive);      // with receive_mutex_ held
  void GiveUpNames(size_t adapters);  // with state_mutex_ held exclusively

  NetbiosLink& link_;
  const std::function<void(std::string_view)> log_;

  mutable std::shared_mutex state_mutex_;  // Start and Stop exclusive, all else shared; first
  bool started_ = false;
  std::string name_;
  std::vector<uint8_t> numbers_;  // the name's number on each adapter

  // Guards what follows; taken after state_mutex_. Post routines take it, and renew their
  // receive with it held, which may run a post routine at once on the same thread.
  std::recursive_mutex receive_mutex_;
  std::condition_variable_any arrived_;
  bool receiving_ = false;
  std::vector<std::unique_ptr<Receive>> receives_;
  std::deque<message_block> waiting_;
  std::deque<Heard> heard_;
};

}  // namespace qm::redirector
