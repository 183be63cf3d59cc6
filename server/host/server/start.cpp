#include "server/host/server/start.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "formats/server_config.h"
#include "platform/os2/threads.h"
#include "server/core/admin/admin.h"
#include "server/core/common/messages.h"
#include "server/core/daemon/daemon.h"
#include "server/core/files/files.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/config_limits.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/registry/registry.h"
#include "server/core/resources/resources.h"
#include "server/host/config/config.h"
#include "server/host/server/switches.h"

namespace qm::server {
namespace {

constexpr std::string_view kServer = "SRV";

enum ServerMessage : uint32_t {
  kBanner = 1,
  kAlreadyRunning = 50,
  kStarted = 51,
  kRemoved = 57,
  kNoneRunning = 58,
  kShutdownNotice = 78,
};

constexpr uint32_t kFailurePauseMs = 2000;

// Whether the core is set up, so that a signal can shut it down.
std::atomic<bool> core_ready{false};
constexpr uint32_t kDefaultFiles = 50;
constexpr uint32_t kMostDirHandles = 1024;
constexpr size_t kShutdownNoticeMax = 78;

// The shutdown notice with its markers: the place of the minutes (the last '#') and of the
// plural ending (the last line end), which the timer loop fills in.
void LoadShutdownNotice() {
  std::array<char, kShutdownNoticeMax> buffer{};
  if (core::NLSGetMsg(kServer, kShutdownNotice, buffer) != core::MessageError::kNone) return;
  std::string text(UpToNul({buffer.data(), buffer.size()}));
  if (const size_t end = text.rfind('\n'); end != std::string::npos) {
    text[end] = static_cast<char>(0xFE);
  }
  if (const size_t minutes = text.rfind('#'); minutes != std::string::npos) {
    text[minutes] = static_cast<char>(0xFF);
  }
  core::SetShutdownMessage(text);
}

// The configuration and the switches into the kernel block.
Status Configure(std::span<const char* const> arguments, ServerConfigRecord* record) {
  if (Status status = ParseServerSwitches(arguments, kPassDirectory)) return status;
  core::KernelInfo& k = *core::pKernInfo;
  // The configuration library reads from the located control directory when none is given;
  // the rest of the core works in the same one, so it is fixed here for all of them.
  std::string directory = k.szCtrlDir.str();
  if (directory.empty()) directory = DirectoryWithoutEnd(core::LocateCtrlDir());
  k.szCtrlDir.AssignTerminated(directory);
  if (const uint32_t status = config::ReadConfigFile(record, directory.c_str())) {
    return static_cast<Status>(status);
  }
  core::LimitNetworkWords(*record, true);
  k.dwMaxLogins = record->max_logins;
  k.dwDirHandles = std::min<uint32_t>(record->dir_search_handles, kMostDirHandles);
  const uint32_t files = record->max_open_files;
  k.dwMaxFiles = files ? files : kDefaultFiles;
  core::SaveUpdateableParams(*record);
  static_cast<void>(
      core::DoRmtSvrRequest(record->account_servers.data(), core::kRmtSvrAccountServers));
  return ParseServerSwitches(arguments, kPassApply);
}

}  // namespace

Status StartServer(std::span<const char* const> arguments, ServerConfigRecord& record) {
  core::OSDepUtilInit();
  static_cast<void>(core::NLSPrintf(kServer, kBanner, "%u%.2u%.2u%c", {1, 0, 41, ' '}));

  // /REMOVE goes on to the registration, which tells whether a server runs.
  const Status check = ParseServerSwitches(arguments, kPassCheck);
  const bool remove = check == kServerRemoved;
  if (check != NO_ERROR && !remove) return check;

  std::string name(core::kKernelModuleName);
  uint32_t module_id = 0;
  if (Status status = core::Register(name, 0x20000, &module_id)) {
    if (status == core::kModuleRegistered && remove) {
      core::RemoveServer(0);
      static_cast<void>(core::NLSPrintf(kServer, kRemoved));
      return kServerRemoved;
    }
    if (status == core::kModuleRegistered) {
      static_cast<void>(core::NLSPrintf(kServer, kAlreadyRunning));
    }
    return status;
  }
  if (remove) {
    static_cast<void>(core::NLSPrintf(kServer, kNoneRunning));
    Ignore(core::DeRegister(module_id));
    return kServerRemoved;
  }

  core::ResetKernelInfo();
  core::KernelInfo& k = *core::pKernInfo;
  k.dwKernelModuleID = module_id;

  if (Status status = Configure(arguments, &record)) return status;

  if (Status status = core::OSDepInit()) return status;
  if (Status status = core::InitFileModule(k)) return status;
  if (Status status = core::GetDiskSpaceInfo()) return status;
  if (Status status = core::InitAdminModule()) return status;
  if (Status status = core::InitResourceModule()) return status;

  LoadShutdownNotice();
  static_cast<void>(core::DoAuditRequest(&record, core::kAuditServerStart));
  return NO_ERROR;
}

int ServerMain(int argc, char** argv) {
  // A signal asks for the same shutdown as an operator's, without the warnings. Before the core
  // is set up there is nothing to shut down: the program ends at once, its exit list freeing
  // what it registered, with ERROR_INTERRUPT, since it never served.
  os2::HandleTerminationSignals([](int) {
    if (core_ready) {
      core::RemoveServerQuietly(0);
    } else {
      os2::DosExit(os2::kExitProcess, ERROR_INTERRUPT);
    }
  });
  core::GenSetPriority(os2::kScopeThread, os2::kPriorityForegroundServer, 0);

  const std::span<const char* const> arguments(argv, static_cast<size_t>(argc));
  ServerConfigRecord record{};
  const Status start = StartServer(arguments, record);
  if (start == kServerRemoved) return os2::ProgramExitCode(start);
  if (start != NO_ERROR && start != kServerHelp) {
    core::GenIdle(kFailurePauseMs);
    return os2::ProgramExitCode(start);
  }

  // No session takes a request until the server is wholly up.
  core_ready = start == NO_ERROR;
  core::PauseServer();
  std::span<const core::Switch> switches = ServerSwitchTable();
  // After the server's help the protocol module shows its own, also when the help was asked
  // for in the server's own way ("SERVER ?"); the server then does not start.
  std::vector<char*> words(argv, argv + argc);
  std::string question = "/?";
  if (start == kServerHelp) {
    for (char*& word : words) {
      if (word != argv[0] && (std::string_view(word) == "?" || EqualsIgnoreCase(word, "HELP"))) {
        word = question.data();
      }
    }
  }
  words.push_back(nullptr);
  core::SnbStartRecord snb{.argc = argc, .argv = words.data(), .switches = &switches};
  uint32_t answer = core::DoSNBRequest(nullptr, &snb, core::kSnbStart);
  if (start == kServerHelp) answer = kServerHelp;
  if (answer != NO_ERROR) {
    core::GenIdle(kFailurePauseMs);
    return os2::ProgramExitCode(answer);
  }

  static_cast<void>(core::DoRmtSvrRequest(nullptr, core::kRmtSvrResetAdapters));
  // The reset freed the module and the list that it held: it is handed over again.
  static_cast<void>(
      core::DoRmtSvrRequest(record.account_servers.data(), core::kRmtSvrAccountServers));
  static_cast<void>(core::DoRmtSvrRequest(nullptr, core::kRmtSvrCheckServers));
  static_cast<void>(core::NLSPrintf(kServer, kStarted));
  core::RestartServer();

  const Status result = core::DaemonProcessing(SkipIdleGiven());
  static_cast<void>(core::DoRmtSvrRequest(nullptr, core::kRmtSvrStop));
  if (core::pKernInfo->dwShutdownFlags & core::shutdown_flag::kShutdownSystem) {
    Ignore(core::GenShutDown());
  }
  return os2::ProgramExitCode(result);
}

}  // namespace qm::server
