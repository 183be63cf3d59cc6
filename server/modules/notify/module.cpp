// The module's request entry, bound by ordinal: the server's events for the users who watch it,
// and the shutdown and disconnection warnings, each worded and sent as one network message.
#include <iterator>
#include <string>

#include "formats/server_config.h"
#include "platform/os2/modules.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/objects.h"
#include "server/modules/notify/notices.h"

namespace qm::notify {
namespace {

using core::ConnectionBody;
using core::ModuleRequest;
using core::pKernInfo;

constexpr uint32_t kUnknownType = 0x6000001;

// Server messages.
enum Text : uint32_t {
  kTextDiskSpace = 26,
  kTextProcessorLoad = 27,
  kTextShuttingDownNow = 34,
  kTextEndingNow = 35,
  kTextEndingInAMinute = 36,
  kTextEndingInMinutes = 37,
  kTextLogin = 38,
  kTextLogout = 39,
  kTextPrintJob = 40,
  kTextShutdownCancelled = 55,
};

// Source lines of the reports.
enum Line : uint32_t {
  kLineLoginText = 130,
  kLineLogoutText = 139,
  kLinePrintText = 149,
  kLineDiskText = 307,
  kLineLoadText = 337,
  kLineNoToken = 367,
  kLineNoConnection = 400,
  kLineShutdownText = 452,
  kLineWarningText = 481,
  kLineCancelText = 509,
  kLineUnknownType = 552,
};

// The connection that a request names by handle, referenced while the notice is made.
class NamedConnection {
 public:
  explicit NamedConnection(uint32_t handle) {
    void* body = nullptr;
    status_ = core::ObjReferenceObjectByHandle(&body, handle, 0, core::kObjectConnection);
    if (status_ == NO_ERROR) body_.reset(body);
  }
  const ConnectionBody* get() const { return static_cast<const ConnectionBody*>(body_.get()); }
  // Reports why there is none.
  uint32_t Missing() const { return core::LogError(status_, kModule, kLineNoConnection); }

 private:
  Status status_ = NO_ERROR;
  core::ObjectRef body_;
};

uint32_t NoConnection(uint32_t line) {
  return core::LogError(ERROR_INVALID_PARAMETER, kModule, line);
}

uint32_t Login(const ModuleRequest& block) {
  const NamedConnection connection(block.hConnection);
  if (connection.get() == nullptr) return connection.Missing();
  SendToWatchers(ServerText(kTextLogin, kLineLoginText, "%s%s",
                            {UserOf(*connection.get()), connection.get()->machineName.view()}));
  return NO_ERROR;
}

// The connection is the caller's, whose token is still there.
uint32_t Logout(const ModuleRequest& block) {
  const auto* connection = static_cast<const ConnectionBody*>(block.connection);
  if (connection == nullptr) return NoConnection(kLineNoToken);
  SendToWatchers(ServerText(kTextLogout, kLineLogoutText, "%s%s",
                            {UserOf(*connection), connection->machineName.view()}));
  return NO_ERROR;
}

uint32_t PrintJob(const ModuleRequest& block) {
  if (block.byteCount == 0) return NO_ERROR;
  const NamedConnection connection(block.hConnection);
  if (connection.get() == nullptr) return connection.Missing();
  SendToWatchers(
      ServerText(kTextPrintJob, kLinePrintText, "%s%s%s%s",
                 {UserOf(*connection.get()), connection.get()->machineName.view(),
                  std::to_string(block.byteCount), block.text != nullptr ? block.text : ""}));
  return NO_ERROR;
}

// Each drive is told of once when its free space falls to the threshold, and again only after
// it has risen above it. A drive whose space could not be read has nothing to tell.
uint32_t DiskSpace(const ModuleRequest& /*block*/) {
  core::DriveSpace* drives = pKernInfo->pDriveInfo.load();
  const uint32_t count = drives != nullptr ? pKernInfo->dwNumDrives.load() : 0;
  const uint32_t threshold = pKernInfo->dwNotifyDiskKB.load();
  for (uint32_t i = 0; i < count; ++i) {
    core::DriveSpace& drive = drives[i];
    const uint32_t flags = drive.flags.load();
    if ((flags & core::kDriveSkip) != 0 || (flags & core::kDriveReports) == 0) continue;
    const uint32_t free_kb = drive.freeKB.load();
    if (free_kb > threshold) {
      drive.flags.fetch_and(~uint32_t{core::kDriveNotified});
      continue;
    }
    if ((flags & core::kDriveNotified) != 0) continue;
    const std::string_view letter = UpToNul({drive.text.data(), drive.text.size()});
    SendToWatchers(ServerText(kTextDiskSpace, kLineDiskText, "%s%u", {letter, free_kb}));
    drive.flags.fetch_or(core::kDriveNotified);
  }
  return NO_ERROR;
}

// One notice when the load reaches the threshold, the next only after it has fallen below.
uint32_t ProcessorLoad(const ModuleRequest& /*block*/) {
  const uint32_t load = pKernInfo->dwCpuBusyPercent.load();
  if (load < pKernInfo->dwNotifyCpuPercent.load()) {
    pKernInfo->dwRunFlags.fetch_and(~uint32_t{core::run_flag::kNotifyLoadAlarm});
    return NO_ERROR;
  }
  if ((pKernInfo->dwRunFlags.load() & core::run_flag::kNotifyLoadAlarm) != 0) return NO_ERROR;
  SendToWatchers(ServerText(kTextProcessorLoad, kLineLoadText, "%u", {load}));
  pKernInfo->dwRunFlags.fetch_or(core::run_flag::kNotifyLoadAlarm);
  return NO_ERROR;
}

uint32_t Shutdown(const ModuleRequest& /*block*/) {
  const uint32_t minutes = pKernInfo->dwShutdownMinutes.load();
  const std::string text = minutes != 0 ? ExpandShutdownNotice(core::ShutdownMessage(), minutes)
                                        : ServerText(kTextShuttingDownNow, kLineShutdownText);
  Send(ServerMessage(kMessageFromTool, text), nullptr);
  return NO_ERROR;
}

// To the user of one connection, before the server ends it.
uint32_t Disconnect(const ModuleRequest& block) {
  const auto* connection = static_cast<const ConnectionBody*>(block.connection);
  if (connection == nullptr) return NoConnection(kLineNoConnection);
  std::string text;
  if (block.minutes == 0) {
    text = ServerText(kTextEndingNow, kLineWarningText);
  } else if (block.minutes == 1) {
    text = ServerText(kTextEndingInAMinute, kLineWarningText);
  } else {
    text = ServerText(kTextEndingInMinutes, kLineWarningText, "%u", {block.minutes});
  }
  message_block message = ServerMessage(kMessageFromTool, text);
  AssignNetName(message.MB_to_machine, connection->machineName.view());
  AssignNetName(message.MB_to_user, UserOf(*connection));
  Send(message, connection);
  return NO_ERROR;
}

uint32_t ShutdownCancelled(const ModuleRequest& /*block*/) {
  Send(ServerMessage(kMessageFromTool, ServerText(kTextShutdownCancelled, kLineCancelText)),
       nullptr);
  return NO_ERROR;
}

uint32_t DirectMessage(const ModuleRequest& block) {
  Send(ServerMessage(kMessageDirect, block.text != nullptr ? block.text : ""), nullptr,
       core::kServiceDirectMessage);
  return NO_ERROR;
}

// What each request does, and the event of the notification word that it needs (0: none).
struct Notice {
  uint32_t type;
  uint32_t event;
  uint32_t (*handler)(const ModuleRequest& block);
};

constexpr Notice kNotices[] = {
    {core::kNotifyLogin, kEventLogin, Login},
    {core::kNotifyLogout, kEventLogout, Logout},
    {core::kNotifyPrintJob, kEventPrintStarted, PrintJob},
    {core::kNotifyDisk, kEventDiskSpace, DiskSpace},
    {core::kNotifyCpu, kEventProcessorLoad, ProcessorLoad},
    {core::kNotifyShutdown, 0, Shutdown},
    {core::kNotifyDisconnect, 0, Disconnect},
    {core::kNotifyCancelShutdown, 0, ShutdownCancelled},
    {core::kNotifyDirectMessage, 0, DirectMessage},
};

// The load alarm belongs to the module: one that is loaded again tells of a high load anew.
[[gnu::destructor]] void ForgetTheLoadAlarm() {
  pKernInfo->dwRunFlags.fetch_and(~uint32_t{core::run_flag::kNotifyLoadAlarm});
}

uint32_t DoNotifyRq(const void* block, uint32_t type) {
  for (const Notice& notice : kNotices) {
    if (notice.type != type) continue;
    if (notice.event != 0 && (pKernInfo->dwNotifyMask.load() & notice.event) == 0) {
      return NO_ERROR;
    }
    static const ModuleRequest kNone{};
    return notice.handler(block != nullptr ? *static_cast<const ModuleRequest*>(block) : kNone);
  }
  return core::LogError(kUnknownType, kModule, kLineUnknownType);
}

const os2::OrdinalEntry kEntries[] = {
    {2, "DoNotifyRq", reinterpret_cast<void*>(&DoNotifyRq)},
};

}  // namespace
}  // namespace qm::notify

QM_ORDINAL_TABLE(qm::notify::kEntries);
