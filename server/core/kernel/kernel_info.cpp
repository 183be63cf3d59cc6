/*
 * Holds the server's one information block and gives it its values: ResetKernelInfo clears it, and
 * SaveUpdateableParams then copies the configuration in, possibly again later. The numbers are
 * atomics stored one at a time, so a reader can meet new and old settings side by side during such
 * a copy. The shutdown and audit texts go through hmtxKernel instead, and their getters hand out
 * copies.
 */
#include "server/core/kernel/kernel_info.h"

namespace qm::core {
namespace {

// Constant initialisation makes the block ready before any constructor that runs at program start,
// so pKernInfo can be used that early.
constinit KernelInfo kernel_info;

constexpr uint32_t kNoLockWaitTicks = 1;

}  // namespace

KernelInfo* const pKernInfo = &kernel_info;

void ResetKernelInfo() {
  KernelInfo& k = kernel_info;
  // The braced list needs a single element type, so the two timer handles must have the same
  // atomic type as the counters. A counter added to KernelInfo has to be added here too, or it
  // keeps its old value across a reset.
  for (auto* counter :
       {&k.dwActiveThreads,     &k.dwBusyThreads,     &k.dwPriorityClass,  &k.dwServerPid,
        &k.dwKernelModuleID,    &k.dwRunFlags,        &k.dwOptions,        &k.dwMaxLogins,
        &k.dwCurrNumLogins,     &k.dwSessionsRefused, &k.dwMaxFiles,       &k.dwOpenFiles,
        &k.dwLockWaitMs,        &k.dwLocksGranted,    &k.dwLocksRefused,   &k.dwSearchCacheHits,
        &k.dwSearchCacheMisses, &k.dwResourceOpens,   &k.dwStartSeconds,   &k.dwShutdownFlags,
        &k.dwShutdownMinutes,   &k.dwShutdownSeconds, &k.dwAuditMask,      &k.dwAuditGrantedMask,
        &k.dwAuditDeniedMask,   &k.dwAuditDiskKB,     &k.dwNotifyDiskKB,   &k.dwAuditCpuPercent,
        &k.dwNotifyCpuPercent,  &k.dwNotifyMask,      &k.dwCpuIdlePercent, &k.dwCpuIdleMax,
        &k.dwCpuIdleMin,        &k.dwCpuSamples,      &k.dwCpuIdleSum,     &k.dwCpuBusyPercent,
        &k.dwNumDrives,         &k.dwFreeKBTotal,     &k.dwDriveWithMin,   &k.dwFreeOnDriveWithMin,
        &k.dwDirHandles,        &k.dwSnbBufferSize,   &k.hevTimer,         &k.hTimer}) {
    counter->store(0);
  }
  k.pfnRmtSvrRequest = nullptr;
  // Only the pointer is cleared; the table behind it stays with its owner.
  k.pDriveInfo = nullptr;
  k.dtStarted = os2::DateTime{};
  k.szServerName = {};
  k.szCtrlDir = {};
  k.bPrintFlags = 0;
  k.bRunSessionType = 0;
  k.bSnbStarted = 0;
  for (auto& number : k.abNameNumber) number = 0;
  std::lock_guard lock(k.hmtxKernel);
  k.szShutdownMsg = {};
  k.szAuditText1 = {};
  k.szAuditText2 = {};
  k.szAuditText3 = {};
}

void SaveUpdateableParams(const ServerConfigRecord& config) {
  KernelInfo& k = kernel_info;
  k.dwAuditMask = config.audit_events;
  k.dwAuditGrantedMask = config.audit_granted_rights;
  k.dwAuditDeniedMask = config.audit_denied_rights;
  k.dwNotifyMask = config.notify_events;
  k.dwAuditDiskKB = config.audit_disk_kb;
  k.dwNotifyDiskKB = config.notify_disk_kb;
  k.dwAuditCpuPercent = config.audit_cpu_percent;
  k.dwNotifyCpuPercent = config.notify_cpu_percent;
  {
    std::lock_guard lock(k.hmtxKernel);
    k.szAuditText1 = config.audit_text1;
    k.szAuditText2 = config.audit_text2;
    k.szAuditText3 = config.audit_text3;
  }

  // The options are built whole and stored at once, so that no reader sees half of them.
  uint32_t options = 0;
  bool elsewhere = false;
  if (config.login_accounts) {
    options |= option::kLoginSecurity;
    // The first entry alone decides this, and only while login accounts are in use.
    elsewhere = !config.account_servers[0].IsFree();
  }
  if (config.remote_control) options |= option::kRemoteControl;
  if (config.acl_checking) {
    options |= option::kResourceAcls;
    if (config.file_acls) options |= option::kFileAcls;
    if (config.group_acls) options |= option::kGroupAcls;
  }
  if (config.print_server) {
    options |= option::kPrintServer;
    // Without a print server the former flags stay, since only the option bits are rebuilt from
    // zero.
    k.bPrintFlags = config.print_flags;
    if (config.remote_print_support) options |= option::kRemotePrint;
    if (config.printer_streams) options |= option::kPrinterStreams;
  }
  if (config.auditing) options |= option::kAuditing;
  if (config.operator_notification) options |= option::kNotification;
  if (config.option_311) options |= option::kOption311;
  if (config.option_312) options |= option::kOption312;
  if (config.no_identification_broadcast == 0) options |= option::kIdentification;

  // Eighteenths of a second; 1 means no waiting.
  if (config.lock_wait_ticks == kNoLockWaitTicks) {
    k.dwLockWaitMs = 0;
  } else {
    // The division rounds down: 9 ticks give 9000 / 18 = 500 ms, 5 ticks give 277.
    k.dwLockWaitMs = uint32_t{config.lock_wait_ticks} * 1000 / 18;
    options |= option::kLockWaiting;
  }
  // Stored after dwLockWaitMs, so a thread that sees kLockWaiting newly set also finds the new
  // wait time.
  k.dwOptions = options;
  if (elsewhere) {
    // One bit is changed atomically because the other run flags, such as kPaused, must survive a
    // new configuration.
    k.dwRunFlags.fetch_or(run_flag::kAccountServerElsewhere);
  } else {
    k.dwRunFlags.fetch_and(~uint32_t{run_flag::kAccountServerElsewhere});
  }

  switch (config.run_session_type.value()) {
    case kRunFullScreen:
      k.bRunSessionType = kRunFullScreenSession;
      break;
    case kRunAsynchronous:
      k.bRunSessionType = kRunProgramAsync;
      break;
    case kRunBackground:
      k.bRunSessionType = kRunProgramBackground;
      break;
    default:
      // A value not listed above falls back to a windowed session.
      k.bRunSessionType = kRunWindowedSession;
      break;
  }
}

void SetShutdownMessage(std::string_view text) {
  std::lock_guard lock(kernel_info.hmtxKernel);
  kernel_info.szShutdownMsg.AssignTerminated(text);
}

std::string ShutdownMessage() {
  std::lock_guard lock(kernel_info.hmtxKernel);
  // The copy is finished before the lock is released, so a later change of the message cannot
  // touch it.
  return kernel_info.szShutdownMsg.str();
}

AuditTexts GetAuditTexts() {
  std::lock_guard lock(kernel_info.hmtxKernel);
  return {kernel_info.szAuditText1.str(), kernel_info.szAuditText2.str(),
          kernel_info.szAuditText3.str()};
}

}  // namespace qm::core
