#include "dos/net/server/server_calls.h"

#include "base/bytes.h"

namespace qm::net {
namespace {

constexpr DosError kBadLength = 24;
// Where the strings of one call go in the scratch area: the server path first, then the names
// or the message, then the parameter block.
constexpr uint16_t kPathAt = 0x000, kFirstAt = 0x100, kSecondAt = 0x180, kBlockAt = 0x300;

// Places the server path and points ES:DI at it.
bool PlacePath(Dos& dos, std::string_view server_path, Registers& registers) {
  if (server_path.size() >= kFirstAt) return false;
  const FarPointer at = dos.scratch().at + kPathAt;
  if (!dos.PutString(at, server_path)) return false;
  registers.es = at.segment;
  registers.di = at.offset;
  return true;
}

FarPointer Place(Dos& dos, uint16_t offset, std::string_view text) {
  const FarPointer at = dos.scratch().at + offset;
  return dos.PutString(at, text) ? at : FarPointer{};
}

DosError PathOnly(Dos& dos, uint16_t function, std::string_view server_path) {
  Registers registers;
  registers.ax = function;
  if (!PlacePath(dos, server_path, registers)) return kBadLength;
  return dos.Call21(registers);
}

}  // namespace

DosError NextActiveUser(Dos& dos, std::string_view server_path, uint16_t* index, FarPointer info,
                        bool fallback) {
  Registers registers;
  registers.ax = fallback ? 0x5FB0 : 0x5FB8;
  registers.bx = *index;
  if (!PlacePath(dos, server_path, registers)) return kBadLength;
  registers.ds = info.segment;
  registers.si = info.offset;
  if (const DosError error = dos.Call21(registers)) return error;
  *index = registers.bx;
  return kNoDosError;
}

DosError TerminateUser(Dos& dos, std::string_view server_path, std::string_view user,
                       std::string_view machine, uint16_t minutes) {
  Registers registers;
  registers.ax = 0x5FCB;
  registers.cx = minutes;
  if (user.size() > 16 || machine.size() > 16) return kBadLength;
  if (!PlacePath(dos, server_path, registers)) return kBadLength;
  const FarPointer name = Place(dos, kFirstAt, user);
  const FarPointer station = Place(dos, kSecondAt, machine);
  registers.ds = name.segment;
  registers.si = name.offset;
  registers.dx = station.offset;
  return dos.Call21(registers);
}

DosResult<uint16_t> ServerControlBits(Dos& dos, std::string_view server_path) {
  Registers registers;
  registers.ax = 0x5FCC;
  registers.dx = 0;
  if (!PlacePath(dos, server_path, registers)) return {.error = kBadLength};
  if (const DosError error = dos.Call21(registers)) return {.error = error};
  return {registers.cx};
}

DosError SetServerControlBits(Dos& dos, std::string_view server_path, uint16_t bits) {
  Registers registers;
  registers.ax = 0x5FCC;
  registers.dx = 1;
  registers.cx = bits;
  if (!PlacePath(dos, server_path, registers)) return kBadLength;
  return dos.Call21(registers);
}

DosError ScheduleShutdown(Dos& dos, std::string_view server_path, std::string_view message,
                          uint16_t minutes, uint16_t flags) {
  Registers registers;
  registers.ax = 0x5FC8;
  registers.cx = minutes;
  registers.dx = flags;
  if (message.size() >= kBlockAt - kFirstAt) return kBadLength;
  if (!PlacePath(dos, server_path, registers)) return kBadLength;
  const FarPointer text = Place(dos, kFirstAt, message);
  registers.ds = text.segment;
  registers.si = text.offset;
  return dos.Call21(registers);
}

DosError CancelShutdown(Dos& dos, std::string_view server_path) {
  return PathOnly(dos, 0x5FC9, server_path);
}

DosError FlushServer(Dos& dos, std::string_view server_path) {
  return PathOnly(dos, 0x5FCD, server_path);
}

DosError DetailedInformation(Dos& dos, std::string_view server_path, FarPointer reply,
                             uint16_t length) {
  const FarPointer path = Place(dos, kPathAt, server_path);
  if (server_path.size() >= kFirstAt || path.null()) return kBadLength;
  // {far pointer to the path, three zero words, the reply's length, far pointer to the reply}
  const FarPointer block = dos.scratch().at + kBlockAt;
  std::optional<MutableBytes> bytes = dos.At(block, 16);
  if (!bytes) return kBadLength;
  ByteWriter out(*bytes);
  out.U16(path.offset);
  out.U16(path.segment);
  out.Zeros(6);
  out.U16(length);
  out.U16(reply.offset);
  out.U16(reply.segment);
  Registers registers;
  registers.ax = 0x5FD4;
  registers.ds = block.segment;
  registers.si = block.offset;
  return dos.Call21(registers);
}

}  // namespace qm::net
