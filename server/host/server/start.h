#pragma once

#include <span>

#include "base/status.h"
#include "formats/server_config.h"

// The start of the dedicated server and its life: the program's entry.
namespace qm::server {

// Registers the process as the server's kernel and sets the core up from the configuration and
// the switches: 0; kServerHelp after the help; kServerRemoved once /REMOVE has told a running
// server to go (or found none); else the failing step's error. `record` receives the
// configuration as it was read.
Status StartServer(std::span<const char* const> arguments, ServerConfigRecord& record);

// The whole program: the exit status for the host.
int ServerMain(int argc, char** argv);

}  // namespace qm::server
