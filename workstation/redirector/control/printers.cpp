// The control calls of print queues, printers and streams on servers, and of the printer
// redirections of this workstation.

#include <cstring>

#include "base/text.h"
#include "client/api/records.h"
#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "workstation/redirector/control/handlers.h"
#include "workstation/redirector/files/drives.h"

namespace qm::redirector {
namespace {

using namespace snb;

constexpr std::string_view kDevicePrefix = "\\DEV\\";
constexpr size_t kDeviceNameSize = 8;

struct Indexed {
  uint16_t index = 0;
  ServerPath path;
};

// A word index at 0 and a server path at `from`.
Result<Indexed> IndexAndPath(const Call& call, size_t from = 2) {
  Indexed request;
  request.index = ByteReader(call.packet).U16();
  Strings in(call.packet, from);
  const std::string_view text = in.Next();
  if (!in.ok()) return ERROR_INVALID_PARAMETER;
  Result<ServerPath> path = SplitServerPath(text);
  if (!path.ok()) return path.status();
  request.path = std::move(*path);
  return request;
}

// A list request by index whose reply record, `size` bytes, starts with the next index and is
// passed on as it stands.
Status ListRecord(Call& call, uint8_t command, size_t size) {
  Result<Indexed> request = IndexAndPath(call);
  if (!request.ok()) return request.status();
  const IndexRequest message{.header = SnbHeader(command), .index = request->index};
  Result<ByteVector> reply = AskServer(call, request->path.server, BytesOf(message), size);
  if (!reply.ok()) return reply.status();
  call.Reply().Put(Bytes(*reply).first(size));
  return NO_ERROR;
}

}  // namespace

Status GetQueue(Call& call) {
  return ListRecord(call, SNB_GET_QUEUE_ENTRY, sizeof(uint16_t) + sizeof(QUEUE_ENTRY));
}

// The sequence number, then the server path; the reply is that of GetQueue.
Status GetQueueBySequence(Call& call) {
  const uint32_t sequence = ByteReader(call.packet).U32();
  Strings in(call.packet, sizeof(uint32_t));
  const std::string_view text = in.Next();
  if (!in.ok()) return ERROR_INVALID_PARAMETER;
  Result<ServerPath> path = SplitServerPath(text);
  if (!path.ok()) return path.status();
  const QueueSequenceRequest message{
      .header = SnbHeader(SNB_GET_QUEUE_SEQ), .index = 0, .sequence = sequence};
  constexpr size_t kRecord = sizeof(uint16_t) + sizeof(QUEUE_ENTRY);
  Result<ByteVector> reply = AskServer(call, path->server, BytesOf(message), kRecord);
  if (!reply.ok()) return reply.status();
  call.Reply().Put(Bytes(*reply).first(kRecord));
  return NO_ERROR;
}

// The printer record: the next printer's number, then the status as PRINTER_STATUS holds it.
Status GetPrinterStatus(Call& call) {
  return ListRecord(call, SNB_PRINTER_STATUS, sizeof(uint16_t) + sizeof(PRINTER_STATUS));
}

// The next stream's index, then STREAM_INFO.
Status GetStreamInfo(Call& call) {
  return ListRecord(call, SNB_GET_STREAM, sizeof(uint16_t) + sizeof(STREAM_INFO));
}

// The wire's record has the printer's state before its name; EXT_PRINTER_STATUS has the name
// first.
Status GetExtPrinterStatus(Call& call) {
  Result<Indexed> request = IndexAndPath(call);
  if (!request.ok()) return request.status();
  const IndexRequest message{.header = SnbHeader(SNB_X_PRINT_STATUS), .index = request->index};
  Result<ByteVector> reply =
      AskServer(call, request->path.server, BytesOf(message), kExtendedPrinterRecordSize);
  if (!reply.ok()) return reply.status();
  ByteReader in(*reply);
  const uint16_t next = in.U16();
  const uint8_t status = in.U8();
  const Bytes name = in.Take(kDeviceNameSize);
  const Bytes rest = in.Take(kExtendedPrinterRecordSize - 3 - kDeviceNameSize);
  ByteWriter out = call.Reply();
  out.U16(next);
  out.Put(name);
  out.U8(status);
  out.Put(rest);
  return NO_ERROR;
}

// The queue index (not used: the command names its job or printer by the value), the command,
// the 32-bit value and the server path.
Status ControlQueue(Call& call) {
  ByteReader words(call.packet);
  words.Skip(2);
  const uint16_t command = words.U16();
  const uint32_t value = words.U32();
  Result<Indexed> request = IndexAndPath(call, 8);
  if (!request.ok()) return request.status();
  if (command > 0xFF) return ERROR_INVALID_PARAMETER;
  const QueueControlRequest message{.header = SnbHeader(SNB_CONTROL_QUEUE),
                                    .control = static_cast<uint8_t>(command),
                                    .argument = value};
  Result<ByteVector> reply = AskServer(call, request->path.server, BytesOf(message), 0);
  return reply.ok() ? NO_ERROR : reply.status();
}

// The stream's index, its 13-byte record and the server path.
Status SetStreamInfo(Call& call) {
  ByteReader in(call.packet);
  in.Skip(2);
  const auto stream = in.Read<STREAM_INFO>();
  Result<Indexed> request = IndexAndPath(call, 2 + sizeof(STREAM_INFO));
  if (!request.ok()) return request.status();
  SetStreamRequest message{.header = SnbHeader(SNB_SET_STREAM),
                           .stream = request->index,
                           .enable = stream.is_set,
                           .pattern = {}};
  std::memcpy(message.pattern.data(), stream.queue_mask.chars.data(), message.pattern.size());
  Result<ByteVector> reply = AskServer(call, request->path.server, BytesOf(message), 0);
  return reply.ok() ? NO_ERROR : reply.status();
}

// The value's high half is the handle of the caller's open print job, a handle of the caller's
// own process, which the redirector cannot name a job by.
// The value's high half names the open print job by the machine's number of the file, as for a
// copy; a DOS session's handle names nothing here.
Status SetQueue(Call& call) {
  if (call.caller.files == nullptr) return ERROR_INVALID_HANDLE;
  ByteReader reader(call.packet);
  const uint32_t value = reader.U32();
  const auto entry = reader.Read<QUEUE_ENTRY>();
  if (!reader.ok()) return ERROR_INVALID_PARAMETER;
  Drives& drives = call.state.drives;
  const Result<uint64_t> job = call.caller.files->FileOf(&drives, value >> 16);
  if (!job.ok()) return ERROR_INVALID_HANDLE;
  return drives.SetQueueEntry(call.caller, *job, entry);
}

// The default printer was detached: when it is still attached here, it goes too.
Status CancelPrinter(Call& call) {
  const std::string device =
      ToUpper(UpToNul(AsText(Bytes(call.packet).first(std::min<size_t>(call.packet.size(), 16)))));
  if (device.empty()) return ERROR_INVALID_PARAMETER;
  if (call.state.drives.NetworkPathOf(device).ok()) return call.state.drives.Detach(device);
  return NO_ERROR;
}

// The printer redirections by index: the device name ("LPT1"), then its network path.
Status ListPrinter(Call& call) {
  const uint16_t index = ByteReader(call.packet).U16();
  uint16_t seen = 0;
  for (const Drives::Attached& attached : call.state.drives.List()) {
    if (!attached.device.starts_with(kDevicePrefix)) continue;
    if (seen++ != index) continue;
    ByteWriter reply = call.Reply();
    reply.CString(std::string_view(attached.device).substr(kDevicePrefix.size()));
    reply.CString(attached.network_path);
    return reply.ok() ? NO_ERROR : ERROR_BUFFER_OVERFLOW;
  }
  return ERROR_NO_MORE_FILES;
}

}  // namespace qm::redirector
