/*
 * Does the work that the interface functions share: checking string arguments, writing them into a
 * packet, making the control call and taking strings and words out of the reply. Packet::Send
 * reaches Control only when the whole request fitted. Request and reply use the same bytes, so a
 * request must be complete before Send, and the reply is read after it succeeded.
 */
#include "client/api/packet.h"

#include <algorithm>

#include "base/text.h"
#include "platform/os2/devices.h"

namespace qm::nos {

Status Control(NosFunctionCode code, MutableBytes packet, uint32_t* length) {
  return os2::DosFSCtl(kRedirectorName, code, packet, length);
}

std::optional<std::string_view> Argument(const char* text, StringRule rule) {
  if (text == nullptr) return std::nullopt;
  const std::string_view argument(text);
  if (rule.network_path && !IsNetworkPath(argument)) return std::nullopt;
  // The limit is exclusive: shorter_than = 300 lets 299 characters pass. Fields written beside the
  // string are not counted here; the writer's check in Send covers them.
  if (argument.size() >= rule.shorter_than) return std::nullopt;
  return argument;
}

void PutUpper(ByteWriter& writer, std::string_view text) {
  const MutableBytes place = writer.Reserve(text.size() + 1);
  // At least one byte is asked for, so an empty place means that the text did not fit and cannot
  // mean an empty text. The failure is reported later by Send.
  if (place.empty()) return;
  for (size_t i = 0; i < text.size(); ++i) place[i] = static_cast<uint8_t>(ToUpper(text[i]));
  place[text.size()] = 0;
}

void PutString(ByteWriter& writer, std::string_view text) { writer.CString(text); }

// The result points into the field itself. It must be used or copied before the packet is
// destroyed, since its destructor wipes the bytes.
std::string_view FieldString(Bytes field) { return UpToNul(AsText(field)); }

std::string_view ReadString(ByteReader& reader) {
  const Bytes rest = reader.TakeRest();
  const std::string_view text = FieldString(rest);
  // Step back to just behind the NUL, if there was one.
  const size_t used = std::min(text.size() + 1, rest.size());
  // TakeRest has moved the reader to the end. With 10 bytes taken from position 2 and the text
  // "ABC", used is 4 and the reader goes to 12 - 10 + 4 = 6. Without a NUL, used is 10 and it
  // stays at the end.
  reader.Seek(reader.position() - rest.size() + used);
  return text;
}

// Writes one byte more than the text has and checks no size, so Fits() must have been true: 15
// characters need a buffer of 16.
void CopyOut(std::string_view text, char* out) {
  if (out == nullptr) return;
  text.copy(out, text.size());
  out[text.size()] = '\0';
}

Status GetWord(NosFunctionCode code, uint16_t* word) {
  FullPacket packet;
  // Returning here leaves the caller's word untouched when the call fails.
  if (Status status = packet.Send(code)) return status;
  SetOut(word, packet.reply().U16());
  return NO_ERROR;
}

Status SetWord(NosFunctionCode code, uint16_t word) {
  FullPacket packet;
  packet.request().U16(word);
  return packet.Send(code);
}

Status GetDoubleWord(NosFunctionCode code, uint32_t* value) {
  FullPacket packet;
  if (Status status = packet.Send(code)) return status;
  SetOut(value, packet.reply().U32());
  return NO_ERROR;
}

Status SetDoubleWord(NosFunctionCode code, uint32_t value) {
  FullPacket packet;
  packet.request().U32(value);
  return packet.Send(code);
}

}  // namespace qm::nos
