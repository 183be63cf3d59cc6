#include "server/core/kernel/forwarders.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace qm::core {
namespace {

uint32_t PrintError(uint32_t code, const char* module, uint32_t line, uint32_t severity) {
  if (severity == kLogUnload) return 0;
  std::fprintf(stderr, "Error %u (0x%08X), in %s, Line %u\n", code, code, module, line);
  return code;
}
uint32_t FeatureOff(const void*, uint32_t) { return ERROR_FEATURE_OFF; }
uint32_t PrintOff(SXB*, uint32_t) { return ERROR_FEATURE_OFF; }
uint32_t PeerOff(void*, uint32_t) { return ERROR_FEATURE_OFF; }
uint32_t NoProtocol(void*, void*, uint32_t) { return ERROR_NOT_READY; }
uint32_t NoUserInfo(uint32_t, uint32_t, uint32_t*, uint32_t*) { return 0xFFFFFFFF; }

constexpr Forwarders kDefaults{PrintError, FeatureOff, FeatureOff, PrintOff,
                               PeerOff,    NoProtocol, NoUserInfo};

// Each entry is replaced whole, so a reader sees the old one or the new one.
struct Table {
  std::atomic<decltype(Forwarders::logError)> logError{kDefaults.logError};
  std::atomic<decltype(Forwarders::doAuditRequest)> doAuditRequest{kDefaults.doAuditRequest};
  std::atomic<decltype(Forwarders::doNotifyRequest)> doNotifyRequest{kDefaults.doNotifyRequest};
  std::atomic<decltype(Forwarders::doPrintRequest)> doPrintRequest{kDefaults.doPrintRequest};
  std::atomic<decltype(Forwarders::doRmtSvrRequest)> doRmtSvrRequest{kDefaults.doRmtSvrRequest};
  std::atomic<decltype(Forwarders::doSnbRequest)> doSnbRequest{kDefaults.doSnbRequest};
  std::atomic<decltype(Forwarders::getUserInfo)> getUserInfo{kDefaults.getUserInfo};
};
Table table;

template <typename Entry>
void Install(std::atomic<Entry>& slot, Entry given, Entry fallback) {
  slot.store(given != nullptr ? given : fallback);
}

}  // namespace

void InstallForwarders(const Forwarders* given) {
  const Forwarders& t = given != nullptr ? *given : kDefaults;
  Install(table.logError, t.logError, kDefaults.logError);
  Install(table.doAuditRequest, t.doAuditRequest, kDefaults.doAuditRequest);
  Install(table.doNotifyRequest, t.doNotifyRequest, kDefaults.doNotifyRequest);
  Install(table.doPrintRequest, t.doPrintRequest, kDefaults.doPrintRequest);
  Install(table.doRmtSvrRequest, t.doRmtSvrRequest, kDefaults.doRmtSvrRequest);
  Install(table.doSnbRequest, t.doSnbRequest, kDefaults.doSnbRequest);
  Install(table.getUserInfo, t.getUserInfo, kDefaults.getUserInfo);
}

uint32_t LogError(uint32_t code, std::string_view module, uint32_t line, uint32_t severity) {
  const std::string name(module);
  return table.logError.load()(code, name.c_str(), line, severity);
}
uint32_t DoAuditRequest(const void* block, uint32_t type) {
  return table.doAuditRequest.load()(block, type);
}
uint32_t DoNotifyRequest(const void* block, uint32_t type) {
  return table.doNotifyRequest.load()(block, type);
}
uint32_t DoPrintRequest(SXB* sxb, uint32_t unload) {
  return table.doPrintRequest.load()(sxb, unload);
}
uint32_t DoRmtSvrRequest(void* block, uint32_t type) {
  return table.doRmtSvrRequest.load()(block, type);
}
uint32_t DoSNBRequest(void* block, void* parameter, uint32_t type) {
  return table.doSnbRequest.load()(block, parameter, type);
}
uint32_t GetUserInfo(uint32_t adapter, uint32_t session, uint32_t* state, uint32_t* last_command) {
  return table.getUserInfo.load()(adapter, session, state, last_command);
}

}  // namespace qm::core
