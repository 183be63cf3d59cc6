#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qm {

// A number stored byte by byte in a fixed order. It has no alignment, so a struct made of these,
// of bytes and of FixedText is packed as it stands.
template <typename T, bool kBigEndian = false, size_t kWidth = sizeof(T)>
class StoredNumber {
 public:
  constexpr StoredNumber() = default;
  constexpr StoredNumber(T value) {
    const auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < kWidth; ++i) bytes_[Place(i)] = static_cast<uint8_t>(bits >> (8 * i));
  }

  constexpr T value() const {
    uint64_t bits = 0;
#pragma GCC unroll 8
    for (size_t i = 0; i < kWidth; ++i) bits |= uint64_t{bytes_[Place(i)]} << (8 * i);
    return static_cast<T>(bits);
  }
  constexpr operator T() const { return value(); }

 private:
  static constexpr size_t Place(size_t i) { return kBigEndian ? kWidth - 1 - i : i; }

  uint8_t bytes_[kWidth] = {};
};

using Le16 = StoredNumber<uint16_t>;
using Le24 = StoredNumber<uint32_t, false, 3>;
using Le32 = StoredNumber<uint32_t>;
using Le40 = StoredNumber<uint64_t, false, 5>;
using Le64 = StoredNumber<uint64_t>;
using LeSigned16 = StoredNumber<int16_t>;
using LeSigned32 = StoredNumber<int32_t>;
using Be16 = StoredNumber<uint16_t, true>;
using Be32 = StoredNumber<uint32_t, true>;

}  // namespace qm
