#pragma once

#include <cstdint>
#include <functional>

#include "server/core/kernel/request_block.h"

// The timer loop's state and its five-second step, apart from the waiting, so that the step
// can be driven without a clock.
namespace qm::core {

// The loop's ticks in a minute.
constexpr uint32_t kTicksPerMinute = 12;
constexpr uint32_t kTickMs = 5000;

class TimerLoop {
 public:
  // Takes the idle count of the tick that ends: about the same figure for each idle tick, less
  // the busier the processors were. Empty: no measurement, the busy share stays 0.
  using IdleSource = std::function<uint32_t()>;

  explicit TimerLoop(IdleSource idle = {}) : idle_(std::move(idle)) {}

  // One tick: the shutdown clock, the load, once a minute the countdowns and the protocol
  // module's minute tick, and the audit and notify modules' checks of load and disks. True
  // once the server terminates. Runs on one thread at a time.
  bool Tick();

  // Ticks until the next minute's work; 0 during that tick.
  uint32_t minuteCounter() const { return minute_counter_; }

 private:
  void MinuteWork(SXB& sxb);

  IdleSource idle_;
  uint32_t minute_counter_ = 1;  // the first tick does the minute's work
  uint32_t largest_idle_ = 0;    // the idle count of the idlest tick seen
};

// The processor statistics of the kernel block, from the busy share that the tick left in
// dwCpuIdlePercent.
void GenProcessTimeout();

}  // namespace qm::core
