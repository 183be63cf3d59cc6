#include "platform/ndis/frame_faults.h"

namespace qm::ndis {

FrameFaults::FrameFaults(const FaultPlan& plan) : plan_(plan), state_(plan.seed) {}

uint32_t FrameFaults::Roll() {
  // splitmix64: well spread for any seed, including small ones.
  state_ += 0x9E3779B97F4A7C15ull;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>((z ^ (z >> 31)) % 100);
}

void FrameFaults::Arrive(ByteVector frame, std::vector<ByteVector>& out) {
  if (!plan_.any()) {
    out.push_back(std::move(frame));
    return;
  }
  uint32_t roll = Roll();
  if (roll < plan_.drop_percent) {
    ++dropped_;
    return;
  }
  roll -= plan_.drop_percent;
  if (roll < plan_.repeat_percent) {
    ++repeated_;
    out.push_back(frame);
  } else if (roll - plan_.repeat_percent < plan_.reorder_percent && !held_) {
    ++reordered_;
    held_ = std::move(frame);
    return;
  }
  out.push_back(std::move(frame));
  if (held_) {
    out.push_back(std::move(*held_));
    held_.reset();
  }
}

std::optional<ByteVector> FrameFaults::TakeHeld() {
  std::optional<ByteVector> held = std::move(held_);
  held_.reset();
  return held;
}

}  // namespace qm::ndis
