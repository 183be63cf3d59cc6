#include "server/core/daemon/timer_loop.h"

#include <algorithm>

#include "platform/os2/clock.h"
#include "platform/os2/semaphores.h"
#include "platform/os2/timers.h"
#include "server/core/daemon/control_pipe.h"
#include "server/core/daemon/daemon.h"
#include "server/core/daemon/idle_meter.h"
#include "server/core/daemon/shutdown_request.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/objects.h"

namespace qm::core {
namespace {

constexpr const char* kModule = "OS2THRD";
constexpr uint32_t kLineSemaphore = 673;
constexpr uint32_t kLineControlPipe = 682;
constexpr uint32_t kLineIdleThread = 687;
constexpr uint32_t kLineTimer = 694;
constexpr uint32_t kLineWait = 702;
constexpr uint32_t kLineReset = 705;
constexpr uint32_t kLineRestartTimer = 759;
constexpr uint32_t kLineException = 634;
constexpr uint32_t kNoSamples = 0xFFFFFFFF;

uint32_t CheckConnection(void* body, void* context, void*) {
  TODCheck(*static_cast<ConnectionBody*>(body), *static_cast<SXB*>(context));
  return 0;
}

// Counts the calling thread busy while it lives.
class Busy {
 public:
  Busy() { ++pKernInfo->dwBusyThreads; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
  ~Busy() { --pKernInfo->dwBusyThreads; }
};

class Active {
 public:
  Active() { ++pKernInfo->dwActiveThreads; }
  Active(const Active&) = delete;
  Active& operator=(const Active&) = delete;
  ~Active() { --pKernInfo->dwActiveThreads; }
};

// A request that another process left: as RemoveServerQuietly does it here.
void Apply(const ShutdownRequest& request) {
  KernelInfo& k = *pKernInfo;
  k.dwShutdownMinutes = request.minutes;
  k.dwShutdownSeconds = request.minutes * 60;
  uint32_t bits = shutdown_flag::kPending | shutdown_flag::kRestartCountdown;
  if (request.announced) bits |= shutdown_flag::kAnnounced;
  k.dwShutdownFlags.fetch_or(bits);
}

}  // namespace

void GenProcessTimeout() {
  KernelInfo& k = *pKernInfo;
  const uint32_t busy = std::min<uint32_t>(k.dwCpuIdlePercent.load(), 100);
  const uint32_t samples = k.dwCpuSamples.load();
  if (samples == 0 || samples == kNoSamples) {
    k.dwCpuIdleSum = 0;
    k.dwCpuIdleMin = 0xFFFFFFFF;
    k.dwCpuSamples = 0;
    k.dwCpuIdleMax = 0;
  }
  const uint32_t idle = 100 - busy;
  k.dwCpuBusyPercent = busy;
  k.dwCpuIdlePercent = idle;
  ++k.dwCpuSamples;
  k.dwCpuIdleSum += idle;
  k.dwCpuIdleMax = std::max(k.dwCpuIdleMax.load(), idle);
  k.dwCpuIdleMin = std::min(k.dwCpuIdleMin.load(), idle);
}

bool TimerLoop::Tick() {
  KernelInfo& k = *pKernInfo;

  const uint32_t flags = k.dwShutdownFlags.fetch_and(~uint32_t{shutdown_flag::kRestartCountdown});
  if ((flags & shutdown_flag::kRestartCountdown) != 0) {
    minute_counter_ = 0;
  } else {
    uint32_t seconds = k.dwShutdownSeconds.load();
    while (seconds >= 5 && !k.dwShutdownSeconds.compare_exchange_weak(seconds, seconds - 5)) {
    }
    if (minute_counter_ > 0) --minute_counter_;
  }

  // The busy share of the tick, for GenProcessTimeout; the first tick after the statistics
  // were reset only starts the measurement.
  k.dwCpuIdlePercent = 0;
  const uint32_t count = idle_ ? idle_() : 0;
  if (k.dwCpuSamples.load() != 0) {
    largest_idle_ = std::max(largest_idle_, count);
    if (largest_idle_ != 0) {
      k.dwCpuIdlePercent =
          static_cast<uint32_t>(uint64_t{largest_idle_ - count} * 100 / largest_idle_);
    }
  }

  SXB sxb{};
  if (minute_counter_ == 0) MinuteWork(sxb);
  GenProcessTimeout();
  const ModuleRequest none{};
  Ignore(Status{DoAuditRequest(&none, kAuditCpu)});
  Ignore(Status{DoNotifyRequest(&none, kNotifyCpu)});
  // Every other tick: the disks.
  if ((minute_counter_ & 1) != 0) {
    GetDiskFree();
    Ignore(Status{DoAuditRequest(&none, kAuditDisk)});
    Ignore(Status{DoNotifyRequest(&none, kNotifyDisk)});
  }

  if ((k.dwShutdownFlags.load() & shutdown_flag::kTerminating) != 0) return true;
  if (minute_counter_ == 0) minute_counter_ = kTicksPerMinute;
  return false;
}

void TimerLoop::MinuteWork(SXB& sxb) {
  KernelInfo& k = *pKernInfo;
  if ((k.dwShutdownFlags.load() & shutdown_flag::kPending) != 0) {
    const uint32_t minutes = k.dwShutdownMinutes.load();
    if (minutes == 15 || minutes == 5 || minutes <= 3) DoShutdownProcessing(sxb);
    // A request that came meanwhile sets its own minutes.
    uint32_t expected = minutes;
    if (minutes > 0) k.dwShutdownMinutes.compare_exchange_strong(expected, minutes - 1);
  }
  ObjDoPerObject("\\CONNECTIONS", &sxb, nullptr, CheckConnection);

  sxb = SXB{};
  sxb.dwClass = kSxbService;
  sxb.dwFunction = kServiceMinuteTick;
  sxb.dwFlags = sxb_flag::kDosDateTime;
  SendSXBToModules(sxb);
}

Status DaemonProcessing(bool skip_idle) {
  KernelInfo& k = *pKernInfo;
  const Active active;

  ShutdownMailbox mailbox;
  if (Status status = mailbox.Open()) {
    return Status{LogError(status, kModule, kLineSemaphore)};
  }

  ControlPipe pipe;
  if (Status status = pipe.Start()) Ignore(Status{LogError(status, kModule, kLineControlPipe)});
  IdleMeter meter;
  if (!skip_idle) {
    if (Status status = meter.Start()) Ignore(Status{LogError(status, kModule, kLineIdleThread)});
  }

  k.dwStartSeconds = os2::DosGetDateTime().seconds;
  os2::HTIMER timer = 0;
  if (Status status = os2::DosAsyncTimer(kTickMs, mailbox.event(), &timer)) {
    return Status{LogError(status, kModule, kLineTimer)};
  }
  k.hTimer = timer;
  // From now on a shutdown request of this process posts the loop's semaphore. One that came
  // before is seen at once.
  k.hevTimer = mailbox.event();
  if ((k.dwShutdownFlags.load() &
       (shutdown_flag::kRestartCountdown | shutdown_flag::kTerminating)) != 0) {
    Ignore(os2::DosPostEventSem(mailbox.event()));
  }

  TimerLoop loop(skip_idle ? TimerLoop::IdleSource{} : [&meter] { return meter.Take(); });
  Status result = NO_ERROR;
  try {
    for (;;) {
      if (Status status = os2::DosWaitEventSem(mailbox.event(), os2::SEM_INDEFINITE_WAIT)) {
        result = Status{LogError(status, kModule, kLineWait, kLogFatal)};
        break;
      }
      uint32_t posts = 0;
      if (Status status = os2::DosResetEventSem(mailbox.event(), &posts);
          status != NO_ERROR && status != ERROR_ALREADY_RESET) {
        result = Status{LogError(status, kModule, kLineReset, kLogFatal)};
        break;
      }
      const Busy busy;
      // A wake that was not the timer's leaves it running: one timer at a time.
      Ignore(os2::DosStopTimer(k.hTimer.load()));
      if (std::optional<ShutdownRequest> request = mailbox.Take()) Apply(*request);
      if (loop.Tick()) break;
      if (Status status = os2::DosAsyncTimer(kTickMs, mailbox.event(), &timer)) {
        Ignore(Status{LogError(status, kModule, kLineRestartTimer)});
      } else {
        k.hTimer = timer;
      }
    }
  } catch (...) {
    // Whatever failed, the server does not go on without its loop.
    if ((k.dwShutdownFlags.load() & shutdown_flag::kPending) == 0) {
      Ignore(Status{LogError(ERROR_INVALID_FUNCTION, kModule, kLineException)});
    }
    k.dwShutdownMinutes = 0;
    k.dwShutdownFlags.fetch_or(shutdown_flag::kPending | shutdown_flag::kAnnounced);
    SXB sxb{};
    DoShutdownProcessing(sxb);
  }

  k.hevTimer = 0;
  Ignore(os2::DosStopTimer(k.hTimer.exchange(0)));
  pipe.Stop();
  meter.Stop();
  return result;
}

}  // namespace qm::core
