// Network messages.

#include "client/api/nos.h"
#include "client/api/packet.h"

using namespace qm;
using namespace qm::nos;

// The record goes out at offset 0 exactly as the caller filled it. No name in it is upper-cased
// here; message_block::SetToMachine does that when the record is built.
Status NOSSendMsg(const message_block* message) {
  if (message == nullptr) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  packet.request().Write(*message);
  return packet.Send(kSendMsg);
}

Status NOSGetMsg(message_block* message) { return GetRecord(kGetMsg, message); }
Status NOSGetMsgFlag(uint16_t* flag) { return GetWord(kGetMsgFlag, flag); }
Status NOSSetMsgFlag(uint16_t flag) { return SetWord(kSetMsgFlag, flag); }

// Messages are not popped up by this library.
Status NOSPopUpMsg() { return NOS_NOT_SUPPORTED; }

// The request has no fields, so the zero-filled packet is sent. Only the result comes back to the
// caller; a message record is copied out by NOSGetMsg.
Status NOSWaitForMessage() {
  FullPacket packet;
  return packet.Send(kWaitForMessage);
}

Status NOSGetMsgVector(uint32_t* vector) { return GetDoubleWord(kGetMsgVector, vector); }
Status NOSSetMsgVector(uint32_t vector) { return SetDoubleWord(kSetMsgVector, vector); }
