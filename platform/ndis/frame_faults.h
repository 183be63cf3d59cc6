#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"

// Where tests make a card's wire unreliable. A card hands each frame that it receives through
// its FrameFaults before it indicates it, and so drops, repeats or reorders some of them. The
// choice depends only on the seed and the order of the frames, so that a test sees the same
// faults each run. Nothing of the product sets a plan but a card's PROTOCOL.INI section (the
// FAULT_ keywords) or a test.
namespace qm::ndis {

struct FaultPlan {
  uint32_t seed = 1;
  // Of every hundred frames, about this many: lost; indicated twice; held back and indicated
  // behind the next frame (or, when none comes soon, late). Together at most 100.
  uint8_t drop_percent = 0;
  uint8_t repeat_percent = 0;
  uint8_t reorder_percent = 0;

  bool any() const { return drop_percent || repeat_percent || reorder_percent; }
  bool valid() const { return drop_percent + repeat_percent + reorder_percent <= 100; }
};

// Not thread-safe: one card's receive side uses it.
class FrameFaults {
 public:
  explicit FrameFaults(const FaultPlan& plan);

  // Appends to `out` the frames to indicate now for one that arrived.
  void Arrive(ByteVector frame, std::vector<ByteVector>& out);
  // Whether a frame is held back, and the frame, for the card to indicate once it waited long
  // enough.
  bool holding() const { return held_.has_value(); }
  std::optional<ByteVector> TakeHeld();

  uint32_t dropped() const { return dropped_; }
  uint32_t repeated() const { return repeated_; }
  uint32_t reordered() const { return reordered_; }

 private:
  uint32_t Roll();

  FaultPlan plan_;
  uint64_t state_;
  std::optional<ByteVector> held_;
  uint32_t dropped_ = 0;
  uint32_t repeated_ = 0;
  uint32_t reordered_ = 0;
};

}  // namespace qm::ndis
