#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/bytes.h"
#include "base/endian.h"
#include "base/status.h"
#include "formats/fslink.h"

// What both sides of the driver share: how the host's calls map onto the driver's strategy
// codes, and how its I/O control functions read their buffers.
namespace qm::fslink {

// Strategy request codes.
enum Strategy : uint8_t {
  kInit = 0x00,
  kRead = 0x04,
  kWrite = 0x08,
  kOpen = 0x0D,
  kClose = 0x0E,
  kGenericIoctl = 0x10,
};
// INIT, OPEN, CLOSE, generic I/O control and 0x04 to 0x0B (reads, writes, flushes, status)
// succeed; every other code is an unknown command.
constexpr Status StrategyStatus(uint8_t code) {
  const bool served = code == kInit || (code >= 0x04 && code <= 0x0B) || code == kOpen ||
                      code == kClose || code == kGenericIoctl;
  return served ? NO_ERROR : kUnknownCommand;
}

// Which side serves a function: the part in the caller's process (it acts on the caller's
// buffers or sessions) or the driver in qmeshd (it uses the driver's own data).
constexpr bool InCallersProcess(uint32_t function) {
  return function == kSubmitNcb || (function >= kLockMemory && function <= kQueryPhysicalAddress) ||
         function == kResetAdapter;
}

// A record of the caller's own process in a parameter or data buffer. These buffers never leave
// the process, so the record is its native form.
template <typename T>
bool Load(Bytes bytes, T* value) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (bytes.size() < sizeof(T)) return false;
  std::memcpy(static_cast<void*>(value), bytes.data(), sizeof(T));
  return true;
}
// An address that the caller passes, such as its NCB's.
template <typename T>
bool LoadAddress(Bytes bytes, T** pointer) {
  uintptr_t address = 0;
  if (!Load(bytes, &address)) return false;
  *pointer = reinterpret_cast<T*>(address);
  return true;
}
template <typename T>
bool Store(const T& value, MutableBytes bytes) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (bytes.size() < sizeof(T)) return false;
  std::memcpy(bytes.data(), static_cast<const void*>(&value), sizeof(T));
  return true;
}

// A little-endian number into a data buffer of the caller, with its length.
template <typename T>
Status Answer(T value, MutableBytes data, uint32_t* data_length) {
  const StoredNumber<T> stored(value);
  if (data.size() < sizeof stored) return ERROR_BUFFER_OVERFLOW;
  CopyBytes(BytesOf(stored), data);
  if (data_length) *data_length = sizeof stored;
  return NO_ERROR;
}

}  // namespace qm::fslink
