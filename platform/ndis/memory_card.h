#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "base/bytes.h"
#include "platform/ndis/mac.h"

// Cards that live in one process and share a wire in memory: for tests of the protocol drivers
// that need no network. Each card is a whole MAC (see mac.h) of the type its options name:
// Ethernet ("DIX", "802.3", "DIX+802.3"), Token Ring ("802.5": access and frame control,
// destination, source with the source-routing bit, then the route and the LLC header) or ARCNET
// ("ARCNET": one-byte station identifiers, frames of at most 512 bytes, identifier 0 for all).
// Each indicates with ReceiveLookahead or ReceiveChain, answers at once or queues, and loses,
// repeats and reorders what it receives as its fault plan says.
//
// Thread-safe. A medium outlives its cards.
namespace qm::ndis {

class MemoryCard;

// The wire: what one card sends, every other card of the medium receives.
class Medium {
 public:
  Medium() = default;
  Medium(const Medium&) = delete;
  Medium& operator=(const Medium&) = delete;

 private:
  friend class MemoryCard;
  void Attach(MemoryCard* card);
  void Detach(MemoryCard* card);
  void Carry(const MemoryCard* from, Bytes frame);

  std::mutex lock_;  // taken before the cards' own locks
  std::vector<MemoryCard*> cards_;
};

class MemoryCard : public Mac {
 public:
  MemoryCard(Medium& medium, MacOptions options);
  ~MemoryCard() override;

  // Every frame the card put on the wire, in order, as it went (Ethernet frames padded).
  std::vector<ByteVector> sent() const;
  // Waits until the card has sent `count` frames in all; false on time-out.
  bool WaitForSent(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  // Makes the next sends fail with `status` (kSuccess again to mend the wire).
  void FailSends(uint16_t status);

 protected:
  uint16_t Send(Bytes frame) override;

 private:
  Medium& medium_;
  mutable std::mutex lock_;  // guards what follows
  mutable std::condition_variable sent_changed_;
  std::vector<ByteVector> sent_;
  uint16_t failure_ = kSuccess;
};

}  // namespace qm::ndis
