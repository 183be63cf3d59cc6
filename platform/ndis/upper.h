#pragma once

#include <cstdint>

#include "platform/ndis/ndis.h"

// The contract between the NDIS protocol driver OV-NDIS ("OVNDIS$" to "OVNDIS4$") and the
// NetBIOS driver above it, which reaches it through the Protocol Manager: the NetBIOS driver
// registers with a binding to OV-NDIS's module name, is told to bind (InitiateBind with
// OV-NDIS's characteristics), and binds (OV-NDIS's SystemRequest kBind with its own
// characteristics, whose lower_dispatch is its UpperCallbacks). OV-NDIS's upper_dispatch is its
// UpperEntries. Each entry takes OV-NDIS's context (its characteristics' `data`); each callback
// the upper driver's (its characteristics' `data`).
namespace qm::ndis::upper {

// A piece of a frame to send, or a place to copy a received frame to. A list of pieces ends with
// a piece of length 0.
struct Piece {
  uint16_t length = 0;
  const uint8_t* data = nullptr;
};
struct DestinationPiece {
  uint16_t length = 0;
  uint8_t* data = nullptr;
};

// Transmit flags.
constexpr uint8_t kUpperSuppliesHeader = 0x04;  // the first pieces are the MAC header itself
constexpr uint8_t kConfirmWhenAccepted = 0x10;  // report completion once the MAC took the frame

struct TransmitRequest {
  uint16_t handle = 0;  // the upper's own word, given back with the completion
  uint8_t flags = 0;
  uint8_t destination[kStationAddressLength] = {};
  // One bit a piece from the top bit down: 1 = copy it into the driver's buffer, 0 = hand it to
  // the MAC by reference (it must then stay put until the completion).
  uint16_t copy_mask = 0;
  const Piece* pieces = nullptr;
};

struct CopyRequest {
  uint16_t* data_length = nullptr;  // receives the frame's data length
  uint8_t* header = nullptr;        // receives the 14 bytes of the normalised header
  const DestinationPiece* pieces = nullptr;
};
constexpr uint16_t kNormalisedHeaderSize = 14;

// OV-NDIS's upper dispatch table. In front of it, in the driver, lies the route callback slot.
struct UpperEntries {
  // False when the frame is refused (carry set).
  bool (*transmit)(const TransmitRequest& request, void* data) = nullptr;
  void (*nothing)(void* data) = nullptr;
  // Copies the first queued received frame. `start` 0 writes the header and copies from the
  // first data byte; a nonzero `start` resumes at data byte start - 16.
  void (*copy)(const CopyRequest& request, uint16_t start, void* data) = nullptr;
  // Removes the first queued received frame and gives its buffer back.
  void (*release)(void* data) = nullptr;
  // `reserved` is what the upper keeps of each frame for its own header (the register CX).
  void (*attach)(uint16_t reserved, void* data) = nullptr;
  void (*open)(void* data) = nullptr;
  const char* banner = nullptr;
  void (*return_at_once)(void* data) = nullptr;
  void (*add_multicast)(const uint8_t* address, void* data) = nullptr;
  void (*delete_multicast)(const uint8_t* address, void* data) = nullptr;
};

// The upper driver's information block, which its slot 3 points to.
struct UpperInfo {
  uint8_t station_address[kStationAddressLength] = {};  // at 0 in the 16-bit block
  uint32_t frames_sent = 0;                             // at 20
  uint16_t largest_data = 0;                            // at 56: data bytes a frame carries
};

// The 16 slots that OV-NDIS takes from the upper driver at Bind. Until the upper opens, and
// after it attaches, OV-NDIS uses defaults of its own in their place.
struct UpperCallbacks {
  // Slot 0: a transmit completed.
  void (*transmitted)(uint16_t handle, uint8_t flags, void* upper) = nullptr;
  // Slot 1: received frames wait (called with interrupts off); the upper copies and releases
  // them, now or later.
  void (*frames_waiting)(void* upper) = nullptr;
  // Slot 2: the MAC's IndicationComplete (called with interrupts off).
  void (*indication_complete)(void* upper) = nullptr;
  // Slot 3.
  UpperInfo* info = nullptr;
  void* unused[11] = {};
  // Slot 15: whether the upper wants the frame whose data begins at `data`, behind a MAC header
  // of `header_length` bytes.
  bool (*accept)(const uint8_t* data, uint16_t header_length, void* upper) = nullptr;
};

// Token Ring source routing: asked with `ax` 0 for the route to the destination of the header
// being built (it answers the route's length and points `*route` at its bytes), or with `ax`
// 0xFFFF for a received frame's header, to learn its route. `context` is what was installed
// with it.
using RouteCallback = uint16_t (*)(uint16_t ax, uint16_t cx, const uint8_t* header,
                                   const uint8_t** route, void* context);

// OV-NDIS's inter-driver entry: what its Device::InterDriverEntry points to. `bx` 0 installs
// `route` with its context and answers 0 with the number of route entries in `*entries`; any
// other `bx` answers 1.
struct InterDriver {
  uint16_t (*call)(uint16_t bx, RouteCallback route, void* route_context, uint16_t* entries,
                   void* data) = nullptr;
  void* data = nullptr;
};

}  // namespace qm::ndis::upper
