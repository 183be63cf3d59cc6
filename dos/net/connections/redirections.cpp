/*
 * Each call here loads the registers, goes through Call21 and hands back DOS's error or the
 * result. Those that take or return names place them in the session's scratch area, all from its
 * start, so one call overwrites the names of the one before. Results are therefore copied into
 * strings before returning. A name that does not fit is refused without calling DOS.
 */
#include "dos/net/connections/redirections.h"

#include <algorithm>

#include "platform/dos/session.h"

namespace qm::net {
namespace {

constexpr uint16_t kLocalName = 16;
constexpr uint16_t kNetworkName = 128;

}  // namespace

DosResult<Redirection> ReadRedirection(Dos& dos, uint16_t index, bool other_shell) {
  const FarPointer local = dos.scratch().at;
  const FarPointer network = dos.scratch() + kLocalName;
  if (std::optional<MutableBytes> area = dos.At(local, kLocalName + kNetworkName)) {
    // Clears the names of the previous call, which would otherwise remain wherever DOS writes
    // less.
    std::fill(area->begin(), area->end(), 0);
  }
  Registers registers;
  registers.ax = other_shell ? 0x5F8A : 0x5F02;
  registers.bx = index;
  registers.ds = local.segment;
  registers.si = local.offset;
  registers.es = network.segment;
  registers.di = network.offset;
  if (const DosError error = dos.Call21(registers); error != kNoDosError) return {.error = error};
  Redirection entry;
  // Any type other than 3 counts as a disk.
  entry.type = registers.bl() == 3 ? RedirectionType::kPrinter : RedirectionType::kDisk;
  entry.local = dos.String(local, kLocalName - 1);
  entry.network = dos.String(network, kNetworkName - 1);
  return {std::move(entry), kNoDosError};
}

DosError Redirect(Dos& dos, RedirectionType type, std::string_view local, std::string_view network,
                  std::string_view password, bool other_shell) {
  const FarPointer local_at = dos.scratch().at;
  const FarPointer network_at = dos.scratch() + kLocalName;
  // DOS looks for the password right behind the network name's NUL. "\\SRV\DATA" has 10 characters
  // and starts at byte 16, so its NUL is at 26 and the password at 27.
  const FarPointer password_at = network_at + static_cast<uint16_t>(network.size() + 1);
  // The sizes are tested before the first PutString, so nothing is written when they do not fit:
  // at most 15 characters for the local name, and 256 bytes for network name and password with
  // their two NULs.
  if (local.size() >= kLocalName || network.size() + password.size() + 2 > 2 * kNetworkName ||
      !dos.PutString(local_at, local) || !dos.PutString(network_at, network) ||
      !dos.PutString(password_at, password)) {
    return dos::kDosPathNotFound;
  }
  Registers registers;
  registers.ax = other_shell ? 0x5F8B : 0x5F03;
  registers.set_bl(static_cast<uint8_t>(type));
  registers.cx = 0;
  registers.ds = local_at.segment;
  registers.si = local_at.offset;
  registers.es = network_at.segment;
  registers.di = network_at.offset;
  // Held until the password has been wiped, so that the wipe follows a failed call too.
  const DosError error = dos.Call21(registers);
  // The password does not stay in the session's memory.
  if (std::optional<MutableBytes> typed =
          dos.At(password_at, static_cast<uint32_t>(password.size()))) {
    std::fill(typed->begin(), typed->end(), 0);
  }
  return error;
}

DosError CancelRedirection(Dos& dos, std::string_view local, bool other_shell) {
  const FarPointer at = dos.scratch().at;
  if (local.size() >= kLocalName || !dos.PutString(at, local)) return dos::kDosPathNotFound;
  Registers registers;
  registers.ax = other_shell ? 0x5F8C : 0x5F04;
  registers.ds = at.segment;
  registers.si = at.offset;
  return dos.Call21(registers);
}

DosResult<uint16_t> DriveInformation(Dos& dos, uint8_t drive) {
  Registers registers;
  registers.ax = 0x4409;
  // This call counts drives from 1 for A:, with 0 meaning the current drive, while the callers
  // count from 0.
  registers.set_bl(static_cast<uint8_t>(drive + 1));
  const DosError error = dos.Call21(registers);
  // DX is passed on after a failure as well, so the value means something only when ok() holds.
  return {registers.dx, error};
}

std::optional<std::string> TranslatePath(Dos& dos, std::string_view path) {
  // The path at ES:DI, the server's name for it at DS:SI.
  const FarPointer from = dos.scratch().at;
  const FarPointer to = dos.scratch() + kNetworkName;
  // A path of at most 127 characters and its NUL stay below byte 128, where the answer begins.
  if (path.size() >= kNetworkName || !dos.PutString(from, path)) return std::nullopt;
  Registers registers;
  registers.ax = 0x5FB3;
  registers.dx = 1;
  registers.es = from.segment;
  registers.di = from.offset;
  registers.ds = to.segment;
  registers.si = to.offset;
  if (dos.Call21(registers) != kNoDosError) return std::nullopt;
  return dos.String(to, kNetworkName - 1);
}

}  // namespace qm::net
