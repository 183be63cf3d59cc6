#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "base/status.h"
#include "platform/host/fd.h"

// The host sockets that both sides of the engine use.
namespace qm::netbios {

sockaddr_in SocketAddress(uint32_t address, uint16_t port);
// A UDP socket bound to the address and port; `shared` lets every machine of the host bind the
// same broadcast address, and each then hears every broadcast.
Result<host::Fd> BindUdp(uint32_t address, uint16_t port, bool shared);
Result<host::Fd> ListenTcp(uint32_t address, uint16_t port);
// Keep-alive probes on a session, so that a peer that has gone is noticed within a minute.
void KeepAlive(int fd);

// Packet sockets on a path (SOCK_SEQPACKET), for the clients of the name service.
Result<host::Fd> ListenPackets(const std::string& path);
Result<host::Fd> ConnectPackets(const std::string& path);
// One packet, with a descriptor riding along when `passed` is not -1.
Status SendPacket(int fd, Bytes head, Bytes tail, int passed = -1);
// One packet into `buffer`; its size, and in `passed` a descriptor that came with it.
Result<size_t> ReceivePacket(int fd, MutableBytes buffer, host::Fd* passed);

}  // namespace qm::netbios
