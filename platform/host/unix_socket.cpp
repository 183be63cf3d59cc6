#include "platform/host/unix_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "base/text.h"

namespace qm::host {
namespace {

// A socket address for `path`; `directory` receives the descriptor that a long path goes through
// and must stay open while the address is used.
Result<sockaddr_un> AddressOf(const std::string& path, Fd& directory) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = path;
  if (name.size() >= sizeof address.sun_path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ERROR_FILENAME_EXCED_RANGE;
    directory = Fd(::open(path.substr(0, slash + 1).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory) return StatusFromErrno();
    name = Format("/proc/self/fd/%d/%s", directory.get(), path.c_str() + slash + 1);
    if (name.size() >= sizeof address.sun_path) return ERROR_FILENAME_EXCED_RANGE;
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  return address;
}

}  // namespace

Result<Fd> ConnectUnix(const std::string& path) {
  Fd directory;
  Result<sockaddr_un> address = AddressOf(path, directory);
  if (!address.ok())
    return address.status() == ERROR_FILE_NOT_FOUND ? ERROR_NOT_READY : address.status();
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return StatusFromErrno();
  if (Retry([&] {
        return ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address),
                         sizeof *address);
      }) != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR) return ERROR_NOT_READY;
    return StatusFromErrno();
  }
  return socket;
}

Result<Fd> ListenUnix(const std::string& path) {
  Fd directory;
  Result<sockaddr_un> address = AddressOf(path, directory);
  if (!address.ok()) return address.status();
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return StatusFromErrno();
  if (::unlink(address->sun_path) != 0 && errno != ENOENT) return StatusFromErrno();
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(socket.get(), 64) != 0) {
    return StatusFromErrno();
  }
  return socket;
}

Status SendAll(int fd, Bytes bytes) {
  while (!bytes.empty()) {
    const ssize_t count =
        Retry([&] { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
    if (count < 0) return StatusFromErrno();
    bytes = bytes.subspan(static_cast<size_t>(count));
  }
  return NO_ERROR;
}

Status ReceiveAll(int fd, MutableBytes buffer) {
  while (!buffer.empty()) {
    const ssize_t count = Retry([&] { return ::recv(fd, buffer.data(), buffer.size(), 0); });
    if (count < 0) return StatusFromErrno();
    if (count == 0) return ERROR_BROKEN_PIPE;
    buffer = buffer.subspan(static_cast<size_t>(count));
  }
  return NO_ERROR;
}

}  // namespace qm::host
