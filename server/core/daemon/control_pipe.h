#pragma once

#include <atomic>
#include <cstdint>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/os2/pipes.h"
#include "platform/os2/threads.h"

// The control pipe through which the machine's tools ask the running server for its status and
// settings, change the request threads' priority, start or cancel a shutdown, report a changed
// control directory and look at the handle table. One thread serves one client at a time.
namespace qm::core {

struct ControlReply {
  uint32_t length = 0;
  // The control directory changed: take it over once the client has its answer, which must not
  // wait for a pause.
  bool reload = false;
};

// Executes one request and writes its reply into `reply` (kControlReplyMax bytes). Every
// request is answered: an unknown or short one, also an empty one, with kControlFailed.
ControlReply ProcessControlRequest(Bytes request, MutableBytes reply);

// The thread that serves the pipe. Start and Stop are called by one thread, the timer loop's.
class ControlPipe {
 public:
  ControlPipe() = default;
  ControlPipe(const ControlPipe&) = delete;
  ControlPipe& operator=(const ControlPipe&) = delete;
  ~ControlPipe() { Stop(); }

  // Creates the pipe, then the thread; the pipe answers from the return on.
  Status Start();
  // Ends the thread, dropping a client that is being served, and closes the pipe.
  void Stop();

 private:
  void Serve();
  Status ServeClient(MutableBytes request, MutableBytes reply);
  Status ReadRequest(MutableBytes request, uint32_t* count);

  os2::HPIPE pipe_ = 0;
  bool started_ = false;
  os2::TID thread_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ended_{false};
};

}  // namespace qm::core
