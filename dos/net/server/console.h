#pragma once

// Taking over a server's console: the server's screen device shown on the local screen and
// read again at a set period, the keys typed here written to its keyboard device, and the
// options to read, copy or print a device and to write to one from the editor or a file.
namespace qm::net {

struct Net;
struct SelectedServer;

void RemoteConsole(Net& net, const SelectedServer& server);

}  // namespace qm::net
