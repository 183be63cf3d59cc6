#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "base/fixed_text.h"
#include "base/status.h"
#include "formats/server_config.h"
#include "platform/os2/clock.h"
#include "platform/os2/semaphores.h"
#include "platform/os2/timers.h"

// The kernel information block: the state of the whole server that every module of the server
// process reads and writes, reached through `pKernInfo`.
//
// Thread safety: every number is atomic, so any thread may read any of them at any time. Each
// has one writer or is changed with an atomic step (`fetch_add`, `fetch_or`); the login count is
// also changed under `hmtxKernel` together with what it guards. The texts `szServerName` and
// `szCtrlDir` are written once at start, before any request thread runs. The shutdown message
// and the audit texts change while the server runs, so they are read and written only under
// `hmtxKernel` (use the functions below).
namespace qm::core {

// Bits of `dwRunFlags`.
namespace run_flag {
enum : uint32_t {
  kAccountServerElsewhere = 0x02,  // logins and account requests go to another server
  kIsAccountServer = 0x04,         // this server is one of the account servers
  kPaused = 0x08,                  // session threads take no new request
  // The processor-load alarm has been given and not yet cleared: by the audit module (audited
  // once) and by the notify module (notified once). Starting a module does not set them.
  kAuditLoadAlarm = 0x10,
  kNotifyLoadAlarm = 0x20,
};
}  // namespace run_flag

// Bits of `dwOptions`, rebuilt from the configuration record by SaveUpdateableParams.
namespace option {
enum : uint32_t {
  kLoginSecurity = 0x0001,  // accounts and passwords are checked
  kResourceAcls = 0x0002,   // resource access lists enforced, indirect files followed
  kFileAcls = 0x0004,       // resource templates (only with kResourceAcls)
  kRemoteControl = 0x0008,
  kAuditing = 0x0010,
  kNotification = 0x0020,
  kPrintServer = 0x0040,
  kRemotePrint = 0x0100,  // only with kPrintServer
  kOption312 = 0x0200,    // stored only
  kGroupAcls = 0x0400,    // only with kResourceAcls
  kOption311 = 0x0800,    // stored only
  kIdentification = 0x1000,
  kLockWaiting = 0x2000,     // dwLockWaitMs applies
  kPrinterStreams = 0x4000,  // only with kPrintServer
};
}  // namespace option

// Bits of `dwShutdownFlags`.
namespace shutdown_flag {
enum : uint32_t {
  kPending = 0x01,    // the countdown runs
  kAnnounced = 0x04,  // the countdown warns the users
  kTerminating = 0x08,
  kShutdownSystem = 0x40,    // shut the operating system down afterwards
  kRestartCountdown = 0x80,  // the next tick does the minute work
};
}  // namespace shutdown_flag

// Priority classes of request threads (`dwPriorityClass`).
enum PriorityClass : uint32_t {
  kPriorityIdle = 1,
  kPriorityRegular = 2,
  kPriorityTimeCritical = 3,
  kPriorityForegroundServer = 4,
};

// How administration function 26 starts a program (`bRunSessionType`).
enum RunSession : uint8_t {
  kRunProgramAsync = 0,
  kRunProgramBackground = 1,
  kRunWindowedSession = 2,
  kRunFullScreenSession = 3,
};

// Bits of `bPrintFlags`: the configuration's ServerPrintFlag.

// One watched drive of the disk table.
struct DriveSpace {
  std::atomic<uint32_t> flags{0};  // DriveFlag
  uint32_t index = 0;              // 0, 1, ...
  std::atomic<uint32_t> freeKB{0};
  uint32_t driveNumber = 0;  // index + 3: C: is the first
  std::array<char, 3> text{};
};

enum DriveFlag : uint32_t {
  kDriveAudited = 0x01,
  kDriveNotified = 0x02,
  kDriveSkip = 0x04,
  kDriveReports = 0x08,  // its free space was read at the last refresh
};

// An account request that another server answers, handed to the server-to-server module.
struct RmtSvrRequest {
  uint32_t request = 0;  // the administration function: 5 login, 10, 11, 12, 13, 16, 17
  // 0 asks the listed servers in order, n only the n-th; on success the module stores the
  // number (from 1) of the server that answered.
  uint32_t server = 0;
  const char* account = nullptr;
  const void* password = nullptr;     // 16 bytes; the old one for a password change
  const void* newPassword = nullptr;  // 16 bytes, for a password change
  void* reply = nullptr;        // login: the account record, then its alias record; else the reply
  uint32_t* minutes = nullptr;  // login: the minutes that it may last
  uint32_t connection = 0;      // login
  uint32_t index = 0;           // enumeration, in and out
};

// The request entry of the server-to-server module: 0 or the error.
using RmtSvrRequestFn = uint32_t (*)(RmtSvrRequest* request);

constexpr size_t kServerNameMax = 16;
constexpr size_t kCtrlDirMax = 255;
constexpr size_t kShutdownMsgMax = 79;
constexpr size_t kAdapterMax = 6;

struct KernelInfo {
  using Counter = std::atomic<uint32_t>;

  Counter dwActiveThreads{0};
  Counter dwBusyThreads{0};
  Counter dwPriorityClass{0};  // PriorityClass
  Counter dwServerPid{0};
  Counter dwKernelModuleID{0};
  Counter dwRunFlags{0};  // run_flag
  Counter dwOptions{0};   // option
  std::atomic<RmtSvrRequestFn> pfnRmtSvrRequest{nullptr};
  Counter dwMaxLogins{0};
  Counter dwCurrNumLogins{0};  // changed under hmtxKernel
  Counter dwSessionsRefused{0};
  Counter dwMaxFiles{0};
  Counter dwOpenFiles{0};
  Counter dwLockWaitMs{0};  // 0: no waiting
  Counter dwLocksGranted{0};
  Counter dwLocksRefused{0};
  Counter dwSearchCacheHits{0};
  Counter dwSearchCacheMisses{0};
  Counter dwResourceOpens{0};
  Counter dwStartSeconds{0};
  Counter dwShutdownFlags{0};  // shutdown_flag
  Counter dwShutdownMinutes{0};
  Counter dwShutdownSeconds{0};

  Counter dwAuditMask{0};  // ServerEvent
  Counter dwAuditGrantedMask{0};
  Counter dwAuditDeniedMask{0};
  Counter dwAuditDiskKB{0};
  Counter dwNotifyDiskKB{0};
  Counter dwAuditCpuPercent{0};
  Counter dwNotifyCpuPercent{0};
  Counter dwNotifyMask{0};  // ServerEvent

  // The disk table: dwNumDrives entries, owned by whoever fills it.
  std::atomic<DriveSpace*> pDriveInfo{nullptr};
  Counter dwCpuIdlePercent{0};
  Counter dwCpuIdleMax{0};
  Counter dwCpuIdleMin{0};
  Counter dwCpuSamples{0};  // 0 or 0xFFFFFFFF: reset the statistics
  Counter dwCpuIdleSum{0};
  Counter dwCpuBusyPercent{0};
  Counter dwNumDrives{0};
  Counter dwFreeKBTotal{0};
  Counter dwDriveWithMin{0};  // A = 1
  Counter dwFreeOnDriveWithMin{0};
  Counter dwDirHandles{0};

  os2::DateTime dtStarted;                       // written once, at core initialisation
  FixedText<kServerNameMax + 1> szServerName;    // upper case; written once at start
  FixedText<kCtrlDirMax + 1> szCtrlDir;          // written once at start
  FixedText<kShutdownMsgMax + 1> szShutdownMsg;  // under hmtxKernel
  FixedText<17> szAuditText1;                    // under hmtxKernel
  FixedText<17> szAuditText2;                    // under hmtxKernel
  FixedText<17> szAuditText3;                    // under hmtxKernel

  std::atomic<uint8_t> bPrintFlags{0};      // ServerPrintFlag
  std::atomic<uint8_t> bRunSessionType{0};  // RunSession
  std::atomic<uint8_t> bSnbStarted{0};
  Counter dwSnbBufferSize{0};
  std::array<std::atomic<uint8_t>, kAdapterMax> abNameNumber{};

  std::atomic<os2::HEV> hevTimer{0};
  std::atomic<os2::HTIMER> hTimer{0};
  // Lock order: taken after the object manager's mutex, never the other way round.
  std::mutex hmtxKernel;
};

// The one block of the server; it never moves.
extern KernelInfo* const pKernInfo;

// Sets every field of the block to zero, as the server program does first of all. No other
// thread may use the block meanwhile.
void ResetKernelInfo();

// Copies the configuration's settings into the block. Runs at start and, with the server
// paused, when the control directory changed.
void SaveUpdateableParams(const ServerConfigRecord& config);

// The shutdown broadcast text; cut to kShutdownMsgMax characters.
void SetShutdownMessage(std::string_view text);
std::string ShutdownMessage();

// The three texts that go with the audited events, granted and denied rights.
struct AuditTexts {
  std::string text1, text2, text3;
};
AuditTexts GetAuditTexts();

}  // namespace qm::core
