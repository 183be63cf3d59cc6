#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/status.h"
#include "platform/os2/processor.h"
#include "platform/os2/threads.h"

// The idle count of the load meter, taken from the host's own count of idle processor time: a
// thread samples it once a second and sleeps in between, so measuring costs nothing.
//
// Thread safety: Take may be called from any thread while the meter runs.
namespace qm::core {

class IdleMeter {
 public:
  IdleMeter() = default;
  IdleMeter(const IdleMeter&) = delete;
  IdleMeter& operator=(const IdleMeter&) = delete;
  ~IdleMeter() { Stop(); }

  Status Start();
  void Stop();

  // The processors' idle time since the previous call, scaled to one tick of the timer loop:
  // kTickMs when nothing ran, 0 when they were busy all the time.
  uint32_t Take();

 private:
  void Sample();  // under mutex_

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // guarded by mutex_
  bool sampled_ = false;
  os2::ProcessorTimes last_{};
  uint64_t idle_ms_ = 0;     // since the last Take
  uint64_t total_ms_ = 0;    // since the last Take
  uint32_t last_count_ = 0;  // for a tick too short for the host to tell
  os2::TID thread_ = 0;
};

}  // namespace qm::core
