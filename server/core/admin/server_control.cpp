// The requests about the server itself: its clock, statistics and state, shutting it down,
// audit entries, reloading its configuration and running programs on it.

#include <cstring>
#include <string>

#include "server/core/admin/admin_internal.h"
#include "server/core/admin/admin_records.h"
#include "server/core/daemon/daemon.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"

namespace qm::core::admin {
namespace {

constexpr uint32_t kPrivilegeExtendedNetwork = 0x1000;  // N

}  // namespace

Status GetTime(SXB& sxb) {
  if (sxb.admin.reply == nullptr) return ERROR_INVALID_PARAMETER;
  const os2::DateTime now = GetDateTime();
  TIME_BLOCK time;
  time.TB_year = now.year;
  time.TB_day = now.day;
  time.TB_month = now.month;
  time.TB_minutes = now.minutes;
  time.TB_hour = now.hours;
  time.TB_hundredths = now.hundredths;
  time.TB_seconds = now.seconds;
  std::memcpy(sxb.admin.reply, &time, sizeof time);
  return NO_ERROR;
}

Status WriteAudit(SXB& sxb) {
  ModuleRequest request;
  request.text = sxb.admin.message;
  request.secondText = sxb.admin.secondText;
  request.hConnection = sxb.hConnection;
  return static_cast<Status>(DoAuditRequest(&request, kAuditText));
}

Status ServerStats(SXB& sxb) {
  if (sxb.admin.reply == nullptr) return ERROR_INVALID_PARAMETER;
  const KernelInfo& k = *pKernInfo;
  ServerStatistics s{};
  s.extendedNetwork = (ObjGetPrivileges(sxb.hConnection) & kPrivilegeExtendedNetwork) != 0 ? 1 : 0;
  s.runFlags = k.dwRunFlags.load();
  s.options = k.dwOptions.load();
  s.shutdownFlags = k.dwShutdownFlags.load();
  s.one = 1;
  s.currentLogins = k.dwCurrNumLogins.load();
  s.maxLogins = k.dwMaxLogins.load();
  s.sessionsRefused = k.dwSessionsRefused.load();
  s.openFiles = k.dwOpenFiles.load();
  s.maxFiles = k.dwMaxFiles.load();
  s.activeThreads = k.dwActiveThreads.load();
  s.busyThreads = k.dwBusyThreads.load();
  s.shutdownMinutesPlusOne = k.dwShutdownMinutes.load() + 1;
  s.auditMask = k.dwAuditMask.load();
  s.auditGrantedMask = k.dwAuditGrantedMask.load();
  s.auditDeniedMask = k.dwAuditDeniedMask.load();
  s.auditDiskKB = k.dwAuditDiskKB.load();
  s.auditCpuPercent = k.dwAuditCpuPercent.load();
  s.notifyDiskKB = k.dwNotifyDiskKB.load();
  s.notifyCpuPercent = k.dwNotifyCpuPercent.load();
  s.notifyMask = k.dwNotifyMask.load();
  s.numDrives = k.dwNumDrives.load();
  s.driveWithMin = k.dwDriveWithMin.load();
  s.freeOnDriveWithMin = k.dwFreeOnDriveWithMin.load();
  s.freeKBTotal = k.dwFreeKBTotal.load();
  s.lockWaitMs = k.dwLockWaitMs.load();
  s.locksGranted = k.dwLocksGranted.load();
  s.locksRefused = k.dwLocksRefused.load();
  s.searchCacheHits = k.dwSearchCacheHits.load();
  s.searchCacheMisses = k.dwSearchCacheMisses.load();
  s.resourceOpens = k.dwResourceOpens.load();
  s.serverState = ServerStateWord().load();
  s.cpuIdlePercent = k.dwCpuIdlePercent.load();
  s.cpuIdleMax = k.dwCpuIdleMax.load();
  s.cpuIdleMin = k.dwCpuIdleMin.load();
  s.cpuSamples = k.dwCpuSamples.load();
  s.cpuIdleSum = k.dwCpuIdleSum.load();
  const os2::DateTime& started = k.dtStarted;
  s.startedHours = started.hours;
  s.startedMinutes = started.minutes;
  s.startedSeconds = started.seconds;
  s.startedHundredths = started.hundredths;
  s.startedDay = started.day;
  s.startedMonth = started.month;
  s.startedYear = started.year;
  s.startedTimeZone = started.time_zone;
  s.startedWeekday = started.weekday;
  std::memcpy(sxb.admin.reply, &s, sizeof s);
  return NO_ERROR;
}

Status Nop(SXB&) { return NO_ERROR; }

Status ServerStateRequest(SXB& sxb) {
  std::atomic<uint32_t>& state = ServerStateWord();
  const uint32_t mask = sxb.admin.stateMask;
  if (mask != 0) {
    const uint32_t bits = sxb.admin.stateBits & mask;
    uint32_t now = state.load();
    while (!state.compare_exchange_weak(now, (now & ~mask) | bits)) {
    }
  }
  sxb.admin.state = state.load();
  return NO_ERROR;
}

Status Shutdown(SXB& sxb) {
  if ((sxb.dwFlags & sxb_flag::kPowerOff) != 0) {
    pKernInfo->dwShutdownFlags.fetch_or(shutdown_flag::kShutdownSystem);
  }
  if ((sxb.dwFlags & sxb_flag::kShutdownMessage) != 0) {
    SetShutdownMessage(sxb.admin.message != nullptr ? sxb.admin.message : "");
    RemoveServer(sxb.admin.minutes);
  } else {
    RemoveServerQuietly(sxb.admin.minutes);
  }
  return NO_ERROR;
}

Status CancelShutdownRequest(SXB&) {
  static_cast<void>(CancelShutdown());
  return NO_ERROR;
}

Status SetTime(SXB& sxb) {
  if (sxb.admin.time == nullptr) return ERROR_INVALID_PARAMETER;
  const TIME_BLOCK& time = *sxb.admin.time;
  os2::DateTime date_time = GetDateTime();  // for its time zone
  date_time.year = time.TB_year;
  date_time.day = time.TB_day;
  date_time.month = time.TB_month;
  date_time.hours = time.TB_hour;
  date_time.minutes = time.TB_minutes;
  date_time.seconds = time.TB_seconds;
  date_time.hundredths = time.TB_hundredths;
  return SetDateTime(date_time) == NO_ERROR ? NO_ERROR : ERROR_NETWORK_ACCESS_DENIED;
}

Status ReloadConfig(SXB&) {
  static_cast<void>(DbaseProcessChange(0));
  return NO_ERROR;
}

Status RunProgram(SXB& sxb) {
  if (sxb.admin.program == nullptr) return ERROR_INVALID_PARAMETER;
  const uint8_t type = pKernInfo->bRunSessionType.load();
  if (type < kRunWindowedSession) return ExecuteProgram(sxb, sxb.admin.program, type);
  std::string user;
  Ignore(CallerName(sxb.hConnection, &user));
  return StartSession(sxb, sxb.admin.program, user, type);
}

}  // namespace qm::core::admin
