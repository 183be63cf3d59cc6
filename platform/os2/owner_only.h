#pragma once

#include "base/status.h"
#include "platform/os2/files.h"

namespace qm::os2 {

// Keeps a file or directory to the host user that runs the machine: a directory gets host mode
// 0700, a file 0600. For data that is as good as a password, such as a control directory's
// account files.
Status RestrictToOwner(PathIn path);

}  // namespace qm::os2
