#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/dos/memory.h"
#include "platform/dos/session.h"
#include "platform/os2/handles.h"

// The character devices of DOS (NUL, CON, AUX, PRN, CLOCK$, COM1 to COM4 and LPT1 to LPT4)
// and the block device of the drives, as the kernel has them: their headers follow NUL in the
// device chain, and a path whose name is a device's (in any directory, with any extension, or
// as \DEV\NAME) opens that device. A printer port that the redirector took reaches the
// network; another one prints through the machine's PRINTER line of CONFIG.SYS, each open a
// print job, or answers "not ready" when the machine has none for it. A communications port
// without a line is not ready either; AUX is COM1 and PRN LPT1.
namespace qm::dos {

// Where the kernel keeps the headers, behind its code.
constexpr FarPointer kDeviceReturn{0x04F0, kKernelSegment};  // a RETF for the routines
constexpr FarPointer kDiskDevice{0x0500, kKernelSegment};    // the drives' block device

// Bits of the device information word (INT 21h AX=4400h).
constexpr uint16_t kDeviceIsCharacter = 0x0080;
constexpr uint16_t kDeviceRaw = 0x0020;
constexpr uint16_t kDeviceIsRemote = 0x8000;      // a file of another computer
constexpr uint16_t kStandardDeviceWord = 0x80D3;  // CON as the standard handles have it

// Links the kernel's devices into the chain behind NUL.
Status AddKernelDevices(Session& session);

// The device that `path` names, upper-cased ("LPT1"), or nothing.
std::optional<std::string> DeviceNameOf(std::string_view path);

struct OpenedDevice {
  Status status = NO_ERROR;
  os2::HFILE handle = os2::kNoHandle;
  uint16_t word = 0;  // its device information
  FarPointer header;
};
// Opens the device that `path` names with the DOS open mode's access and sharing (os2 form);
// nothing when `path` names no device.
std::optional<OpenedDevice> OpenDosDevice(Session& session, std::string_view path, uint32_t mode);

}  // namespace qm::dos
