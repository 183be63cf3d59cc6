// Requests to servers: users, resources, paths, audit records, shutdown and control, and
// copying files on a server.

#include <algorithm>
#include <array>

#include "client/api/nos.h"
#include "client/api/packet.h"
#include "platform/os2/files.h"

using namespace qm;
using namespace qm::nos;

namespace {

// Account names come back in a field of fixed width, with the same 16 bytes as NetName.
constexpr size_t kAccountNameField = 16;
// Method 1 of DosSetFilePtr. With a distance of 0 it moves nothing and just reports where the file
// pointer stands.
constexpr uint32_t kFromCurrentPosition = 1;
// Shared by the requests that insist on a network path and refuse one that could not fit into a
// packet.
constexpr StringRule kServerPath = {.network_path = true, .shorter_than = kPacketSize};

// A request whose answer is a string at 0.
Status GetString(NosFunctionCode code, FullPacket& packet, char* out, uint32_t out_size) {
  // The packet must already hold its request. Send comes first because the answer is read from the
  // same bytes, so nothing of the request may be used after it.
  if (Status status = packet.Send(code)) return status;
  const std::string_view text = FieldString(packet.bytes());
  // The text is a view into the packet, so it has to be copied out before the caller's packet goes
  // away. A buffer that is too small is left untouched.
  if (!Fits(text, out, out_size)) return NOS_BUFFER_TOO_SMALL;
  CopyOut(text, out);
  return NO_ERROR;
}

// A request that carries only the path, upper-cased.
Status SendPath(NosFunctionCode code, std::optional<std::string_view> path) {
  // Takes the optional as Argument returns it, so that callers can pass a refused path straight on
  // and the refusal is turned into NOS_BAD_ARGUMENT here.
  if (!path) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  PutUpper(packet.request(), *path);
  return packet.Send(code);
}

}  // namespace

// Sends three strings in the order of the parameters. The first two keep their case and the third
// is upper-cased, like the paths of the other requests.
Status NOSCreateAudit(const char* first, const char* second, const char* third) {
  const auto a = Argument(first);
  const auto b = Argument(second);
  const auto c = Argument(third);
  if (!a || !b || !c) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  ByteWriter& request = packet.request();
  PutString(request, *a);
  PutString(request, *b);
  PutUpper(request, *c);
  return packet.Send(kCreateAudit);
}

Status NOSGetUserInfo(uint16_t* index, USER_INFO* info, const char* server_path) {
  return GetListRecord(kGetUserInfo, index, info, Argument(server_path));
}

// The parameters and the reply run in opposite orders: the reply begins with the word for
// `rights`, and the 64-byte description follows it. The word must therefore be taken off the
// reader first, or the description would start two bytes early.
Status NOSGetDirInfo(RESOURCE_DESCRIPTION* description, const char* resource_path,
                     uint16_t* rights) {
  const auto path = Argument(resource_path, {.network_path = true});
  if (!path) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  PutUpper(packet.request(), *path);
  if (Status status = packet.Send(kGetDirInfo)) return status;
  ByteReader reply = packet.reply();
  const uint16_t granted = reply.U16();
  SetOut(description, reply.Read<RESOURCE_DESCRIPTION>());
  SetOut(rights, granted);
  return NO_ERROR;
}

// Enumerates accounts. The caller passes a position in `index` and gets back the position to ask
// for next, as the server's reply gives it.
Status NOSGetUserAcct(uint16_t* index, char* name, uint32_t name_size, const char* server_path) {
  const auto path = Argument(server_path);
  if (index == nullptr || !path) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  packet.request().U16(*index);
  PutUpper(packet.request(), *path);
  if (Status status = packet.Send(kGetUserAcct)) return status;
  ByteReader reply = packet.reply();
  const uint16_t next = reply.U16();
  // Take limits the name to its 16 bytes, so a name that fills the field without a NUL does not
  // run on into the bytes behind it.
  const std::string_view account = FieldString(reply.Take(kAccountNameField));
  // Checked before `index` is advanced. If index 3 answers with 4 as the next one and the name
  // does not fit, `index` stays 3, and a second call with a larger buffer gets the same account
  // instead of skipping it.
  if (!Fits(account, name, name_size)) return NOS_BUFFER_TOO_SMALL;
  CopyOut(account, name);
  *index = next;
  return NO_ERROR;
}

// The level travels as a word in front of the path, although it is the last parameter. The
// translated path replaces the request in the packet, where GetString picks it up.
Status NOSTranslatePath(char* result, uint32_t result_size, const char* path, uint16_t level) {
  const auto given = Argument(path, {.network_path = true});
  if (!given) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  packet.request().U16(level);
  PutUpper(packet.request(), *given);
  return GetString(kTranslatePath, packet, result, result_size);
}

// Only the second string is upper-cased; the first goes out in the case the caller gave. Neither
// is held to the network-path rule here.
Status NOSCreateIndir(const char* first, const char* second) {
  const auto a = Argument(first);
  const auto b = Argument(second);
  if (!a || !b) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  PutString(packet.request(), *a);
  PutUpper(packet.request(), *b);
  return packet.Send(kCreateIndir);
}

Status NOSGetIndir(char* result, uint32_t result_size, const char* path) {
  const auto given = Argument(path);
  if (!given) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  PutUpper(packet.request(), *given);
  return GetString(kGetIndir, packet, result, result_size);
}

// The record is passed on whole, so the caller sees the field order of TIME_BLOCK, with minutes
// before hour and hundredths before seconds.
Status NOSGetTime(TIME_BLOCK* time, const char* server_path) {
  const auto path = Argument(server_path);
  if (!path) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  PutUpper(packet.request(), *path);
  if (Status status = packet.Send(kGetTime)) return status;
  SetOut(time, packet.reply().Read<TIME_BLOCK>());
  return NO_ERROR;
}

// The two words lead the request and the strings follow, the reverse of the parameter order. The
// path is the last string and the only one upper-cased, so the message keeps its case.
Status NOSShutdown(const char* text, const char* server_path, uint16_t first, uint16_t second) {
  const auto message = Argument(text);
  const auto path = Argument(server_path);
  if (!message || !path) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  ByteWriter& request = packet.request();
  request.U16(first);
  request.U16(second);
  PutString(request, *message);
  PutUpper(request, *path);
  return packet.Send(kShutdown);
}

// Limits the length of the path but does not ask for a network path, unlike NOSFlush.
Status NOSCancelShutdown(const char* server_path) {
  return SendPath(kCancelShutdown, Argument(server_path, {.shorter_than = kPacketSize}));
}

Status NOSStuffServerBuffer(const char* text, const char* server_path) {
  const auto keys = Argument(text);
  const auto path = Argument(server_path, {.network_path = true});
  if (!keys || !path) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  ByteWriter& request = packet.request();
  PutString(request, *keys);
  // This extra zero byte stands between the two strings, so the path begins one byte later than it
  // would directly after the keys.
  request.U8(0);
  PutUpper(request, *path);
  return packet.Send(kStuffServerBuffer);
}

Status NOSFlush(const char* server_path) {
  return SendPath(kFlush, Argument(server_path, kServerPath));
}

// User and machine may be left out, but both strings are written in any case, so that the path
// stays the third string of the request.
Status NOSTerminateUser(uint16_t word, const char* user, const char* machine,
                        const char* server_path) {
  const auto path = Argument(server_path, kServerPath);
  if (!path) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  ByteWriter& request = packet.request();
  request.U16(word);
  PutUpper(request, OptionalArgument(user));
  PutUpper(request, OptionalArgument(machine));
  PutUpper(request, *path);
  return packet.Send(kTerminateUser);
}

Status NOSServerControl(uint16_t first, uint16_t second, uint16_t* result,
                        const char* server_path) {
  const auto path = Argument(server_path, kServerPath);
  if (!path) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  ByteWriter& request = packet.request();
  request.U16(first);
  request.U16(second);
  PutUpper(request, *path);
  if (Status status = packet.Send(kServerControl)) return status;
  SetOut(result, packet.reply().U16());
  return NO_ERROR;
}

// The buffer length goes out with the request. The reply holds one word for `word` and then the
// data for `buffer`; without a buffer the data is dropped and the word is still delivered.
Status NOSGetResourceInfo(uint8_t* buffer, const char* path, uint16_t buffer_length,
                          uint16_t* word) {
  const auto resource = Argument(path, {.network_path = true});
  if (!resource) return NOS_BAD_ARGUMENT;
  FullPacket packet;
  packet.request().U16(buffer_length);
  PutUpper(packet.request(), *resource);
  if (Status status = packet.Send(kGetResourceInfo)) return status;
  // Never more than the caller's buffer takes, nor more than the reply holds.
  ByteReader reply = packet.reply();
  // Read before the data, so that remaining() below counts data bytes alone. With a buffer of 100
  // bytes and 40 bytes left in the reply, 40 are taken.
  const uint16_t answer = reply.U16();
  if (buffer != nullptr) {
    CopyBytes(reply.Take(std::min<size_t>(buffer_length, reply.remaining())),
              {buffer, buffer_length});
  }
  SetOut(word, answer);
  return NO_ERROR;
}

// Copies between two open files from their current positions. The positions are only queried, and
// this function does not move either pointer after the copy. `count` holds the wanted size on
// entry and the server's answer on success.
Status NOSCopyFile(uint32_t* count, os2::HFILE source, os2::HFILE target) {
  if (count == nullptr || source > UINT16_MAX || target > UINT16_MAX) return NOS_BAD_ARGUMENT;
  uint32_t source_position = 0;
  uint32_t target_position = 0;
  if (Status status = os2::DosSetFilePtr(source, 0, kFromCurrentPosition, &source_position)) {
    return status;
  }
  if (Status status = os2::DosSetFilePtr(target, 0, kFromCurrentPosition, &target_position)) {
    return status;
  }
  // The redirector knows the files by the machine's numbers of them, not by this process's
  // handles.
  const Result<uint32_t> source_number = os2::RemoteFileNumber(source);
  const Result<uint32_t> target_number = os2::RemoteFileNumber(target);
  if (!source_number.ok() || !target_number.ok()) return ERROR_INVALID_HANDLE;
  return NOSCopyFileAt(count, *source_number, source_position, *target_number, target_position);
}

// Takes the redirector's file numbers, not handles. They travel as 16-bit words, so a larger
// number is refused rather than cut to a different file: 0x10005 would otherwise become 5.
Status NOSCopyFileAt(uint32_t* count, uint32_t source_file, uint32_t source_position,
                     uint32_t target_file, uint32_t target_position) {
  if (count == nullptr) return NOS_BAD_ARGUMENT;
  if (source_file > UINT16_MAX || target_file > UINT16_MAX) return ERROR_INVALID_HANDLE;
  FullPacket packet;
  ByteWriter& request = packet.request();
  // The request is 24 bytes long: 8 zeros, the source number at 8, its position at 10, the target
  // number at 14, its position at 16 and the count at 20.
  request.Zeros(8);
  request.U16(static_cast<uint16_t>(source_file));
  request.U32(source_position);
  request.U16(static_cast<uint16_t>(target_file));
  request.U32(target_position);
  request.U32(*count);
  // A failed request returns before `count` is written, so the caller still has the size it asked
  // for.
  if (Status status = packet.Send(kCopyFile)) return status;
  *count = packet.reply().U32();
  return NO_ERROR;
}
