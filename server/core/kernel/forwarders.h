#pragma once

#include <cstdint>
#include <string_view>

#include "base/status.h"
#include "server/core/kernel/request_block.h"

// The core's way to the configuration library, which loads the service modules and the error
// log on first use: each call below forwards through the table that the library installs when
// the server starts it. The core cannot import from that library (it links against the core),
// so the library hands its entries over instead.
//
// Without a table, as in a process that runs the core alone: LogError prints one line on the
// standard error and returns the code; the module requests answer ERROR_FEATURE_OFF (90);
// DoSNBRequest answers ERROR_NOT_READY; GetUserInfo fails.
//
// Thread safety: the table is installed before any request thread runs and replaced only while
// no request runs; every call may be made from any thread.
namespace qm::core {

// Severities of LogError.
enum LogSeverity : uint32_t {
  kLogUnload = 1,  // free the error log library
  kLogGoOn = 2,    // log, and go on with the error as the result
  kLogFatal = 3,   // log, and remove the server
};

// Types of DoAuditRequest.
enum AuditType : uint32_t {
  kAuditServerStart = 1,
  kAuditLogin = 2,
  kAuditLogout = 3,
  kAuditAccess = 4,    // a path opened or refused
  kAuditPrintJob = 5,  // a print job was sent
  kAuditText = 6,      // administration function 9
  kAuditDisk = 7,
  kAuditCpu = 8,
  kAuditShutdown = 9,  // a free record: the block's letter (`kind`) and text
  kAuditUnload = 10,
};

// Types of DoNotifyRequest.
enum NotifyType : uint32_t {
  kNotifyLogin = 1,
  kNotifyLogout = 2,
  kNotifyPrintJob = 3,
  kNotifyDisk = 4,
  kNotifyCpu = 5,
  kNotifyUnload = 6,
  kNotifyShutdown = 7,    // broadcast the shutdown message with the minutes left
  kNotifyDisconnect = 8,  // warn a user before a disconnection
  kNotifyCancelShutdown = 9,
  kNotifyDirectMessage = 10,  // the block's text to everybody, as a direct message
};

// Types of DoRmtSvrRequest.
enum RmtSvrType : uint32_t {
  kRmtSvrAccountServers = 1,  // the block is the configuration's account-server list
  kRmtSvrCheckServers = 2,
  kRmtSvrListServers = 3,
  kRmtSvrUnload = 4,
  kRmtSvrSettingsList = 5,  // fill the control pipe's 128-byte list
  kRmtSvrResetAdapters = 6,
  kRmtSvrStop = 7,
};

// Types of DoSNBRequest.
enum SnbRequestType : uint32_t {
  kSnbStart = 1,
  kSnbCompletion = 2,  // a completed SXB back to the protocol module
  kSnbEndSession = 4,  // close the session after the reply
  kSnbNewConfig = 5,   // the parameter is the new ServerConfigRecord
  kSnbService = 6,     // a class 5 SXB
  kSnbUserInfo = 9,
};

// The record that the core and the print module hand to the audit and notify modules. Only
// the fields that a type names are filled; the rest stay zero.
struct ModuleRequest {
  uint32_t minutes = 0;        // notify 8: the minutes before the disconnection
  void* connection = nullptr;  // the CONNECTION body: audit 3, notify 2 and 8
  // Audit 4 the path, 6 the first text, 9 the shutdown text; audit 5 and notify 3 the print
  // resource's name; notify 10 the message.
  const char* text = nullptr;
  const char* secondText = nullptr;  // audit 6
  uint32_t hConnection = 0;          // audit 2, 4, 5, 6; notify 1, 3, 10
  uint32_t rights = 0;               // audit 4: the rights asked for
  uint32_t privileges = 0;           // audit 2, notify 1
  uint32_t byteCount = 0;            // audit 5, notify 3: the bytes of the print job
  char kind = 0;                     // audit 4: 'A' granted, 'D' denied; audit 9: '!'
};

// The start record of DoSNBRequest type 1.
struct SnbStartRecord {
  int argc = 0;
  char** argv = nullptr;
  uint32_t result = 0;
  // The server program's switches, a std::span<const Switch> (common/switches.h), which the
  // module passes over when it parses the same command line.
  const void* switches = nullptr;
  uint32_t semaphore = 0;
};

// The session of GetUserInfo.
struct SnbSessionQuery {
  uint32_t adapter = 0;
  uint32_t session = 0;
  uint32_t state = 0;        // out: 1 waiting for a request, 2 read stream, 3 write stream
  uint32_t lastCommand = 0;  // out
};

struct Forwarders {
  uint32_t (*logError)(uint32_t code, const char* module, uint32_t line, uint32_t severity);
  uint32_t (*doAuditRequest)(const void* block, uint32_t type);
  uint32_t (*doNotifyRequest)(const void* block, uint32_t type);
  uint32_t (*doPrintRequest)(SXB* sxb, uint32_t unload);
  uint32_t (*doRmtSvrRequest)(void* block, uint32_t type);
  uint32_t (*doSnbRequest)(void* block, void* parameter, uint32_t type);
  uint32_t (*getUserInfo)(uint32_t adapter, uint32_t session, uint32_t* state,
                          uint32_t* last_command);
};

// Installs `table` (copied); a null entry keeps the behaviour without a table. Null restores
// every default.
void InstallForwarders(const Forwarders* table);

// Reports an internal failure of `module` (a source module name such as "FILEMOD") at `line`;
// returns the result that the caller goes on with: the code itself after a log entry.
uint32_t LogError(uint32_t code, std::string_view module, uint32_t line,
                  uint32_t severity = kLogGoOn);
uint32_t DoAuditRequest(const void* block, uint32_t type);
uint32_t DoNotifyRequest(const void* block, uint32_t type);
uint32_t DoPrintRequest(SXB* sxb, uint32_t unload);
uint32_t DoRmtSvrRequest(void* block, uint32_t type);
uint32_t DoSNBRequest(void* block, void* parameter, uint32_t type);
uint32_t GetUserInfo(uint32_t adapter, uint32_t session, uint32_t* state, uint32_t* last_command);

}  // namespace qm::core
