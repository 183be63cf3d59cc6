#pragma once

#include "base/status.h"

// The system's orderly shutdown. Here the system is the machine that this process belongs to
// (os2::MachineDirectory()), never the host: the machine goes down as `qmesh down` takes it
// down. This needs no window system, so programs without windows use it too.
namespace qm::pm {

// Ends the machine: its kernel, qmeshd, ends the programs that it runs and then itself; what
// they started and is still running is ended after it (asked with SIGTERM, killed 3 seconds
// later). The calling process is spared, since the shutdown program is itself one of the
// machine's programs. Processes of other machines and of the host are not touched. Returns once
// the machine is down: NO_ERROR, or ERROR_NOT_READY when it was not running.
Status WinShutdownSystem();

}  // namespace qm::pm
