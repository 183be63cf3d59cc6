/*
 * Puts questions to the other network's shell through DOS calls and turns whatever goes wrong into
 * "no": a count of 0, no mapping, not captured. A mapping takes four calls in turn, for the
 * drive's flags, its handle and server slot, the server names and the handle's path. The last of
 * them builds its request and reply in the session's scratch area, overwriting what was there.
 */
#include "dos/net/connections/other_shell.h"

#include "base/bytes.h"
#include "base/text.h"

namespace qm::net {
namespace {

constexpr uint8_t kShellMapping = 0x03;
constexpr uint32_t kDriveFlags = 32;
constexpr uint8_t kServerSlots = 8;
constexpr uint16_t kServerName = 48;
constexpr uint8_t kGetPath = 1;
constexpr uint16_t kPathReply = 260;

std::optional<uint8_t> ByteAt(Dos& dos, FarPointer table, uint32_t index) {
  std::optional<MutableBytes> byte = dos.At(table + static_cast<uint16_t>(index), 1);
  if (!byte) return std::nullopt;
  return (*byte)[0];
}

}  // namespace

uint8_t OtherShellDriveCount(Dos& dos) {
  Registers registers;
  registers.ax = 0x5F8D;
  if (dos.Call21(registers) != kNoDosError) return 0;
  return registers.dl();
}

std::optional<std::string> OtherShellMapping(Dos& dos, uint8_t drive) {
  if (drive >= kDriveFlags) return std::nullopt;
  Registers flags;
  flags.ax = 0xEF02;
  if (dos.Call21(flags) != kNoDosError) return std::nullopt;
  const std::optional<uint8_t> flag = ByteAt(dos, {flags.si, flags.es}, drive);
  // A flag of 0x80 has neither mapping bit and ends here, before a handle is asked for.
  if (!flag || (*flag & kShellMapping) == 0) return std::nullopt;

  Registers handle;
  handle.ax = 0xE900;
  handle.set_dl(drive);
  if (dos.Call21(handle) != kNoDosError) return std::nullopt;
  const uint8_t slot = handle.ah();
  // Slots count from 1, so slot 2 is the name at byte 48. A slot of 0 or above 8 would point
  // outside the name table.
  if (slot == 0 || slot > kServerSlots) return std::nullopt;

  Registers servers;
  servers.ax = 0xEF04;
  if (dos.Call21(servers) != kNoDosError) return std::nullopt;
  const FarPointer names{servers.si, servers.es};
  const std::string server = std::string(
      TrimRight(dos.String(names + static_cast<uint16_t>((slot - 1) * kServerName), kServerName)));
  if (server.empty()) return std::nullopt;

  // The request and the reply of the path call, in the scratch area.
  const FarPointer request = dos.scratch().at;
  // The request takes 4 bytes, so a reply from byte 16 on does not overlap it.
  const FarPointer reply = dos.scratch() + 16;
  std::optional<MutableBytes> asked = dos.At(request, 4);
  std::optional<MutableBytes> answer = dos.At(reply, kPathReply);
  if (!asked || !answer) return std::nullopt;
  const uint8_t ask[] = {2, 0, kGetPath, handle.al()};
  CopyBytes(Bytes(ask), *asked);
  // Old scratch contents must not be taken for a path if the shell fills in less than expected.
  std::fill(answer->begin(), answer->end(), 0);
  Registers path;
  path.set_ah(0xE2);
  path.ds = request.segment;
  path.si = request.offset;
  path.es = reply.segment;
  path.di = reply.offset;
  path.cx = kPathReply;
  if (dos.Call21(path) != kNoDosError) return std::nullopt;
  ByteReader reader(*answer);
  reader.Skip(2);
  // The count is one byte: with the 3 bytes before the text, even 255 characters fit in the 260 of
  // the reply.
  const uint8_t count = reader.U8();
  const std::string_view text = UpToNul(reader.Text(count));
  if (!reader.ok()) return std::nullopt;
  return Concat("\\\\", server, "\\", text);
}

bool OtherShellCaptures(Dos& dos, uint8_t port) {
  Registers registers;
  registers.ax = 0xB802;
  registers.set_dh(port);
  return dos.Call21(registers) == kNoDosError && registers.al() != 0;
}

}  // namespace qm::net
