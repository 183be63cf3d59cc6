#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/endian.h"

namespace qm {

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;
using ByteVector = std::vector<uint8_t>;

// A type whose memory is its outside form: bytes, stored numbers, FixedText and structs of these.
template <typename T>
concept Record = std::is_trivially_copyable_v<T> && alignof(T) == 1;

template <Record T>
Bytes BytesOf(const T& record) {
  return {reinterpret_cast<const uint8_t*>(&record), sizeof(T)};
}
template <Record T>
MutableBytes MutableBytesOf(T& record) {
  return {reinterpret_cast<uint8_t*>(&record), sizeof(T)};
}
inline Bytes AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
inline std::string_view AsText(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Copies as much of `from` as fits and returns the count. The two may overlap.
size_t CopyBytes(Bytes from, MutableBytes to);

// Overwrites a secret in a way that the compiler cannot drop.
void Wipe(MutableBytes secret);

// A cursor over outside bytes. Reading past the end yields zeros or nothing, and the failure
// sticks: read every field, then check ok() once. Views point into the reader's bytes.
class ByteReader {
 public:
  explicit ByteReader(Bytes bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  size_t position() const { return position_; }
  size_t remaining() const { return bytes_.size() - position_; }

  Bytes Take(size_t count) {
    if (count > remaining()) {
      Fail();
      return {};
    }
    position_ += count;
    return bytes_.subspan(position_ - count, count);
  }
  Bytes TakeRest() { return Take(remaining()); }
  void Skip(size_t count) { Take(count); }
  void Seek(size_t position);
  // Marks the input as bad, for a field that is present but makes no sense.
  void Fail() {
    ok_ = false;
    position_ = bytes_.size();
  }

  template <Record T>
  T Read() {
    T record{};
    const Bytes source = Take(sizeof(T));
    if (!source.empty()) std::memcpy(static_cast<void*>(&record), source.data(), sizeof(T));
    return record;
  }
  uint8_t U8() { return Read<uint8_t>(); }
  uint16_t U16() { return Read<Le16>(); }
  uint32_t U32() { return Read<Le32>(); }
  std::string_view Text(size_t length) { return AsText(Take(length)); }
  // A string whose NUL lies within the bytes; the NUL is consumed.
  std::string_view CString();

 private:
  Bytes bytes_;
  size_t position_ = 0;
  bool ok_ = true;
};

// A cursor that fills a buffer of fixed size. What does not fit is not written, and the failure
// sticks.
class ByteWriter {
 public:
  explicit ByteWriter(MutableBytes buffer) : buffer_(buffer) {}

  bool ok() const { return ok_; }
  size_t position() const { return position_; }
  size_t remaining() const { return ok_ ? buffer_.size() - position_ : 0; }
  MutableBytes written() const { return buffer_.first(position_); }

  // The next `count` bytes as they are, for the caller to fill.
  MutableBytes Reserve(size_t count) {
    if (count > remaining()) {
      ok_ = false;
      return {};
    }
    position_ += count;
    return buffer_.subspan(position_ - count, count);
  }
  void Put(Bytes bytes) { CopyBytes(bytes, Reserve(bytes.size())); }
  void Zeros(size_t count);

  template <Record T>
  void Write(const T& record) {
    Put(BytesOf(record));
  }
  void U8(uint8_t value) { Write(value); }
  void U16(uint16_t value) { Write(Le16(value)); }
  void U32(uint32_t value) { Write(Le32(value)); }
  void Text(std::string_view text) { Put(AsBytes(text)); }
  void CString(std::string_view text) {
    Text(text);
    U8(0);
  }

 private:
  MutableBytes buffer_;
  size_t position_ = 0;
  bool ok_ = true;
};

// For output whose size is not known beforehand: Append(archive, BytesOf(header)).
void Append(ByteVector& to, Bytes bytes);

}  // namespace qm
