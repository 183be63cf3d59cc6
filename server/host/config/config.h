#pragma once

#include <cstdint>

#include "base/export.h"
#include "formats/server_config.h"
#include "server/core/kernel/request_block.h"

// NSCONFIG, the configuration library of the server process. It reads the configuration record
// of a control directory, and it is the one way by which the server program, the core and the
// service modules reach the service modules: each forwarder loads its module by name the first
// time it is needed (DosLoadModule: from BEGINLIBPATH, then the installed lib/), binds the
// module's entries by ordinal, checks the option or run flag that switches the module on, and
// passes the request on. LogError reaches the error log library the same way.
//
// When the library is loaded it installs its forwarders into the core (InstallForwarders), so
// that the core's LogError, DoAuditRequest, ... go through it; when it is unloaded it takes them
// back. A process that links it therefore has them from its start, provided that it calls one of
// the exports below (as the server program calls ReadConfigFile): the linker leaves out a library
// that nothing calls.
//
// A load or bind failure prints SRV 61 with the module's name (or the name of a library that it
// needs and that is missing) and the error, and the forwarder returns the error. A module whose
// entry cannot be bound is freed again, and the next request loads it afresh.
//
// Thread safety: any forwarder may be called from any thread. A module is loaded once however
// many threads ask at once. An unload while other threads are still inside the module frees it
// when the last of them has returned, so code is never freed under a running thread; the unload
// then answers 0.
namespace qm::config {

// The entries of the service modules, at these ordinals.
constexpr uint32_t kRequestOrdinal = 2;   // every module's request entry
constexpr uint32_t kResponseOrdinal = 3;  // NSSNB: ProcessSXBResp
constexpr uint32_t kLogErcOrdinal = 2;    // NSERRLOG
constexpr uint32_t kFatalErrorOrdinal = 3;

using DoAuditRqFn = uint32_t (*)(const void* block, uint32_t type);               // NSAUDIT
using DoNotifyRqFn = uint32_t (*)(const void* block, uint32_t type);              // NSNOTIFY
using DoPrintRqFn = uint32_t (*)(qm::core::SXB* sxb);                             // NSPRINT
using DoRmtSvrRqFn = uint32_t (*)(void* block, uint32_t type);                    // NSPEER
using DoSNBRqFn = uint32_t (*)(void* block, void* parameter, uint32_t type);      // NSSNB
using ProcessSXBRespFn = uint32_t (*)(qm::core::SXB* sxb);                        // NSSNB
using LogErcFn = uint32_t (*)(uint32_t code, const char* module, uint32_t line);  // NSERRLOG
using FatalErrorFn = uint32_t (*)(uint32_t code, const char* module, uint32_t line);

// Print functions that the loader itself sends.
constexpr uint32_t kPrintStart = 1;  // once, after the module is loaded
constexpr uint32_t kPrintStop = 2;   // before it is freed

// The library's exports, by ordinal (1 to 8 in this order). Their names are the plain C names;
// in C++ call them qualified (qm::config::LogError), since the core has functions of the same
// names that an unqualified call would also find.

// The stream state (1 waiting for a request, 2 read stream, 3 write stream) and the last command
// of a session of the protocol module: 0, or 0xFFFFFFFF when it has no such session.
QM_EXPORT uint32_t GetUserInfo(uint32_t adapter, uint32_t session, uint32_t* state,
                               uint32_t* last_command);
// Type 2 hands a completed SXB (`block`) to ProcessSXBResp; every other type goes to DoSNBRq.
QM_EXPORT uint32_t DoSNBRequest(void* block, void* parameter, uint32_t type);
// The configuration record of `directory` (empty or null: the located control directory): 0,
// or the error after the message that says why.
QM_EXPORT uint32_t ReadConfigFile(ServerConfigRecord* record, const char* directory);
// 90 while auditing is off; type 10 frees the module.
QM_EXPORT uint32_t DoAuditRequest(const void* block, uint32_t type);
// 90 while printing is off; `unload` stops and frees the module (0 when it was not loaded).
// The module is started once, after it is loaded.
QM_EXPORT uint32_t DoPrintRequest(core::SXB* sxb, uint32_t unload);
// 90 while notification is off; type 6 frees the module.
QM_EXPORT uint32_t DoNotifyRequest(const void* block, uint32_t type);
// 90 while no account server is configured, except types 6 and 7 (and type 3, which also says
// that there is none); type 4 frees the module without calling it, type 6 frees it after the
// call.
QM_EXPORT uint32_t DoRmtSvrRequest(void* block, uint32_t type);
// Severity 2 logs and answers the code, 3 logs and removes the server, 1 frees the error log
// library (0); any other severity answers 1.
QM_EXPORT uint32_t LogError(uint32_t code, const char* module, uint32_t line, uint32_t severity);

}  // namespace qm::config
