#pragma once

#include "dos/net/servers/servers.h"

// The print job list of one server.
namespace qm::net {

struct Net;

// The jobs of `server` (chosen from the server list), with their control, the server's
// printers and streams, and the creation of new jobs, until Esc.
void ShowPrintJobs(Net& net, SelectedServer server);

}  // namespace qm::net
