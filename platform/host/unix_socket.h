#pragma once

#include <string>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/host/fd.h"

// Stream sockets at a path of the host, of any length: a path too long for a socket address is
// reached through its directory's descriptor.
namespace qm::host {

// ERROR_NOT_READY when nothing listens at the path.
Result<Fd> ConnectUnix(const std::string& path);
// Binds and listens; a socket file left at the path is replaced, so the caller must hold
// whatever lock makes it the one owner of the path.
Result<Fd> ListenUnix(const std::string& path);

// Sends all of `bytes` without raising SIGPIPE when the peer has gone.
Status SendAll(int fd, Bytes bytes);
// Fills all of `buffer`; ERROR_BROKEN_PIPE at the end of the stream.
Status ReceiveAll(int fd, MutableBytes buffer);

}  // namespace qm::host
