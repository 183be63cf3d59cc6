#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/os2/files.h"
#include "platform/os2/listing.h"
#include "platform/os2/records.h"

// The file calls on redirected drives, UNC paths and redirected devices. They go over the
// machine's socket to qmeshd, and from there to the file system that the path is attached to;
// paths on the machine's own drives never take that road. Not for use outside the file calls.
namespace qm::os2 {

// Whether a path belongs to another computer: a UNC path ("\\SERVER\RES\..."), or one on a
// drive that is not one of the machine's own (given, or the current drive). Makes no call.
bool IsRemotePath(PathIn path);
// Whether a name may be a device that a file system redirected: "\DEV\NAME", or a port name
// (LPT1 to LPT9, COM1 to COM9, PRN).
bool MayBeRedirectedDevice(PathIn path);

// Opens a remote path. A device name that no file system owns sets `*not_owned` (when given) so
// that the open can go to the machine's own device.
Result<Opened> RemoteOpen(std::string_view path, uint32_t open_flags, uint32_t open_mode,
                          uint32_t attributes, uint32_t size, Bytes eas, bool device,
                          bool* not_owned = nullptr);
// Calls on a handle that a remote open gave; ERROR_INVALID_HANDLE for any other handle.
Status RemoteSetFileSize(HFILE handle, uint32_t size);
Status RemoteSetFileLocks(HFILE handle, LockRange unlock, LockRange lock, uint32_t timeout_ms,
                          bool shared);
Status RemoteCancelLockRequest(HFILE handle);
Status RemoteQueryFileInfo(HFILE handle, uint32_t level, MutableBytes buffer, Bytes names);
Status RemoteSetFileInfo(HFILE handle, uint32_t level, Bytes buffer);
Result<FileStatus3> RemoteQueryFileStatus(HFILE handle);
// The open mode of a remote handle, or nothing for another handle.
std::optional<uint32_t> RemoteOpenMode(HFILE handle);

Status RemoteQueryPathInfo(std::string_view path, uint32_t level, MutableBytes buffer, Bytes names);
Status RemoteSetPathInfo(std::string_view path, uint32_t level, Bytes buffer);
Result<FileStatus3> RemoteQueryPathStatus(std::string_view path);
Status RemoteSetPathAttributes(std::string_view path, uint32_t attributes);
Status RemoteDelete(std::string_view path);
Status RemoteMove(PathIn from, PathIn to);
Status RemoteCreateDir(std::string_view path, Bytes eas);
Status RemoteDeleteDir(std::string_view path);
// A copy of which either side is remote, through reads and writes.
Status CopyThrough(PathIn from, PathIn to, bool replace);
Result<std::shared_ptr<Listing>> StartRemoteSearch(std::string_view pattern, uint32_t attributes,
                                                   uint32_t level, Bytes names);
Status RemoteQueryFSInfo(char drive, uint32_t level, MutableBytes buffer);
// Sets the current directory of a remote drive.
Status RemoteSetCurrentDir(std::string_view path);
// NO_ERROR when a file system owns the drive ('A' to 'Z'), else ERROR_INVALID_DRIVE.
Status RemoteDriveExists(char drive);
// Ends the calls of this process that wait in a remote file system (ERROR_INTERRUPT), as a
// termination signal does. Returns at once and makes no connection when there is none.
void CancelRemoteWaits();
// The drives that file systems have attached, bit 0 = A:; none when qmeshd is not reached.
uint32_t AttachedDriveMap();

}  // namespace qm::os2
