#pragma once

#include "platform/os2/files.h"

namespace qm::core {

// The drive letter of a path ('A' to 'Z'): its root's, its own, or the current drive.
char DriveOf(const os2::PathIn& path);

}  // namespace qm::core
