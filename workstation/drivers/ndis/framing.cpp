#include "workstation/drivers/ndis/framing.h"

#include <algorithm>
#include <cstring>

#include "base/endian.h"

namespace qm::ovndis {
namespace {

using Address = uint8_t[ndis::kStationAddressLength];

struct EthernetHeader {
  Address destination;
  Address source;
  Be16 type_or_length;
};
static_assert(sizeof(EthernetHeader) == 14);

// Access control, frame control and the addresses; the routing field and the 802.2 header
// follow.
struct TokenRingHeader {
  uint8_t access_control;
  uint8_t frame_control;
  Address destination;
  Address source;
};
static_assert(sizeof(TokenRingHeader) == 14);

struct NormalisedHeader {
  Address destination;
  Address source;
  Be16 data_length;
};
static_assert(sizeof(NormalisedHeader) == ndis::upper::kNormalisedHeaderSize);

constexpr uint8_t kTokenRingFrameControl = 0x40;  // an LLC frame
constexpr uint8_t kRouteBit = 0x80;               // in the first source byte
constexpr uint8_t kRouteLengthMask = 0x1F;
constexpr uint8_t kSnap[] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x81, 0xD7};
constexpr uint8_t kIpxLlc[] = {0xE0, 0xE0, 0x03};
constexpr uint8_t kArcnetShortest = 253;  // longer data take a second length byte

constexpr Address kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool IsBroadcast(const Address& address) {
  return std::memcmp(address, kBroadcast, sizeof kBroadcast) == 0;
}

}  // namespace

std::optional<MacKind> MacKindOf(std::string_view type_name) {
  if (type_name == "802.3" || type_name == "DIX" || type_name == "DIX+802.3") {
    return MacKind::kEthernet;
  }
  if (type_name == "802.5") return MacKind::kTokenRing;
  if (type_name == "ARCNET") return MacKind::kArcnet;
  return std::nullopt;
}

uint16_t Framing::header_length() const {
  switch (kind) {
    case MacKind::kEthernet:
      return sizeof(EthernetHeader);
    case MacKind::kTokenRing:
      return static_cast<uint16_t>(sizeof(TokenRingHeader) + kMaxRouteLength + llc_length);
    case MacKind::kArcnet:
      return 4;
  }
  return 0;
}

uint16_t Framing::largest_frame() const {
  switch (kind) {
    case MacKind::kEthernet:
      return 1514;
    case MacKind::kTokenRing:
      return 4492;
    case MacKind::kArcnet:
      return 512;
  }
  return 0;
}

void Framing::SetLlc(bool ipx, uint8_t protocol_id) {
  ipx_routing = ipx;
  if (ipx) {
    std::memcpy(llc, kIpxLlc, sizeof kIpxLlc);
    llc_length = sizeof kIpxLlc;
  } else {
    std::memcpy(llc, kSnap, sizeof kSnap);
    llc[5] = protocol_id;
    llc_length = sizeof kSnap;
  }
}

std::optional<size_t> BuildHeader(const Framing& framing, const Address& destination,
                                  uint16_t data_length, MutableBytes out) {
  ByteWriter writer(out);
  switch (framing.kind) {
    case MacKind::kEthernet: {
      EthernetHeader header{};
      const bool group = (destination[0] & 0x01) != 0;
      std::memcpy(header.destination, group && framing.no_multicasts ? kBroadcast : destination,
                  sizeof header.destination);
      std::memcpy(header.source, framing.station, sizeof header.source);
      header.type_or_length =
          framing.type_field ? kEthernetType : std::max(data_length, kMinimumIeeeLength);
      writer.Write(header);
      break;
    }
    case MacKind::kTokenRing: {
      TokenRingHeader header{};
      header.frame_control = kTokenRingFrameControl;
      // Token Ring sends the group bit first: it is the top bit of the first byte.
      const bool group = (destination[0] & 0x80) != 0;
      std::memcpy(header.destination, group ? kBroadcast : destination, sizeof header.destination);
      std::memcpy(header.source, framing.station, sizeof header.source);
      const uint8_t* route = nullptr;
      uint16_t route_length = 0;
      if (framing.route) {
        route_length = framing.route(0, 0, reinterpret_cast<const uint8_t*>(&header), &route,
                                     framing.route_context);
      }
      if (route_length > kMaxRouteLength || (route_length && !route)) return std::nullopt;
      if (route_length) header.source[0] |= kRouteBit;
      writer.Write(header);
      if (route_length) writer.Put(Bytes(route, route_length));
      writer.Put(Bytes(framing.llc, framing.llc_length));
      break;
    }
    case MacKind::kArcnet: {
      const bool group = (destination[0] & 0x01) != 0 || IsBroadcast(destination);
      writer.U8(framing.station[0]);
      writer.U8(group ? 0 : destination[ndis::kStationAddressLength - 1]);
      if (data_length <= kArcnetShortest) {
        writer.U8(static_cast<uint8_t>(data_length));
      } else {
        if (data_length - kArcnetShortest - 1 > 0xFF) return std::nullopt;
        writer.U8(0);
        writer.U8(static_cast<uint8_t>(data_length - kArcnetShortest - 1));
      }
      break;
    }
  }
  if (!writer.ok()) return std::nullopt;
  return writer.position();
}

std::optional<uint16_t> CheckReceived(const Framing& framing, Bytes head, uint16_t frame_size) {
  ByteReader reader(head);
  size_t header_length = 0;
  switch (framing.kind) {
    case MacKind::kEthernet:
      reader.Skip(sizeof(EthernetHeader));
      header_length = sizeof(EthernetHeader);
      break;
    case MacKind::kTokenRing: {
      auto header = reader.Read<TokenRingHeader>();
      if (!reader.ok()) return std::nullopt;
      const bool routed = (header.source[0] & kRouteBit) != 0;
      header.source[0] &= static_cast<uint8_t>(~kRouteBit);
      if (std::memcmp(header.source, framing.station, sizeof header.source) == 0) {
        return std::nullopt;  // our own frame, come round the ring
      }
      if (routed) {
        const size_t route_length = head.size() > reader.position()
                                        ? head[reader.position()] & kRouteLengthMask
                                        : head.size();  // no routing field: fails below
        reader.Skip(route_length);
      }
      const Bytes llc = reader.Take(framing.llc_length);
      if (!reader.ok()) return std::nullopt;
      if (framing.ipx_routing && !std::equal(llc.begin(), llc.end(), kIpxLlc)) return std::nullopt;
      header_length = reader.position();
      break;
    }
    case MacKind::kArcnet:
      reader.Skip(2);
      header_length = reader.U8() == 0 ? 4 : 3;
      reader.Seek(header_length);
      break;
  }
  // The whole header lies in the bytes at hand and within the frame.
  if (!reader.ok() || header_length > frame_size) return std::nullopt;
  return static_cast<uint16_t>(header_length);
}

uint16_t NormaliseHeader(const Framing& framing, Bytes head, uint16_t header_length,
                         uint16_t frame_size, uint8_t (&out)[ndis::upper::kNormalisedHeaderSize]) {
  const auto data_length = static_cast<uint16_t>(frame_size - header_length);
  ByteReader reader(head);
  NormalisedHeader normal{};
  switch (framing.kind) {
    case MacKind::kEthernet:
      std::memcpy(out, head.data(), std::min(head.size(), sizeof out));
      return data_length;
    case MacKind::kTokenRing: {
      if (framing.route) {
        const uint8_t* route = nullptr;
        static_cast<void>(
            framing.route(0xFFFF, header_length, head.data(), &route, framing.route_context));
      }
      const auto header = reader.Read<TokenRingHeader>();
      std::memcpy(normal.destination, header.destination, sizeof normal.destination);
      std::memcpy(normal.source, header.source, sizeof normal.source);
      normal.source[0] &= static_cast<uint8_t>(~kRouteBit);
      break;
    }
    case MacKind::kArcnet:
      normal.source[ndis::kStationAddressLength - 1] = reader.U8();
      normal.destination[ndis::kStationAddressLength - 1] = reader.U8();
      break;
  }
  normal.data_length = data_length;
  std::memcpy(out, &normal, sizeof normal);
  return data_length;
}

}  // namespace qm::ovndis
