// Starting and stopping the workstation, and the redirector's own settings.

#include "client/api/nos.h"
#include "client/api/packet.h"

using namespace qm;
using namespace qm::nos;

namespace {

// A machine name fills at most 15 bytes of a 16-byte field. In the reply of NOSGetMachineName the
// last byte is the name's number.
constexpr size_t kMachineNameLength = 15;

}  // namespace

// With `startup` null the request carries the name alone, and no parameters are sent.
Status NOSStartWorkstation(const char* machine_name, const STARTUP* startup) {
  const auto name = Argument(machine_name, {.shorter_than = kMachineNameLength + 1});
  if (!name) return NOS_BAD_ARGUMENT;
  Packet<20> packet;
  ByteWriter& request = packet.request();
  PutUpper(request, *name);
  if (startup != nullptr) {
    // Pads the name field so that the parameters start at byte 16, whatever the length of the
    // name: a name that took 6 bytes gets 10 zeros. The 4 bytes of STARTUP then fill the 20-byte
    // packet exactly. The length limit on the name keeps this difference from going below zero.
    request.Zeros(16 - request.position());
    request.Write(*startup);
  }
  return packet.Send(kStartWorkstation);
}

// Logs out first, because the logouts are themselves requests to the redirector that is about to
// stop. Their result does not hold up the stop.
Status NOSStopWorkstation() {
  Ignore(NOSLogoutAll());
  Packet<16> packet;
  return packet.Send(kStopWorkstation);
}

// A failed request sets `started` to false. When the name does not fit, no output is written,
// `started` included.
Status NOSGetMachineName(char* name, uint32_t name_size, uint8_t* name_number, bool* started) {
  Packet<16> packet;
  if (Status status = packet.Send(kGetMachineName)) {
    SetOut(started, false);
    return status;
  }
  ByteReader reply = packet.reply();
  const std::string_view machine = FieldString(reply.Take(kMachineNameLength));
  const uint8_t number = reply.U8();
  if (!Fits(machine, name, name_size)) return NOS_BUFFER_TOO_SMALL;
  CopyOut(machine, name);
  SetOut(name_number, number);
  SetOut(started, true);
  return NO_ERROR;
}

Status NOSGetAutoFail(uint8_t* value) {
  Packet<16> packet;
  if (Status status = packet.Send(kGetAutoFail)) return status;
  // Turns the lowest bit around, so a reply of 0 gives 1 and a reply of 1 gives 0. The other bits
  // pass unchanged.
  SetOut(value, static_cast<uint8_t>(packet.reply().U8() ^ 1));
  return NO_ERROR;
}

Status NOSGetRedirCtrlWord(uint16_t* word) { return GetWord(kGetRedirCtrlWord, word); }
Status NOSSetRedirCtrlWord(uint16_t word) { return SetWord(kSetRedirCtrlWord, word); }
Status NOSGetLPTTimeout(uint16_t* timeout) { return GetWord(kGetLPTTimeout, timeout); }
Status NOSSetLPTTimeout(uint16_t timeout) { return SetWord(kSetLPTTimeout, timeout); }

// The reply holds the flag in one byte, then a byte that is skipped, then the user name.
// NOSSetAutoLogin sends the flag as a full word.
Status NOSGetAutoLogin(char* name, uint32_t name_size, uint16_t* flag) {
  FullPacket packet;
  if (Status status = packet.Send(kGetAutoLogin)) return status;
  ByteReader reply = packet.reply();
  const uint8_t value = reply.U8();
  reply.Skip(1);
  const std::string_view user = ReadString(reply);
  if (!Fits(user, name, name_size)) return NOS_BUFFER_TOO_SMALL;
  CopyOut(user, name);
  SetOut(flag, uint16_t{value});
  return NO_ERROR;
}

// The password is upper-cased as well as the name. It is optional, while a refused user name ends
// the call.
Status NOSSetAutoLogin(const char* user, const char* password, uint16_t flag) {
  const auto name = Argument(user);
  if (!name) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  ByteWriter& request = packet.request();
  request.U16(flag);
  PutUpper(request, *name);
  PutUpper(request, OptionalArgument(password));
  return packet.Send(kSetAutoLogin);
}

Status NOSGetErrorText(uint32_t error, char* text, uint32_t text_size) {
  // The request has room for 16 bits only. Without this check a larger code would be cut and fetch
  // the text of another error.
  if (error > UINT16_MAX) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  packet.request().U16(static_cast<uint16_t>(error));
  if (Status status = packet.Send(kGetErrorText)) return status;
  ByteReader reply = packet.reply();
  const std::string_view message = ReadString(reply);
  if (!Fits(message, text, text_size)) return NOS_BUFFER_TOO_SMALL;
  CopyOut(message, text);
  return NO_ERROR;
}

Status NOSGetAddNameInfo(ADD_NAME_INFO* info) { return GetRecord(kGetAddNameInfo, info); }
