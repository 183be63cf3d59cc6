#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/os2/handles.h"

// Calls that reach the machine's drivers and installable file systems. The drivers live in
// qmeshd (loaded from CONFIG.SYS DEVICE= and IFS= lines, see driver.h); these calls carry the
// request to it over the machine's socket and return its answer. A driver may also have a
// part that runs inside the calling process; then the call goes there directly.
//
// Thread-safe. With no qmeshd running, the calls answer ERROR_NOT_READY.
namespace qm::os2 {

// A control call to the file system named `file_system` (such as "QUILLMES"): `data` carries
// the request and receives the reply from offset 0; `data_length` in: the request's length
// (the whole buffer when null), out: the reply's.
Status DosFSCtl(std::string_view file_system, uint32_t function, MutableBytes data,
                uint32_t* data_length = nullptr);

enum class AttachMode : uint32_t { kAttach = 0, kDetach = 1 };
// Attaches `device` ("X:" or "\DEV\LPT1") to the file system with the given data, or detaches
// it (the data then carries no meaning for most file systems).
Status DosFSAttach(std::string_view device, std::string_view file_system, Bytes data,
                   AttachMode mode);

// What DosQueryFSAttach reports of a drive or device.
enum class AttachType : uint32_t {
  kCharacterDevice = 1,
  kPseudoDevice = 2,
  kLocalDrive = 3,
  kRemoteDrive = 4,
};
struct FsAttachment {
  AttachType type = AttachType::kLocalDrive;
  std::string name;         // the device, as asked
  std::string file_system;  // "QUILLMES", or the host file system's kind for a local drive
  ByteVector attach_data;   // what the file system keeps for it (a network path)
};
// Level 1. A drive or device that is neither local nor attached gives ERROR_INVALID_DRIVE.
Result<FsAttachment> DosQueryFSAttach(std::string_view device);

// DosOpen of a device name ("FSLINK$", "\DEV\FSLINK$") gives a handle whose DosDevIOCtl calls
// reach the driver; files.h's DosOpen sends such names here.
Result<HFILE> OpenDevice(std::string_view name, uint32_t open_mode);
// `parameters` and `data` are in/out; the lengths are in: what is sent, out: what came back.
Status DosDevIOCtl(HFILE handle, uint32_t category, uint32_t function, MutableBytes parameters,
                   uint32_t* parameter_length, MutableBytes data, uint32_t* data_length);
// Whether `name` names a device of the machine (with or without "\DEV\").
bool IsDeviceName(std::string_view name);

}  // namespace qm::os2
