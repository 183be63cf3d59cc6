#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "base/endian.h"

// The 1 MiB of a DOS session's memory. Every access names a segment, an offset and a length,
// and is refused when it would pass the end of the memory: segment x 16 + offset can reach
// beyond it (FFFF:FFFF is 0x10FFEF), and a length more.
namespace qm::dos {

constexpr uint32_t kMemorySize = 0x100000;

struct FarPointer {
  uint16_t offset = 0;
  uint16_t segment = 0;

  constexpr uint32_t linear() const { return uint32_t{segment} * 16 + offset; }
  constexpr bool null() const { return offset == 0 && segment == 0; }
  constexpr FarPointer operator+(uint16_t distance) const {
    return {static_cast<uint16_t>(offset + distance), segment};
  }
  friend constexpr bool operator==(FarPointer, FarPointer) = default;
};

// A far pointer as DOS memory holds it: offset, then segment.
#pragma pack(push, 1)
struct StoredFarPointer {
  Le16 offset;
  Le16 segment;

  constexpr StoredFarPointer() = default;
  constexpr StoredFarPointer(FarPointer pointer)
      : offset(pointer.offset), segment(pointer.segment) {}
  constexpr FarPointer value() const { return {offset, segment}; }
};
#pragma pack(pop)
static_assert(sizeof(StoredFarPointer) == 4);

// Not thread-safe: a session's memory belongs to the one thread that runs the session.
class Memory {
 public:
  Memory();

  // The `length` bytes at `where`, or nothing when they do not all lie inside the memory.
  std::optional<MutableBytes> At(FarPointer where, uint32_t length);
  std::optional<Bytes> At(FarPointer where, uint32_t length) const;
  // The NUL-terminated string at `where`, without its NUL, when its NUL lies inside the memory
  // within `limit` bytes of its start.
  std::optional<std::string_view> String(FarPointer where, uint32_t limit = kMemorySize) const;

  // Copies a record in or out; false when it does not lie inside the memory.
  template <typename T>
  bool Read(FarPointer where, T* record) const {
    const std::optional<Bytes> bytes = At(where, sizeof(T));
    if (!bytes) return false;
    CopyBytes(*bytes, MutableBytesOf(*record));
    return true;
  }
  template <typename T>
  bool Write(FarPointer where, const T& record) {
    const std::optional<MutableBytes> bytes = At(where, sizeof(T));
    if (!bytes) return false;
    CopyBytes(BytesOf(record), *bytes);
    return true;
  }
  bool Put(FarPointer where, Bytes bytes);

 private:
  std::unique_ptr<uint8_t[]> bytes_;
};

}  // namespace qm::dos
