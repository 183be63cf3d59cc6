#pragma once

#include <string>

#include "base/status.h"

// What the machine's own commands ask of qmeshd beyond the device and file-system calls.
namespace qm::os2 {

// NO_ERROR once qmeshd serves this process's machine; ERROR_NOT_READY while none runs.
Status PingKernel();
// Lines of text that say what qmeshd has loaded, attached and started.
Result<std::string> QueryKernelStatus();

}  // namespace qm::os2
