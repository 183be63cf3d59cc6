/*
 * Builds request messages in memory and feeds them to a Session with no network between. A Message
 * grows by chained calls, Send copies its bytes into the session's own receive area and decodes
 * them there, and LogIn takes one login through Decode and Encode so that later requests meet a
 * logged-in session. Word and Long pick little-endian fields out of the replies.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "formats/snb/wire.h"
#include "server/core/kernel/request_block.h"
#include "server/snb/codec.h"

// Requests written out byte by byte, and a session to decode them.
namespace qm::snb::test {

// A request message: the header of `command`, then the bytes given, in order.
class Message {
 public:
  explicit Message(uint8_t command, uint8_t tag = 0) {
    bytes_ = {'S', 'N', 'B', 0xFF, 0, 0, tag, command};
  }
  Message& U8(uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  // Low byte first: 0x1234 goes out as 34 12. U32 sends its low word first in the same way.
  Message& U16(uint16_t value) { return U8(value & 0xFF).U8(value >> 8); }
  Message& U32(uint32_t value) { return U16(value & 0xFFFF).U16(value >> 16); }
  Message& Text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  Message& CString(std::string_view text) { return Text(text).U8(0); }
  // A 16-byte name field, blank-padded.
  Message& Name(std::string_view name) {
    std::string field(name);
    // This also cuts a longer name to 16, so the fields behind it keep their offsets.
    field.resize(16, ' ');
    return Text(field);
  }
  Message& Zeros(size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
  }
  // Zeros up to `offset`.
  Message& To(size_t offset) { return Zeros(offset > bytes_.size() ? offset - bytes_.size() : 0); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

inline Decoded Send(Session& session, const std::vector<uint8_t>& bytes, bool incomplete = false,
                    MessageSource* rest = nullptr) {
  const MutableBytes area = session.ReceiveArea();
  // A message larger than the area is cut to what fits, and Decode is told that it is incomplete.
  const size_t length = std::min(bytes.size(), area.size());
  std::memcpy(area.data(), bytes.data(), length);
  return session.Decode(length, incomplete || bytes.size() > area.size(), rest);
}
inline Decoded Send(Session& session, const Message& message) {
  return Send(session, message.bytes());
}

// Logs the session in as the core would have.
inline void LogIn(Session& session) {
  // Header 8, name 16 and zeros 16 make 40 bytes; To adds the last 11.
  const Decoded decoded = Send(session, Message(SNB_LOGIN).Name("JOE").Zeros(16).To(51));
  if (decoded.sxb == nullptr) return;
  decoded.sxb->dwResult = 0;
  session.Encode(*decoded.sxb);
}

inline uint16_t Word(Bytes bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}
inline uint32_t Long(Bytes bytes, size_t offset) {
  // The high word is widened before the shift, which would otherwise reach the sign bit of an int.
  return Word(bytes, offset) | uint32_t{Word(bytes, offset + 2)} << 16;
}
inline std::vector<uint8_t> Copy(Bytes bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace qm::snb::test
