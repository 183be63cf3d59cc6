/*
 * Records each frame a card sends, then queues a copy on every other attached card, whose own
 * interrupt thread indicates it. A failure status set earlier stops a send before both steps.
 */
#include "platform/ndis/memory_card.h"

#include <algorithm>

namespace qm::ndis {

void Medium::Attach(MemoryCard* card) {
  const std::lock_guard lock(lock_);
  cards_.push_back(card);
}

void Medium::Detach(MemoryCard* card) {
  const std::lock_guard lock(lock_);
  cards_.erase(std::remove(cards_.begin(), cards_.end(), card), cards_.end());
}

// The lock is held throughout, so no card can finish detaching, and be destroyed, while its Arrive
// runs.
void Medium::Carry(const MemoryCard* from, Bytes frame) {
  const std::lock_guard lock(lock_);
  for (MemoryCard* card : cards_) {
    if (card != from) card->Arrive(ByteVector(frame.begin(), frame.end()));
  }
}

MemoryCard::MemoryCard(Medium& medium, MacOptions options)
    : Mac(std::move(options)), medium_(medium) {
  medium_.Attach(this);
  StartInterrupts();
}

MemoryCard::~MemoryCard() {
  medium_.Detach(this);
  StopInterrupts();
}

std::vector<ByteVector> MemoryCard::sent() const {
  const std::lock_guard lock(lock_);
  return sent_;
}

// True can come before other cards have the frame, as Send records first and carries afterwards.
bool MemoryCard::WaitForSent(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(lock_);
  return sent_changed_.wait_for(lock, limit, [&] { return sent_.size() >= count; });
}

void MemoryCard::FailSends(uint16_t status) {
  const std::lock_guard lock(lock_);
  failure_ = status;
}

uint16_t MemoryCard::Send(Bytes frame) {
  {
    // Released before Carry, because the medium's lock must be taken before a card's own.
    const std::lock_guard lock(lock_);
    if (failure_ != kSuccess) return failure_;
    sent_.emplace_back(frame.begin(), frame.end());
  }
  sent_changed_.notify_all();
  medium_.Carry(this, frame);
  return kSuccess;
}

}  // namespace qm::ndis
