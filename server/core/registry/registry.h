#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/os2/threads.h"

// The module registry: the server program registers as the kernel ("XDSKERNEL", slot 0), then
// each protocol module under its own name, and modules find each other's ids by name. The table
// lives in a shared segment of the machine, so every process of it sees one registry; a named
// mutex serialises the calls. Registering makes the module's queue, "\QUEUES\ORVD_XDS\" and the
// name, which the registering process reads.
//
// A slot belongs to its process: it is closed by DeRegister, by the exit list when the process
// ends, or, when the process was killed and ran no exit list, as soon as any call finds that
// the process is gone. A killed server never leaves a stale "already running".
//
// All calls are thread-safe.
namespace qm::core {

constexpr Status kRegistryFull{255};
constexpr Status kModuleRegistered{257};
constexpr Status kBadModuleId{258};
constexpr Status kKernelNotRegistered{261};
constexpr Status kModuleNotRegistered{0xFFFFFFFF};

constexpr std::string_view kKernelModuleName = "XDSKERNEL";
constexpr std::string_view kSnbModuleName = "SNB_MOD";
constexpr std::string_view kModuleQueuePrefix = "\\QUEUES\\ORVD_XDS\\";
constexpr size_t kModuleNameMax = 12;
constexpr uint32_t kKernelModuleId = 0;

// Upper-cases `name` in place and registers it: kModuleRegistered when a module of that name is
// registered; the kernel takes slot 0, any other name the first free slot from 1 once the
// kernel is registered (else kKernelNotRegistered); kRegistryFull when none is free. The
// queue's error, and those of the mutex, are returned as they are. An empty name or one over
// 12 characters is ERROR_INVALID_NAME. `unused` is not used.
Status Register(std::string& name, uint32_t unused, uint32_t* id);
// Closes a slot that this process registered: its queue is emptied and closed. kBadModuleId
// for an id of 10 or above, or a slot that this process did not register.
Status DeRegister(uint32_t id);
// The id of the registered module of exactly this name; kModuleNotRegistered when none.
Status GetModuleID(std::string_view name, uint32_t* id);
// The process that registered the module of this name; kModuleNotRegistered when none.
Status GetModuleProcess(std::string_view name, os2::PID* pid);

constexpr std::string_view kRegistryVersion = "1.00.00";
// Counts the calls. With `count`, stores the count of calls and returns it; otherwise copies
// the version text and its NUL into `buffer` when it has room and returns their length, 8.
uint32_t Version(std::span<char> buffer, uint32_t* count);

}  // namespace qm::core
