#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/endian.h"
#include "base/status.h"
#include "platform/netbios/ncb.h"

// What the programs that open the file-system link device "FSLINK$" hand it: the functions of
// its I/O control category and their records. Pointers that a caller passes (an NCB, a buffer)
// are the caller's native pointers: the functions that take them run in the caller's process.
namespace qm::fslink {

constexpr const char* kDeviceName = "FSLINK$";
constexpr uint32_t kIoctlCategory = 0xA3;  // FSL_IOCTL_CATEGORY

enum Function : uint32_t {
  kSubmitNcb = 0x00,             // FSL_SUBMIT_NCB: parameter = NcbBlock*
  kQueryPresent = 0x01,          // FSL_QUERY_PRESENT: data u32 := 1
  kQueryFreeSelectors = 0x02,    // FSL_QUERY_FREE_SELECTORS: data u16
  kLockMemory = 0x03,            // FSL_LOCK_MEMORY: parameter MemoryBlock, data the buffer
  kUnlockMemory = 0x04,          // FSL_UNLOCK_MEMORY: parameter MemoryBlock
  kMapGlobal = 0x05,             // FSL_MAP_GLOBAL: parameter MemoryBlock, data u64 address
  kFreeGlobal = 0x06,            // FSL_FREE_GLOBAL: parameter u64 address
  kMapGdtSelector = 0x07,        // FSL_MAP_GDT_SELECTOR: parameter MemoryBlock
  kQueryPhysicalAddress = 0x08,  // FSL_QUERY_PHYS_ADDR: parameter a pointer, data four u16
  kAllocSelector = 0x09,         // FSL_ALLOC_SELECTOR: data u16
  kFreeSelector = 0x0A,          // FSL_FREE_SELECTOR: data u16
  kResetAdapter = 0x0B,          // FSL_RESET_ADAPTER: parameter = Ncb*
  kQueryResetLimits = 0x0C,      // FSL_QUERY_RESET_LIMITS: data u16
  kRegisterRedirector = 0x0D,    // FSL_REGISTER_REDIRECTOR: data u64 entry
  kQueryRedirector = 0x0E,       // FSL_QUERY_REDIRECTOR: data u64 entry
  kRedirectorRequest = 0x0F,     // FSL_REDIRECTOR_REQUEST: RequestParm and RequestData
  kDaemonExchange = 0x10,        // FSL_DAEMON_EXCHANGE: RequestParm and RequestData
  kLastFunction = kDaemonExchange,
};

// A request code with this bit goes to the workstation daemon (FSL_DAEMON_BIT).
constexpr uint16_t kDaemonBit = 0x1000;

// How a failure of the driver reaches the caller of DosDevIOCtl: an error status whose low byte
// is the driver's code. "Unknown command" is ERROR_BAD_COMMAND.
constexpr Status DeviceError(uint8_t code) { return static_cast<Status>(0xFF00u | code); }
constexpr Status kUnknownCommand = ERROR_BAD_COMMAND;
// Neither the redirector nor a daemon is there to take the request.
constexpr uint8_t kNoTaker = 0x5A;
constexpr Status kNotTaken = DeviceError(kNoTaker);

// The parameter of a request for the redirector or the daemon, and of the daemon's exchange.
// It travels to the driver's own process, so it is exact.
#pragma pack(push, 1)
struct RequestParm {
  Le16 code;              // a NosFunctionCode, with kDaemonBit for the daemon; 0 = no answer
  Le16 parameter_length;  // 8
  Le16 data_length;       // 300
  Le16 result;            // the answer's result, 0 = success
};
#pragma pack(pop)
static_assert(sizeof(RequestParm) == 8);
constexpr uint16_t kRequestDataSize = 300;  // FslRequestData

// The data of a copy request for the daemon (code 0x800B), as the DOS-session bridge packs it
// into the zeroed 300 bytes. The DOS program's count and handles come first; behind them the
// bridge puts the files that those handles stand for in its own process, resolved in the
// session's handle table alone: the machine's numbers of the remote files (RemoteFileNumber)
// and their current positions. While the daemon serves the request, the link driver lends it
// the requesting process's files, so these numbers name that process's files and no others.
// The answer is the count of bytes copied at 0; the positions do not move.
#pragma pack(push, 1)
struct CopyRequest {
  Le32 count;          // in: bytes to copy; out: bytes copied
  Le16 source_handle;  // the DOS program's handles, as it gave them
  Le16 target_handle;
  Le32 source_file;  // the machine's number of the source file in the requesting process
  Le32 source_position;
  Le32 target_file;
  Le32 target_position;
};
#pragma pack(pop)
static_assert(sizeof(CopyRequest) == 24);

// What a program submits: the NCB, and a byte behind it that the driver sets to 1 while the
// submitter waits for the command and to 0 when it has woken.
struct NcbBlock {
  netbios::Ncb ncb;
  uint8_t wait = 0;
};
static_assert(std::is_standard_layout_v<NcbBlock>);

// The handle of a locked range.
struct LockHandle {
  uint32_t serial = 0;  // 0 = none
  uint8_t reserved[8] = {};
};
static_assert(sizeof(LockHandle) == 12);

// The parameter of the memory functions. A process's memory is its own and is never moved
// while it is mapped, so "linear", "global" and "physical" addresses are all the process's own.
struct MemoryBlock {
  uint16_t length = 0;
  uint8_t* linear = nullptr;  // set by kLockMemory
  uint16_t selector = 0;      // for kMapGdtSelector
  LockHandle lock;            // set by kLockMemory
  // kLockMemory fills it, when given, with the address of each page that the range touches:
  // PagesOf(linear, length) entries.
  uintptr_t* page_list = nullptr;
};
constexpr uintptr_t kPageSize = 4096;
inline size_t PagesOf(const void* address, size_t length) {
  if (length == 0) return 0;
  const auto start = reinterpret_cast<uintptr_t>(address);
  return (start + length - 1) / kPageSize - start / kPageSize + 1;
}

}  // namespace qm::fslink
