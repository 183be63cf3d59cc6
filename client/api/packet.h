#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"
#include "client/api/nos.h"

// What the functions of the interface share: the control packet and the checks of their
// arguments.
namespace qm::nos {

// One control call to the redirector.
Status Control(NosFunctionCode code, MutableBytes packet, uint32_t* length = nullptr);

// The data packet of one control call: the request is written from offset 0 and the reply
// overwrites it. Packets may carry passwords, so their bytes are wiped when they go.
template <size_t kSize>
class Packet {
 public:
  Packet() = default;
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  ~Packet() { Wipe(bytes_); }

  ByteWriter& request() { return writer_; }
  // Nothing is sent, and the answer is NOS_BAD_ARGUMENT, when the request did not fit.
  Status Send(NosFunctionCode code) {
    if (!writer_.ok()) return NOS_BAD_ARGUMENT;
    return Control(code, bytes_);
  }
  ByteReader reply() const { return ByteReader(bytes_); }
  MutableBytes bytes() { return bytes_; }

 private:
  std::array<uint8_t, kSize> bytes_{};
  ByteWriter writer_{bytes_};
};
using FullPacket = Packet<kPacketSize>;

// What a string argument must satisfy.
struct StringRule {
  bool network_path = false;       // begins with two backslashes
  size_t shorter_than = SIZE_MAX;  // the length check
};
// The argument when it is present and keeps the rule.
std::optional<std::string_view> Argument(const char* text, StringRule rule = {});
// An argument that may be left out: empty then.
inline std::string_view OptionalArgument(const char* text) { return text ? text : ""; }
inline bool IsNetworkPath(std::string_view text) { return text.starts_with("\\\\"); }

// Writes the text upper-cased, or as it stands, and a NUL behind it.
void PutUpper(ByteWriter& writer, std::string_view text);
void PutString(ByteWriter& writer, std::string_view text);

// The string at the start of a reply field: up to its NUL, or the whole field.
std::string_view FieldString(Bytes field);
// The string at the reader's position, which then stands behind its NUL.
std::string_view ReadString(ByteReader& reader);

// Whether an output string fits the caller's buffer (a missing buffer takes anything).
inline bool Fits(std::string_view text, const char* out, uint32_t out_size) {
  return out == nullptr || text.size() < out_size;
}
// Copies a string that Fits().
void CopyOut(std::string_view text, char* out);

template <typename T>
void SetOut(T* out, T value) {
  if (out != nullptr) *out = value;
}

// A word or double word that the redirector keeps: nothing goes out, it comes back at 0; or it
// goes out at 0 and only the result comes back.
Status GetWord(NosFunctionCode code, uint16_t* word);
Status SetWord(NosFunctionCode code, uint16_t word);
Status GetDoubleWord(NosFunctionCode code, uint32_t* value);
Status SetDoubleWord(NosFunctionCode code, uint32_t value);

// A record that nothing asks for: it comes back at 0.
template <Record T>
Status GetRecord(NosFunctionCode code, T* out) {
  FullPacket packet;
  if (Status status = packet.Send(code)) return status;
  SetOut(out, packet.reply().Read<T>());
  return NO_ERROR;
}

// One record of a list on a server: the word index and the path (upper-cased) go out at 0 and
// 2; the next index and the record come back at 0 and 2.
template <Record T>
Status GetListRecord(NosFunctionCode code, uint16_t* index, T* out,
                     std::optional<std::string_view> path) {
  if (index == nullptr || !path) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  packet.request().U16(*index);
  PutUpper(packet.request(), *path);
  if (Status status = packet.Send(code)) return status;
  ByteReader reply = packet.reply();
  const uint16_t next = reply.U16();
  SetOut(out, reply.Read<T>());
  *index = next;
  return NO_ERROR;
}

}  // namespace qm::nos
