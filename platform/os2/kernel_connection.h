#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/host/fd.h"
#include "platform/os2/kernel_wire.h"

// The process's connection to qmeshd, which the device, file-system and remote file calls share.
// Not for use outside this layer.
namespace qm::os2::kernel {

// What a call sends.
struct Request {
  wire::Operation operation = wire::Operation::kPing;
  std::string_view name;
  uint32_t instance = 0;
  uint32_t function = 0;
  uint32_t category = 0;
  Bytes parameters;
  uint32_t parameter_capacity = 0;
  Bytes data;
  uint32_t data_capacity = 0;
};

// What comes back.
struct Reply {
  Status status = NO_ERROR;
  uint32_t value = 0;
  std::string name;
  ByteVector parameters;
  ByteVector data;
};

// Calls from any number of threads share one connection: each sends its request under the
// write lock, and whichever waiting caller finds no one reading reads replies for all until its
// own has come.
class Connection {
 public:
  explicit Connection(host::Fd socket);

  pid_t process() const { return process_; }
  bool broken() const {
    const std::lock_guard lock(mutex_);
    return broken_;
  }

  Result<Reply> Call(const Request& request);
  // Sends a request whose answer nobody waits for (it is dropped when it comes), and only while
  // calls wait for theirs: for the thread that takes signals, which must neither wait for an
  // answer nor start a thread while the process may be ending.
  void PostWhileCallsWait(const Request& request);

  // The machine's device names, asked once.
  const std::vector<std::string>& DeviceNames();

 private:
  struct Waiter {
    bool done = false;
    Result<Reply> reply = ERROR_NOT_READY;
  };

  Status Send(uint32_t tag, const Request& request);
  // Reads one reply and hands it to its waiter. Called without mutex_.
  Status ReadOne();
  // Ends every waiting call; mutex_ held.
  void Break();

  host::Fd socket_;
  const pid_t process_;
  std::mutex write_mutex_;  // taken alone
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<uint32_t, Waiter*> waiters_;
  uint32_t next_tag_ = 1;
  bool reading_ = false;
  bool broken_ = false;
  std::once_flag devices_once_;
  std::vector<std::string> devices_;
};

// The one connection of this process, made on first use (and again after qmeshd restarted, or
// in a child of fork()). ERROR_NOT_READY while no qmeshd serves the machine.
Result<std::shared_ptr<Connection>> TheConnection();

// The connection of this process when it has one that works; never makes one.
std::shared_ptr<Connection> ExistingConnection();

// A call on the process's connection.
Result<Reply> Call(const Request& request);

}  // namespace qm::os2::kernel
