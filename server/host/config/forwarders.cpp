// The library's exports: each forwarder gates, loads and passes its request on.
#include <string>

#include "server/core/common/messages.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/host/config/config.h"
#include "server/host/config/module_slot.h"

namespace qm::config {
namespace {

constexpr uint32_t kNoAccountServersMessage = 14;
constexpr uint32_t kNoSession = 0xFFFFFFFF;
constexpr uint32_t kUnknownSeverity = 1;

// The slots are never destroyed: threads of the modules may still run while the process ends,
// and their code must stay where it is until then.
ModuleSlot& audit_module = *new ModuleSlot("NSAUDIT", {kRequestOrdinal, 0});
ModuleSlot& notify_module = *new ModuleSlot("NSNOTIFY", {kRequestOrdinal, 0});
ModuleSlot& print_module = *new ModuleSlot("NSPRINT", {kRequestOrdinal, 0});
ModuleSlot& peer_module = *new ModuleSlot("NSPEER", {kRequestOrdinal, 0});
ModuleSlot& snb_module = *new ModuleSlot("NSSNB", {kRequestOrdinal, kResponseOrdinal});
ModuleSlot& error_log_module = *new ModuleSlot("NSERRLOG", {kLogErcOrdinal, kFatalErrorOrdinal});

bool OptionOn(uint32_t bit) { return (core::pKernInfo->dwOptions.load() & bit) != 0; }

uint32_t CallPrint(LoadedModule& module, uint32_t function) {
  core::SXB sxb{};
  sxb.dwClass = core::kSxbPrint;
  sxb.dwFunction = function;
  return module.Entry<DoPrintRqFn>(0)(&sxb);
}

Status StartPrinting(LoadedModule& module) { return Status{CallPrint(module, kPrintStart)}; }

// The gate-free part of the audit and notify forwarders.
uint32_t Forward(ModuleSlot& slot, const void* block, uint32_t type, uint32_t unload_type) {
  if (type == unload_type) return slot.Unload(NO_ERROR);
  Result<ModuleUse> module = slot.Use();
  if (!module.ok()) return module.status();
  return (*module)->Entry<DoAuditRqFn>(0)(block, type);
}

}  // namespace

using core::pKernInfo;
namespace option = core::option;
namespace run_flag = core::run_flag;

uint32_t GetUserInfo(uint32_t adapter, uint32_t session, uint32_t* state, uint32_t* last_command) {
  core::SnbSessionQuery query;
  query.adapter = adapter;
  query.session = session;
  if (config::DoSNBRequest(nullptr, &query, core::kSnbUserInfo) != NO_ERROR) return kNoSession;
  if (state) *state = query.state;
  if (last_command) *last_command = query.lastCommand;
  return NO_ERROR;
}

uint32_t DoSNBRequest(void* block, void* parameter, uint32_t type) {
  Result<ModuleUse> module = snb_module.Use();
  if (!module.ok()) return module.status();
  if (type == core::kSnbCompletion) {
    return (*module)->Entry<ProcessSXBRespFn>(1)(static_cast<core::SXB*>(block));
  }
  return (*module)->Entry<DoSNBRqFn>(0)(block, parameter, type);
}

uint32_t ReadConfigFile(ServerConfigRecord* record, const char* directory) {
  if (record == nullptr) return ERROR_INVALID_PARAMETER;
  return core::ReadServerConfig(record, directory ? directory : "");
}

uint32_t DoAuditRequest(const void* block, uint32_t type) {
  if (!OptionOn(option::kAuditing)) return ERROR_FEATURE_OFF;
  return Forward(audit_module, block, type, core::kAuditUnload);
}

uint32_t DoNotifyRequest(const void* block, uint32_t type) {
  if (!OptionOn(option::kNotification)) return ERROR_FEATURE_OFF;
  return Forward(notify_module, block, type, core::kNotifyUnload);
}

uint32_t DoPrintRequest(core::SXB* sxb, uint32_t unload) {
  if (!OptionOn(option::kPrintServer)) return ERROR_FEATURE_OFF;
  if (unload != 0) {
    if (ModuleUse module = print_module.Loaded()) {
      static_cast<void>(CallPrint(*module, kPrintStop));
    }
    return print_module.Unload(NO_ERROR);
  }
  Result<ModuleUse> module = print_module.Use(&StartPrinting);
  if (!module.ok()) return module.status();
  if (sxb == nullptr) return ERROR_INVALID_PARAMETER;
  return (*module)->Entry<DoPrintRqFn>(0)(sxb);
}

uint32_t DoRmtSvrRequest(void* block, uint32_t type) {
  if (type == core::kRmtSvrUnload) return peer_module.Unload(ERROR_FEATURE_OFF);
  const bool account_servers =
      (pKernInfo->dwRunFlags.load() & run_flag::kAccountServerElsewhere) != 0;
  if (!account_servers) {
    if (type == core::kRmtSvrListServers) {
      static_cast<void>(core::NLSPrintf("SRV", kNoAccountServersMessage));
      return ERROR_FEATURE_OFF;
    }
    if (type != core::kRmtSvrResetAdapters && type != core::kRmtSvrStop) {
      return ERROR_FEATURE_OFF;
    }
  }
  uint32_t result = 0;
  {
    Result<ModuleUse> module = peer_module.Use();
    if (!module.ok()) return module.status();
    result = (*module)->Entry<DoRmtSvrRqFn>(0)(block, type);
  }
  if (type == core::kRmtSvrResetAdapters) return peer_module.Unload(NO_ERROR);
  return result;
}

uint32_t LogError(uint32_t code, const char* module, uint32_t line, uint32_t severity) {
  if (severity == core::kLogUnload) return error_log_module.Unload(NO_ERROR);
  Result<ModuleUse> library = error_log_module.Use();
  if (!library.ok()) return library.status();
  const char* name = module ? module : "";
  switch (severity) {
    case core::kLogGoOn:
      return (*library)->Entry<LogErcFn>(0)(code, name, line);
    case core::kLogFatal:
      return (*library)->Entry<FatalErrorFn>(1)(code, name, line);
    default:
      return kUnknownSeverity;
  }
}

}  // namespace qm::config
