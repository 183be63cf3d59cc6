#include "platform/netbios/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace qm::netbios {

sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(address);
  return at;
}

Result<host::Fd> BindUdp(uint32_t address, uint16_t port, bool shared) {
  host::Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return host::StatusFromErrno();
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  if (shared) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in at = SocketAddress(address, port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    return host::StatusFromErrno();
  }
  return fd;
}

Result<host::Fd> ListenTcp(uint32_t address, uint16_t port) {
  host::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return host::StatusFromErrno();
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in at = SocketAddress(address, port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
      ::listen(fd.get(), 128) != 0) {
    return host::StatusFromErrno();
  }
  return fd;
}

void KeepAlive(int fd) {
  const int on = 1, idle = 20, interval = 5, count = 4, unacknowledged_ms = 45000;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  // Data that the peer never acknowledges ends the session too.
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledged_ms, sizeof unacknowledged_ms);
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

namespace {

Result<sockaddr_un> UnixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return ERROR_FILENAME_EXCED_RANGE;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// A path too long for a socket address is reached through its directory.
struct ShortPath {
  explicit ShortPath(const std::string& path) : text(path) {
    if (path.size() < sizeof(sockaddr_un::sun_path)) return;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    directory =
        host::Fd(::open(path.substr(0, slash + 1).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (directory) text = "/proc/self/fd/" + std::to_string(directory.get()) + path.substr(slash);
  }
  host::Fd directory;
  std::string text;
};

}  // namespace

Result<host::Fd> ListenPackets(const std::string& path) {
  const ShortPath short_path(path);
  Result<sockaddr_un> address = UnixAddress(short_path.text);
  if (!address.ok()) return address.status();
  host::Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return host::StatusFromErrno();
  ::unlink(address->sun_path);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(fd.get(), 64) != 0) {
    return host::StatusFromErrno();
  }
  return fd;
}

Result<host::Fd> ConnectPackets(const std::string& path) {
  const ShortPath short_path(path);
  Result<sockaddr_un> address = UnixAddress(short_path.text);
  if (!address.ok()) return address.status();
  host::Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd) return host::StatusFromErrno();
  if (host::Retry([&] {
        return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
      }) != 0) {
    return ERROR_NOT_READY;
  }
  return fd;
}

Status SendPacket(int fd, Bytes head, Bytes tail, int passed) {
  iovec pieces[2] = {{const_cast<uint8_t*>(head.data()), head.size()},
                     {const_cast<uint8_t*>(tail.data()), tail.size()}};
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = tail.empty() ? 1 : 2;
  alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
  if (passed >= 0) {
    message.msg_control = room;
    message.msg_controllen = sizeof room;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passed, sizeof passed);
  }
  if (host::Retry([&] { return ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT); }) < 0) {
    return host::StatusFromErrno();
  }
  return NO_ERROR;
}

Result<size_t> ReceivePacket(int fd, MutableBytes buffer, host::Fd* passed) {
  iovec piece{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char room[CMSG_SPACE(sizeof(int))] = {};
  message.msg_control = room;
  message.msg_controllen = sizeof room;
  const ssize_t count = host::Retry([&] { return ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC); });
  if (count < 0) return errno == EAGAIN ? ERROR_NO_DATA : host::StatusFromErrno();
  if (count == 0) return ERROR_BROKEN_PIPE;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
      int received = -1;
      std::memcpy(&received, CMSG_DATA(header), sizeof received);
      if (passed) {
        passed->reset(received);
      } else {
        ::close(received);
      }
    }
  }
  if (message.msg_flags & MSG_TRUNC) return ERROR_BAD_LENGTH;
  return static_cast<size_t>(count);
}

}  // namespace qm::netbios
