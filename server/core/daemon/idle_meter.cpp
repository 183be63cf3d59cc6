/*
 * Sums the host's idle and total processor time and turns their ratio into a share of kTickMs. A
 * thread adds a sample about every second; Take adds a last one, computes the share and clears the
 * sums, all under mutex_. Stop wakes the thread and waits for it.
 */
#include "server/core/daemon/idle_meter.h"

#include <algorithm>
#include <chrono>

#include "server/core/daemon/timer_loop.h"

namespace qm::core {
namespace {

constexpr auto kSampleEvery = std::chrono::seconds(1);

}  // namespace

Status IdleMeter::Start() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = false;
    Sample();
    idle_ms_ = total_ms_ = 0;
  }
  Result<os2::TID> started = os2::StartThread([this] {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, kSampleEvery, [this] { return stopping_; })) Sample();
  });
  if (!started.ok()) return started.status();
  thread_ = *started;
  return NO_ERROR;
}

void IdleMeter::Stop() {
  if (thread_ == 0) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  os2::TID thread = thread_;
  Ignore(os2::DosWaitThread(&thread, os2::kWaitForIt));
  thread_ = 0;
}

void IdleMeter::Sample() {
  os2::ProcessorTimes now{};
  if (os2::QueryProcessorTimes(&now) != NO_ERROR) return;
  if (sampled_ && now.totalMs >= last_.totalMs && now.idleMs >= last_.idleMs) {
    idle_ms_ += now.idleMs - last_.idleMs;
    total_ms_ += now.totalMs - last_.totalMs;
  }
  // Kept even when a count ran backwards, so that the next difference starts from the new reading.
  last_ = now;
  sampled_ = true;
}

uint32_t IdleMeter::Take() {
  const std::lock_guard lock(mutex_);
  Sample();
  const uint64_t idle = std::min(idle_ms_, total_ms_);
  const uint64_t total = total_ms_;
  if (total != 0) idle_ms_ = total_ms_ = 0;
  // Idle 300 of total 1200 gives a quarter of kTickMs; with a total of 0 the previous result is
  // returned again.
  if (total != 0) last_count_ = static_cast<uint32_t>(idle * kTickMs / total);
  return last_count_;
}

}  // namespace qm::core
