#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dos/net/system/dos.h"

// What the shell of another network (present when it answered NET's probe at start) tells of
// the drives it maps and the ports it captures. Its calls, as NET uses them:
//
//   5F8Dh  DL = the number of drive letters
//   EF02h  ES:SI = its drive flag table, a byte for each drive from A:; bit 0x01 or 0x02 a
//          mapping of its own (0x80 alone is a local drive)
//   EF04h  ES:SI = its server name table: 8 names of 48 bytes
//   E900h  DL = drive (0 = A:) -> AL = the drive's directory handle, AH = its server's place in
//          the name table (1 to 8)
//   E2h    DS:SI = {u16 2, u8 1, u8 directory handle}, ES:DI = {u16 length, u8 count, path}:
//          the volume and path of the handle
//   B802h  DH = port (0 = LPT1) -> AL not 0 when the shell captures the port
//
// A call that comes back with carry set counts as "no".
namespace qm::net {

uint8_t OtherShellDriveCount(Dos& dos);
// "\\" + server + "\" + volume and path of a drive the shell maps; nothing for another drive.
std::optional<std::string> OtherShellMapping(Dos& dos, uint8_t drive);
bool OtherShellCaptures(Dos& dos, uint8_t port);

}  // namespace qm::net
