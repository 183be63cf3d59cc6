/*
 * Gives bounds-checked access to one zero-filled block of DOS memory, with each far pointer first
 * reduced to its linear address.
 */
#include "platform/dos/memory.h"

#include <cstring>

namespace qm::dos {

Memory::Memory() : bytes_(new uint8_t[kMemorySize]()) {}

std::optional<MutableBytes> Memory::At(FarPointer where, uint32_t length) {
  const uint32_t start = where.linear();
  // Testing the start first keeps the subtraction from wrapping. A start of 0xFFFFF admits length
  // 1 but not 2; a start of exactly 0x100000 admits only length 0.
  if (start > kMemorySize || length > kMemorySize - start) return std::nullopt;
  return MutableBytes(bytes_.get() + start, length);
}

std::optional<Bytes> Memory::At(FarPointer where, uint32_t length) const {
  const uint32_t start = where.linear();
  if (start > kMemorySize || length > kMemorySize - start) return std::nullopt;
  return Bytes(bytes_.get() + start, length);
}

std::optional<std::string_view> Memory::String(FarPointer where, uint32_t limit) const {
  const uint32_t start = where.linear();
  // Stricter than At: even an empty string needs one byte for its NUL.
  if (start >= kMemorySize) return std::nullopt;
  const uint32_t span = std::min(limit, kMemorySize - start);
  const auto* text = reinterpret_cast<const char*>(bytes_.get() + start);
  const void* nul = std::memchr(text, 0, span);
  if (nul == nullptr) return std::nullopt;
  return std::string_view(text, static_cast<size_t>(static_cast<const char*>(nul) - text));
}

bool Memory::Put(FarPointer where, Bytes bytes) {
  // Must precede the cast, which would cut a size of 2^32 + 1 down to 1.
  if (bytes.size() > kMemorySize) return false;
  const std::optional<MutableBytes> place = At(where, static_cast<uint32_t>(bytes.size()));
  if (!place) return false;
  CopyBytes(bytes, *place);
  return true;
}

}  // namespace qm::dos
