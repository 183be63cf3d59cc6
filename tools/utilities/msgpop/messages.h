#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/status.h"
#include "client/api/records.h"
#include "platform/os2/semaphores.h"

// What the message pop-up program does without windows: it holds its semaphore while it runs,
// and waits for the workstation's messages in a thread of its own.
namespace qm::msgpop {

// The semaphore that says that the program runs; other programs open it to know.
constexpr const char* kRunningSemaphore = "\\SEM32\\MSGPOP";

// Takes the semaphore. ERROR_DUPLICATE_NAME when another copy holds it; a copy that was killed
// leaves it to the next.
Result<os2::OwnedMutexSem> HoldRunningSemaphore();

// A message as it is shown: who sent it and its text.
struct ShownMessage {
  std::string sender;  // the sending machine, else the sending server
  std::string text;
};
// What of a received message is shown: nothing for a direct message of the notify module
// (type 2, whose user is told otherwise) or one without text. Fields are read within their
// widths.
std::optional<ShownMessage> ToShow(const message_block& message);

// A thread that waits for messages (NOSWaitForMessage) and takes each (NOSGetMsg), handing
// those to be shown to `deliver` on that thread. While the workstation is not started it looks
// again every `retry_ms`. The thread ends with the process: a wait in the redirector cannot be
// broken off from here, so the object lets it go rather than joining it.
class MessageWaiter {
 public:
  using Deliver = std::function<void(const ShownMessage&)>;
  explicit MessageWaiter(Deliver deliver, uint32_t retry_ms = 2000);
  ~MessageWaiter();
  MessageWaiter(const MessageWaiter&) = delete;
  MessageWaiter& operator=(const MessageWaiter&) = delete;

 private:
  struct Shared;
  static void Run(const std::shared_ptr<Shared>& shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace qm::msgpop
