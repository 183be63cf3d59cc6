#pragma once

#include <cstdint>

#include "base/endian.h"
#include "platform/netbios/wire.h"

// The messages between a client of the engine and the machine's name service, one a packet on
// run/netbios.sock. A client's connection is its context: what it registered ends with it.
namespace qm::netbios::control {

enum class Kind : uint8_t {
  // Requests. Each is answered by a kDone with its tag, except as noted.
  kAddName = 1,          // name, flags kGroup; kDone carries the name number
  kDeleteName = 2,       // name
  kListen = 3,           // name, other = the caller ("*" any); answered by kListened or kDone
  kCancel = 4,           // target = the tag of a LISTEN or datagram receive
  kFindName = 5,         // name; kDone carries address and flags
  kReceiveDatagram = 6,  // number (0xFF any of the client's), flags kBroadcast; kDatagram
  kAdapterStatus = 7,    // name ("*" this machine); kStatus with the node status
  kReset = 8,            // drops all that the client holds on the adapter
  // On an adapter on frames, where the machine's name service carries the sessions and
  // datagrams.
  kCall = 9,           // name = the called, other = the caller; kListened or kDone
  kSendDatagram = 10,  // name = the destination, other = the sender, flags kBroadcast; the
                       // data follows; not answered
  // Answers.
  kDone = 0x81,
  kListened = 0x82,  // a session socket rides along; other = the caller, address = its address;
                     // on frames the six bytes of the peer's station address follow
  kDatagram = 0x83,  // other = the sender's name, name = the destination; the data follows
  kStatus = 0x84,    // the node status follows
};

constexpr uint8_t kGroup = 0x01;
constexpr uint8_t kBroadcast = 0x02;

#pragma pack(push, 1)
struct Message {
  Kind kind = Kind::kDone;
  uint8_t adapter = 0;
  uint8_t code = 0;  // a return code of the NCB
  uint8_t number = 0;
  uint8_t flags = 0;
  Le32 tag;
  Le32 target;
  Le32 address;
  wire::Name name{};
  wire::Name other{};
};
#pragma pack(pop)
static_assert(sizeof(Message) == 49);

// The most that follows a message: a datagram or a node status.
constexpr size_t kMaxPayload = 2048;

}  // namespace qm::netbios::control
