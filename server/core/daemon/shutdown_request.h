#pragma once

#include <cstdint>
#include <optional>

#include "base/status.h"
#include "platform/os2/semaphores.h"

// How a shutdown request reaches the running server from any process of the machine. The
// timer loop publishes a named event semaphore, which it waits on, and a small named segment
// that holds the request; another process (SERVER /REMOVE) leaves its request in the segment
// and posts the semaphore. Both are machine objects that go with the process that made them,
// so a killed server leaves nothing that stands in the next one's way.
namespace qm::core {

constexpr const char* kTimerEventName = "\\SEM32\\QMSERVER\\TIMER";
constexpr const char* kShutdownSegmentName = "\\SHAREMEM\\QMSERVER\\SHUTDOWN";

// The record in the segment.
struct ShutdownSegment;

struct ShutdownRequest {
  uint32_t minutes = 0;
  bool announced = false;
};

// The loop's side: made when the loop starts, closed when it ends. Not copyable; one thread
// uses it, apart from the semaphore, which any thread may post.
class ShutdownMailbox {
 public:
  ShutdownMailbox() = default;
  ShutdownMailbox(const ShutdownMailbox&) = delete;
  ShutdownMailbox& operator=(const ShutdownMailbox&) = delete;
  ~ShutdownMailbox();

  // Makes the segment and the semaphore (reset). A process that has either open is waited for
  // a little: a client that is about to let go of them.
  Status Open();
  os2::HEV event() const { return event_.get(); }
  // The request that another process left since the last call, if any.
  std::optional<ShutdownRequest> Take();

 private:
  ShutdownSegment* segment_ = nullptr;
  os2::OwnedEventSem event_;
};

// The other process's side: leaves the request (a later one replaces the minutes; an announced
// one stays announced until taken) and wakes the loop. ERROR_SEM_NOT_FOUND when no loop runs on
// the machine.
Status SendShutdownRequest(const ShutdownRequest& request);

}  // namespace qm::core
