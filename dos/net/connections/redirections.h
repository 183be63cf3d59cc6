#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dos/net/system/dos.h"

// The calls of drive and printer connections: the DOS redirection list, redirecting and
// cancelling (the other network shell's own variants of them when it is present), what DOS
// tells of a drive, and the server's name for a path.
namespace qm::net {

enum class RedirectionType : uint8_t { kPrinter = 3, kDisk = 4 };

struct Redirection {
  RedirectionType type = RedirectionType::kDisk;
  std::string local;    // "Y:", "LPT1", "PRN"
  std::string network;  // "\\SRV\DATA"
};

constexpr DosError kNoMoreRedirections = 18;

// 5F02h (5F8Ah with the other shell): the entry at `index`; error 18 ends the list.
DosResult<Redirection> ReadRedirection(Dos& dos, uint16_t index, bool other_shell);
// 5F03h (5F8Bh): `password` goes behind the network name's NUL.
DosError Redirect(Dos& dos, RedirectionType type, std::string_view local, std::string_view network,
                  std::string_view password, bool other_shell);
// 5F04h (5F8Ch).
DosError CancelRedirection(Dos& dos, std::string_view local, bool other_shell);

// 4409h for drive 0 = A:: DX, whose bit 0x1000 marks a remote drive and 0x8000 a SUBST drive.
DosResult<uint16_t> DriveInformation(Dos& dos, uint8_t drive);
constexpr uint16_t kRemoteDrive = 0x1000;
constexpr uint16_t kSubstDrive = 0x8000;

// 5FB3h: the server's name for `path`.
std::optional<std::string> TranslatePath(Dos& dos, std::string_view path);

}  // namespace qm::net
