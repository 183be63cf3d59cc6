#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "base/endian.h"

// The frame wire: NetBIOS names, datagrams and sessions carried straight in frames of the card
// (Ethernet type 0x81D7, through OV-NDIS), for a machine without an IP address. Every frame
// begins with one Header; what follows it is `length` bytes (a frame may be padded behind them).
// Numbers are little-endian. Names are the sixteen bytes of the NCB.
namespace qm::netbios::frames {

using Station = std::array<uint8_t, 6>;
constexpr Station kEveryStation = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr uint8_t kVersion = 1;

enum class Kind : uint8_t {
  // Names and datagrams: one frame each, not acknowledged. `sequence` is the asker's
  // transaction, given back in the answer.
  kNameRegistration = 0x01,  // to every station; data: the name; kGroup
  kNameConflict = 0x02,      // answer: the name is another station's; data: the name
  kNameQuery = 0x03,         // to every station; data: the name
  kNameAnswer = 0x04,        // data: the name; kGroup
  kNameRelease = 0x05,       // to every station; data: the name; kGroup
  kStatusQuery = 0x06,       // data: the name ('*' any)
  kStatusAnswer = 0x07,      // data: the node status, as on UDP
  kDatagram = 0x08,          // data: destination, source, the datagram; kBroadcastDatagram
  // Sessions. `to` and `from` are the two ends' connection numbers.
  kCall = 0x10,    // data: called name, calling name; `window`
  kAccept = 0x11,  // `window`
  kRefuse = 0x12,  // `code`: a wire::Refusal
  kData = 0x13,    // a piece of a message: `sequence`, kFirst, kLast
  kAck = 0x14,     // `acknowledged` and `window` only
  kProbe = 0x15,   // asks for a kAck: keep-alive, or a look at a closed window
  kClose = 0x16,   // the sender hung up; sequenced behind its data
  kAbort = 0x17,   // the connection has ended abnormally, or is not known
};

// Flags.
constexpr uint8_t kFirst = 0x01;  // the first piece of a message
constexpr uint8_t kLast = 0x02;   // the last piece of a message
constexpr uint8_t kGroup = 0x04;  // a group name
constexpr uint8_t kBroadcastDatagram = 0x08;

#pragma pack(push, 1)
struct Header {
  uint8_t version = kVersion;
  Kind kind = Kind::kAck;
  uint8_t flags = 0;
  uint8_t code = 0;
  Le16 length;  // of the data behind the header
  Le16 to;
  Le16 from;
  Le16 window;        // frames the sender takes beyond `acknowledged`
  Le32 sequence;      // of this frame in its direction, or a transaction
  Le32 acknowledged;  // the next sequence the sender expects
  Le64 holding;       // bit i: the sender holds frame acknowledged + 1 + i already
};
#pragma pack(pop)
static_assert(sizeof(Header) == 28);

// The header of a frame and its data; nullopt for anything that is not ours or is cut short.
struct Parsed {
  Header header;
  Bytes data;
};
std::optional<Parsed> Parse(Bytes frame);
// Whether the first bytes of a frame's data may be ours, for the card's receive filter.
bool LooksOurs(const uint8_t* data);

}  // namespace qm::netbios::frames
