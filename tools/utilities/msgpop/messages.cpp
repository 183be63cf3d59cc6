#include "tools/utilities/msgpop/messages.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/text.h"
#include "client/api/nos.h"

namespace qm::msgpop {

Result<os2::OwnedMutexSem> HoldRunningSemaphore() {
  os2::HMTX mutex = 0;
  if (Status status = os2::DosCreateMutexSem(kRunningSemaphore, &mutex, 0, false)) return status;
  return os2::OwnedMutexSem(mutex);
}

std::optional<ShownMessage> ToShow(const message_block& message) {
  if (message.MB_type == kMessageDirect) return std::nullopt;
  const std::string_view text = TrimRight(message.text());
  if (text.empty()) return std::nullopt;
  std::string_view sender = TrimRight(message.MB_from_machine.view());
  if (sender.empty()) sender = TrimRight(message.MB_from_server.view());
  return ShownMessage{std::string(sender), std::string(text)};
}

// The thread and the object share this; the thread may outlive the object.
struct MessageWaiter::Shared {
  Deliver deliver;
  uint32_t retry_ms = 0;
  // Held around each delivery and around the end of the object, so that no delivery runs
  // once the destructor has returned.
  std::mutex mutex;
  bool stopped = false;
};

MessageWaiter::MessageWaiter(Deliver deliver, uint32_t retry_ms)
    : shared_(std::make_shared<Shared>()) {
  shared_->deliver = std::move(deliver);
  shared_->retry_ms = retry_ms;
  std::thread([shared = shared_] { Run(shared); }).detach();
}

MessageWaiter::~MessageWaiter() {
  const std::lock_guard lock(shared_->mutex);
  shared_->stopped = true;
}

void MessageWaiter::Run(const std::shared_ptr<Shared>& shared) {
  for (;;) {
    message_block message;
    if (NOSWaitForMessage() != NO_ERROR || NOSGetMsg(&message) != NO_ERROR) {
      // The workstation is not started, or has stopped: look again later.
      std::this_thread::sleep_for(std::chrono::milliseconds(shared->retry_ms));
      const std::lock_guard lock(shared->mutex);
      if (shared->stopped) return;
      continue;
    }
    std::optional<ShownMessage> shown = ToShow(message);
    const std::lock_guard lock(shared->mutex);
    if (shared->stopped) return;
    if (shown) shared->deliver(*shown);
  }
}

}  // namespace qm::msgpop
