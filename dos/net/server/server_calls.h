#pragma once

#include <cstdint>
#include <string_view>

#include "client/api/records.h"
#include "dos/net/system/dos.h"

// The server administration calls (INT 21h AX=5Fxxh) of the active users, the server control
// and the detailed information, with the registers each takes. Names go through the scratch
// area; records come back into blocks of the session's memory.
namespace qm::net {

// 5FB8h (or 5FB0h when `fallback`): the active user at `*index` into `info`, a block of
// sizeof(USER_INFO) bytes; the index is advanced by the call.
DosError NextActiveUser(Dos& dos, std::string_view server_path, uint16_t* index, FarPointer info,
                        bool fallback = false);
// 5FCBh: logs the user off after `minutes`.
DosError TerminateUser(Dos& dos, std::string_view server_path, std::string_view user,
                       std::string_view machine, uint16_t minutes);
// 5FCCh: the control bits (bit 0x01: logins disabled), read or set.
DosResult<uint16_t> ServerControlBits(Dos& dos, std::string_view server_path);
DosError SetServerControlBits(Dos& dos, std::string_view server_path, uint16_t bits);
// 5FC8h: `message` as the server takes it (see ShutdownWarning).
DosError ScheduleShutdown(Dos& dos, std::string_view server_path, std::string_view message,
                          uint16_t minutes, uint16_t flags);
DosError CancelShutdown(Dos& dos, std::string_view server_path);  // 5FC9h
DosError FlushServer(Dos& dos, std::string_view server_path);     // 5FCDh
// 5FD4h: `length` bytes of the detailed server information into `reply`.
DosError DetailedInformation(Dos& dos, std::string_view server_path, FarPointer reply,
                             uint16_t length);

}  // namespace qm::net
