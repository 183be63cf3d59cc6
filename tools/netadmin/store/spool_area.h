#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"

// The files of a control directory that belong to the server's print and remote-boot services:
// the print queue's control file, the spool directory that the spool resource names, the spool
// files in it and the remote-boot files. Failures are silent to the user; the callers decide.
namespace qm::netadmin {

// The 132-byte header of QCONTROL: "Queue File" and NULs.
constexpr size_t kQueueFileHeaderSize = 132;

// Creates the file, replacing an old one, with the queue file header.
Status CreateQueueControlFile(std::string_view path);
// The path of the spool resource (the record of SPOOL.NET), or none when its record is shorter
// than the header's first 132 bytes or cannot be read. The path is bounded by its field.
std::optional<std::string> ReadSpoolDirectory(std::string_view control_dir);
// Deletes the spool files ("*._SP") of a spool directory.
void DeleteSpoolFiles(std::string_view spool_dir);
// Deletes the spool files and QCONTROL of the control directory's spool directory; false when
// the spool record cannot be read. The spool directory is the control directory's own SPOOL.NET
// when the record names no path, a network path, another control directory's SPOOL.NET, or when the
// control directory itself is reached by a network path: such a path names another directory on
// this computer.
bool ClearSpoolArea(std::string_view control_dir);
// Deletes RPL.DB and the files of SYSTEM.NET with the extensions TYP, BST, BSD, IMG and IMD.
void RemoveRemoteBootFiles(std::string_view control_dir);

}  // namespace qm::netadmin
