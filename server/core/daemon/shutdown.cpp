#include <array>
#include <mutex>

#include "platform/os2/threads.h"
#include "platform/os2/timers.h"
#include "server/core/common/messages.h"
#include "server/core/daemon/daemon.h"
#include "server/core/daemon/shutdown_request.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/objects.h"
#include "server/core/registry/registry.h"

namespace qm::core {
namespace {

constexpr uint32_t kPauseStepMs = 100;
constexpr uint32_t kPauseSteps = 50;
constexpr uint32_t kShutdownTextMessage = 34;
constexpr size_t kShutdownTextMax = 80;
constexpr uint32_t kMessageLine = 151;

// Pauses nest, so that a reload that ends does not let requests run under a shutdown (or a
// second reload) that paused too.
std::mutex pause_mutex;
uint32_t pause_depth = 0;  // guarded by pause_mutex

// The minutes at which a countdown warns.
bool WarnsAt(uint32_t minutes) { return minutes == 15 || minutes == 5 || minutes <= 3; }

bool Posted(Status status) {
  return status == NO_ERROR || status == ERROR_ALREADY_POSTED || status == ERROR_TOO_MANY_POSTS;
}

}  // namespace

void PauseServer() {
  {
    const std::lock_guard lock(pause_mutex);
    ++pause_depth;
    pKernInfo->dwRunFlags.fetch_or(run_flag::kPaused);
  }
  // The caller is busy itself, as a request or the timer loop.
  for (uint32_t step = 0; step < kPauseSteps && pKernInfo->dwBusyThreads.load() > 1; ++step) {
    os2::DosSleep(kPauseStepMs);
  }
}

void RestartServer() {
  const std::lock_guard lock(pause_mutex);
  if (pause_depth > 0) --pause_depth;
  if (pause_depth == 0) pKernInfo->dwRunFlags.fetch_and(~uint32_t{run_flag::kPaused});
}

void RemoveServer(uint32_t minutes) {
  pKernInfo->dwShutdownFlags.fetch_or(shutdown_flag::kAnnounced);
  RemoveServerQuietly(minutes);
}

void RemoveServerQuietly(uint32_t minutes) {
  KernelInfo& k = *pKernInfo;
  // The time first: the loop may wake for another reason and must not find the flags with the
  // minutes of before.
  k.dwShutdownMinutes = minutes;
  k.dwShutdownSeconds = minutes * 60;
  const uint32_t flags =
      k.dwShutdownFlags.fetch_or(shutdown_flag::kPending | shutdown_flag::kRestartCountdown);

  if (const os2::HEV event = k.hevTimer.load(); event != 0) {
    // The loop runs in this process.
    if (const os2::HTIMER timer = k.hTimer.load(); timer != 0) Ignore(os2::DosStopTimer(timer));
    if (Posted(os2::DosPostEventSem(event))) return;
  } else {
    // The loop of the server, when another process of the machine runs it.
    const bool announced = (flags & shutdown_flag::kAnnounced) != 0;
    if (SendShutdownRequest({minutes, announced}) == NO_ERROR) return;
  }

  // No timer loop runs: down at once.
  k.dwShutdownMinutes = 0;
  k.dwShutdownFlags.fetch_or(shutdown_flag::kPending | shutdown_flag::kAnnounced);
  SXB sxb{};
  DoShutdownProcessing(sxb);
}

bool CancelShutdown() {
  KernelInfo& k = *pKernInfo;
  uint32_t flags = k.dwShutdownFlags.load();
  do {
    if ((flags & shutdown_flag::kPending) == 0 || (flags & shutdown_flag::kTerminating) != 0) {
      return false;
    }
  } while (!k.dwShutdownFlags.compare_exchange_weak(flags, 0));
  const ModuleRequest none{};
  Ignore(Status{DoNotifyRequest(&none, kNotifyCancelShutdown)});
  return true;
}

void DoShutdownProcessing(SXB& sxb) {
  KernelInfo& k = *pKernInfo;
  if ((k.dwShutdownFlags.load() & shutdown_flag::kAnnounced) != 0) {
    ModuleRequest warning{};
    warning.minutes = k.dwShutdownMinutes.load();
    Ignore(Status{DoNotifyRequest(&warning, kNotifyShutdown)});
  }
  if (k.dwShutdownMinutes.load() != 0) return;

  Ignore(os2::DosSetPriority(os2::kScopeProcess, os2::kPriorityForegroundServer, 0, 0));
  PauseServer();
  // Closes every module, connection and open file. What a thread still uses lives on through
  // its reference until it lets go.
  if (const uint32_t modules = hModuleDir.exchange(0); modules != 0) {
    Ignore(ObjCloseObject(modules));
  }
  sxb = SXB{};
  sxb.dwClass = kSxbService;
  sxb.dwFunction = kServiceGoingDown;
  SendSXBToModules(sxb);
  Ignore(Status{DoPrintRequest(nullptr, 1)});

  if ((k.dwAuditMask.load() & kEventServerStart) != 0) {
    std::array<char, kShutdownTextMax + 1> text{};
    const MessageError error = NLSGetMsg("SRV", kShutdownTextMessage, text);
    if (error != MessageError::kNone && error != MessageError::kBufferTooSmall) {
      Ignore(Status{LogError(static_cast<uint32_t>(error), "NOTIFMOD", kMessageLine)});
      text[0] = '\0';
    }
    ModuleRequest audit{};
    audit.text = text.data();
    audit.kind = '!';
    Ignore(Status{DoAuditRequest(&audit, kAuditShutdown)});
  }
  k.dwShutdownFlags.fetch_or(shutdown_flag::kTerminating);
}

void DoTerminateProcessing(uint32_t minutes, ConnectionBody& connection, SXB& sxb) {
  ModuleRequest warning{};
  warning.minutes = minutes;
  warning.connection = &connection;
  Ignore(Status{DoNotifyRequest(&warning, kNotifyDisconnect)});
  if (minutes != 0) return;
  sxb.dwClass = kSxbService;
  sxb.dwFunction = kServiceTerminateConnection;
  sxb.service.secondSessionId = connection.secondSessionId;
  sxb.service.firstSessionId = connection.firstSessionId;
  SendSXBToModules(sxb);
}

void TODCheck(ConnectionBody& connection, SXB& sxb) {
  // An administrator may set a countdown meanwhile.
  uint32_t left = connection.minutesLeft.load();
  do {
    if (left == 0) return;
  } while (!connection.minutesLeft.compare_exchange_weak(left, left - 1));
  const uint32_t now = left - 1;
  if (!WarnsAt(now)) return;
  connection.logoutReason = kLogoutTimeOut;
  DoTerminateProcessing(now, connection, sxb);
}

void SendSXBToModules(SXB& sxb) {
  uint32_t id = 0;
  if (GetModuleID(kSnbModuleName, &id) != NO_ERROR) return;
  sxb.dwModuleID = id;
  Ignore(Status{DoSNBRequest(&sxb, nullptr, kSnbService)});
}

}  // namespace qm::core
