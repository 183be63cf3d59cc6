#include <array>
#include <mutex>

#include "platform/os2/threads.h"
#include "server/core/daemon/daemon.h"
#include "server/core/dbase/dbase.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/resources/resources.h"

namespace qm::core {
namespace {

constexpr const char* kModule = "DBASE";
constexpr uint32_t kLineConfig = 840;
constexpr uint32_t kLineResources = 884;
constexpr uint32_t kPrintStop = 1;
constexpr uint32_t kPrintReconfigure = 3;
constexpr uint32_t kPrintSpoolDirectory = 23;

// One reload at a time: a second one waits, and then finds nothing new.
std::mutex reload_mutex;

// The print module's spool directory, which counts as part of the resources; empty while the
// module does not run.
std::string PrintSpoolPath() {
  std::array<char, 260> path{};
  SXB sxb{};
  sxb.dwClass = kSxbPrint;
  sxb.dwFunction = kPrintSpoolDirectory;
  sxb.print.reply = path.data();
  sxb.print.length = path.size() - 1;
  if (DoPrintRequest(&sxb, 0) != 0 || sxb.print.directoryKnown == 0) return {};
  return std::string(path.data(), strnlen(path.data(), path.size() - 1));
}

// Hands a new configuration to the modules: those whose option is now off are unloaded first.
void TakeOverConfig(ServerConfigRecord& config) {
  if (config.auditing == 0) Ignore(Status{DoAuditRequest(nullptr, kAuditUnload)});
  if (config.operator_notification == 0) {
    Ignore(Status{DoNotifyRequest(nullptr, kNotifyUnload)});
  }
  if (config.print_server == 0) Ignore(Status{DoPrintRequest(nullptr, kPrintStop)});
  if (config.login_accounts == 0 || config.account_servers[0].IsFree()) {
    Ignore(Status{DoRmtSvrRequest(nullptr, kRmtSvrUnload)});
  }
  SaveUpdateableParams(config);
  DbaseSetOptions(pKernInfo->dwOptions.load());
  Ignore(Status{DoRmtSvrRequest(config.account_servers.data(), kRmtSvrAccountServers)});
  Ignore(Status{DoRmtSvrRequest(nullptr, kRmtSvrCheckServers)});
  SXB reconfigure{};
  reconfigure.dwClass = kSxbPrint;
  reconfigure.dwFunction = kPrintReconfigure;
  Ignore(Status{DoPrintRequest(&reconfigure, 0)});
  Ignore(Status{DoSNBRequest(nullptr, &config, kSnbNewConfig)});
}

}  // namespace

int DbaseProcessChange(int value) {
  const std::lock_guard lock(reload_mutex);
  // The error log is loaded afresh with the next failure.
  Ignore(Status{LogError(0, {}, 0, kLogUnload)});
  const uint32_t changes = DbaseGetStatus(PrintSpoolPath());
  if ((changes & (kChangedConfig | kChangedResources)) == 0) return value;

  PauseServer();
  GenEnterCritical();
  if ((changes & kChangedConfig) != 0) {
    ServerConfigRecord config{};
    if (Status status = ReadServerConfig(&config, pKernInfo->szCtrlDir.view())) {
      // The configuration in force stays.
      Ignore(Status{LogError(status, kModule, kLineConfig)});
    } else {
      TakeOverConfig(config);
    }
  }
  if ((changes & kChangedResources) != 0) {
    if (Status status = UpdateResources())
      Ignore(Status{LogError(status, kModule, kLineResources)});
  }
  RestartServer();
  GenExitCritical();
  return value;
}

Status CreateThreads() { return NO_ERROR; }

Status OSDepInit() {
  KernelInfo& k = *pKernInfo;
  k.dwServerPid = os2::CurrentProcessId();
  k.dwPriorityClass = kPriorityForegroundServer;
  Ignore(os2::DosSetPriority(os2::kScopeProcess, os2::kPriorityForegroundServer, 0, 0));
  return CreateThreads();
}

}  // namespace qm::core
