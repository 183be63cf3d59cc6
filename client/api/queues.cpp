// Print and mail queues, print streams and printers of servers.

#include "client/api/nos.h"
#include "client/api/packet.h"
#include "platform/os2/files.h"

using namespace qm;
using namespace qm::nos;

Status NOSGetQueue(uint16_t* index, QUEUE_ENTRY* entry, const char* queue_path) {
  // The index and the NUL take 3 of the 300 bytes, so the longest path that can be sent has 297
  // characters. One of 298 passes this check but is refused by Send, with the same
  // NOS_BAD_ARGUMENT.
  return GetListRecord(kGetQueue, index, entry,
                       Argument(queue_path, {.shorter_than = kPacketSize}));
}

Status NOSSetQueue(uint32_t value, const QUEUE_ENTRY* entry) {
  if (entry == nullptr) return NOS_BAD_ARGUMENT;
  // The high half names the open print job: the redirector knows it by the machine's number of
  // the file, not by this process's handle.
  const Result<uint32_t> job = os2::RemoteFileNumber(value >> 16);
  // The number must fit 16 bits because it is shifted into the high half below; a larger one would
  // lose its upper bits and name another job.
  if (!job.ok() || *job > UINT16_MAX) return ERROR_INVALID_HANDLE;
  FullPacket packet;
  // Only the high half is replaced. If handle 5 has the machine's number 0x12, the value
  // 0x00050002 is sent as 0x00120002.
  packet.request().U32((*job << 16) | (value & 0xFFFF));
  packet.request().Write(*entry);
  return packet.Send(kSetQueue);
}

// The packet's order differs from the parameters': index at 0, command at 2, value at 4 and the
// path at 8, last because its length varies.
Status NOSControlQueue(uint16_t index, uint16_t command, const char* queue_path, uint32_t value) {
  const auto path = Argument(queue_path);
  if (!path) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  ByteWriter& request = packet.request();
  request.U16(index);
  request.U16(command);
  request.U32(value);
  PutUpper(request, *path);
  return packet.Send(kControlQueue);
}

Status NOSGetStatus(uint16_t* index, PRINTER_STATUS* status, const char* path) {
  return GetListRecord(kGetStatus, index, status, Argument(path));
}

Status NOSGetStreamInfo(uint16_t* index, STREAM_INFO* stream, const char* path) {
  return GetListRecord(kGetStreamInfo, index, stream, Argument(path));
}

// The record goes between the index and the path, so GetListRecord's request layout does not
// apply. The index is only sent; the caller gets no next one.
Status NOSSetStreamInfo(uint16_t index, const STREAM_INFO* stream, const char* path) {
  const auto printer = Argument(path);
  if (stream == nullptr || !printer) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  ByteWriter& request = packet.request();
  request.U16(index);
  request.Write(*stream);
  PutUpper(request, *printer);
  return packet.Send(kSetStreamInfo);
}

Status NOSGetExtPrinterStatus(EXT_PRINTER_STATUS* status, const char* path, uint16_t index,
                              uint16_t* word) {
  // A path without two leading backslashes is refused here, while the other functions of this file
  // accept any string that is not null.
  const auto printer = Argument(path, {.network_path = true});
  if (!printer) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  packet.request().U16(index);
  PutUpper(packet.request(), *printer);
  if (Status result = packet.Send(kGetExtPrinterStatus)) return result;
  ByteReader reply = packet.reply();
  // The answer word precedes the record in the reply, so it has to be read first even when the
  // caller passes no place for it.
  const uint16_t answer = reply.U16();
  SetOut(status, reply.Read<EXT_PRINTER_STATUS>());
  SetOut(word, answer);
  return NO_ERROR;
}
