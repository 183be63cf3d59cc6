#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "platform/ndis/ndis.h"
#include "platform/ndis/upper.h"

// The MAC headers of the three kinds of card: building them for a frame to send, checking and
// stripping them from a received frame, and the one header form that the driver above sees.
namespace qm::ovndis {

enum class MacKind : uint8_t { kEthernet, kTokenRing, kArcnet };

// A kind of card by the type name of its MAC, or nothing for a kind the driver cannot frame.
std::optional<MacKind> MacKindOf(std::string_view type_name);

constexpr uint16_t kEthernetType = 0x81D7;
constexpr uint16_t kMinimumIeeeLength = 46;
constexpr size_t kMaxRouteLength = 18;  // the longest routing field of a Token Ring frame
constexpr size_t kMaxHeaderLength = 14 + kMaxRouteLength + 8;
// Bytes of a received frame that hold any header with the longest route its field can name.
constexpr size_t kHeadBytes = 14 + 31 + 8;

// What the header of a frame depends on; set at start and at bind.
struct Framing {
  MacKind kind = MacKind::kEthernet;
  bool type_field = true;  // false: IEEE 802.3, the data length in place of the type
  bool no_multicasts = false;
  bool ipx_routing = false;
  uint8_t llc[8] = {};  // the 802.2 header of Token Ring frames
  uint8_t llc_length = 0;
  uint8_t station[ndis::kStationAddressLength] = {};
  ndis::upper::RouteCallback route = nullptr;
  void* route_context = nullptr;

  // The MAC header's length as its type's record gives it (Token Ring: the longest).
  uint16_t header_length() const;
  // The largest frame the kind carries.
  uint16_t largest_frame() const;
  void SetLlc(bool ipx, uint8_t protocol_id);
};

// Writes the header of a frame that carries `data_length` bytes to `destination` and returns
// its length, or nothing when the frame cannot be framed so.
std::optional<size_t> BuildHeader(const Framing& framing,
                                  const uint8_t (&destination)[ndis::kStationAddressLength],
                                  uint16_t data_length, MutableBytes out);

// The header length of a received frame that the driver takes, from its first bytes (`head`,
// at most kHeadBytes of them), or nothing for a frame that is not the driver's (refused with
// "frame not recognised").
std::optional<uint16_t> CheckReceived(const Framing& framing, Bytes head, uint16_t frame_size);

// Writes the 14-byte header that the driver above sees for a received frame and returns the
// frame's data length.
uint16_t NormaliseHeader(const Framing& framing, Bytes head, uint16_t header_length,
                         uint16_t frame_size, uint8_t (&out)[ndis::upper::kNormalisedHeaderSize]);

}  // namespace qm::ovndis
