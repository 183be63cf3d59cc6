/*
 * Keeps a fixed set of slots for open searches in a list ordered by use, with the next slot to
 * reuse at the head and the latest used at the tail. Allocate and Lookup hand out a Pin, and while
 * it lives its slot is neither reused nor closed. The Pin's destructor releases the slot and wakes
 * the threads waiting for one. One mutex guards slots, list and generation counter.
 */
#include "server/core/files/search_cache.h"

#include <algorithm>

namespace qm::core {

SearchCache::SearchCache(uint32_t slots, std::atomic<uint32_t>* hits, std::atomic<uint32_t>* misses)
    : slots_(std::clamp<uint32_t>(slots, 1, kMaxSearchSlots)), hits_(hits), misses_(misses) {
  // The last slot is reused first and slot 0 last.
  const auto count = static_cast<uint32_t>(slots_.size());
  for (uint32_t i = 0; i < count; ++i) {
    slots_[i].newer = i == 0 ? kNone : i - 1;
    slots_[i].older = i + 1 == count ? kNone : i + 1;
  }
  head_ = count - 1;
  tail_ = 0;
}

// Takes no lock; every Pin must be gone by now, since its destructor calls back into the cache.
SearchCache::~SearchCache() {
  for (Slot& slot : slots_) {
    if (slot.search.search != os2::kNoSearch) Ignore(os2::DosFindClose(slot.search.search));
  }
}

// The source loses its cache pointer, so only one of the two objects unpins the slot.
SearchCache::Pin::Pin(Pin&& other) noexcept
    : cache_(std::exchange(other.cache_, nullptr)),
      slot_(other.slot_),
      search_(other.search_),
      handle_(other.handle_) {}

SearchCache::Pin::~Pin() {
  if (cache_) cache_->Unpin(slot_);
}

// Expects `mutex_` to be held, as does AppendAtTail, which needs a slot that is already out of the
// list.
void SearchCache::Unlink(uint32_t slot) {
  Slot& s = slots_[slot];
  if (s.older != kNone) slots_[s.older].newer = s.newer;
  if (s.newer != kNone) slots_[s.newer].older = s.older;
  if (head_ == slot) head_ = s.newer;
  if (tail_ == slot) tail_ = s.older;
  s.newer = s.older = kNone;
}

void SearchCache::AppendAtTail(uint32_t slot) {
  Slot& s = slots_[slot];
  s.older = tail_;
  s.newer = kNone;
  if (tail_ != kNone) slots_[tail_].newer = slot;
  tail_ = slot;
  if (head_ == kNone) head_ = slot;
}

void SearchCache::Unpin(uint32_t slot) {
  {
    const std::lock_guard lock(mutex_);
    slots_[slot].pinned = false;
  }
  // All waiters share one condition variable but may want different slots, so each must wake and
  // look.
  unpinned_.notify_all();
}

std::optional<SearchCache::Pin> SearchCache::Allocate(uint32_t owner, os2::HDIR search,
                                                      std::string_view root,
                                                      std::string_view pattern,
                                                      uint32_t attributes) {
  std::unique_lock lock(mutex_);
  uint32_t slot = head_;
  while (slot != kNone && slots_[slot].pinned) slot = slots_[slot].newer;
  // With every slot pinned nothing has changed, and `search` is still the caller's to close.
  if (slot == kNone) return std::nullopt;
  Unlink(slot);
  AppendAtTail(slot);
  Slot& s = slots_[slot];
  // A reused slot gets a new generation, so handles to its former search stop matching.
  s.generation = generation_;
  generation_ = static_cast<uint8_t>((generation_ + 1) % 64);
  if (s.search.search != os2::kNoSearch) Ignore(os2::DosFindClose(s.search.search));
  s.owner = owner;
  s.pinned = true;
  s.search.search = search;
  s.search.attributes = attributes;
  s.search.root.assign(root);
  s.search.pattern.assign(pattern);
  s.search.next_index = 0;
  return Pin(this, slot, &s.search, HandleOf(slot, s.generation));
}

std::optional<SearchCache::Pin> SearchCache::Lookup(uint32_t owner, uint16_t handle) {
  std::unique_lock lock(mutex_);
  // The low 10 bits are the slot plus 1 and the upper 6 the generation: 0x1403 is slot 2,
  // generation 5.
  const uint32_t slot = (handle & 0x3FFu) - 1;  // 0 becomes a slot outside the cache
  const auto generation = static_cast<uint8_t>(handle >> 10);
  auto matches = [&] {
    return slot < slots_.size() && slots_[slot].generation == generation &&
           slots_[slot].owner == owner && owner != kNoOwner;
  };
  // A pinned slot is in use by another request of the same owner: wait for it, then look again,
  // for that request may have let the slot go meanwhile.
  while (matches() && slots_[slot].pinned) unpinned_.wait(lock);
  if (!matches()) {
    if (misses_) misses_->fetch_add(1);
    return std::nullopt;
  }
  if (hits_) hits_->fetch_add(1);
  Unlink(slot);
  AppendAtTail(slot);
  Slot& s = slots_[slot];
  s.pinned = true;
  return Pin(this, slot, &s.search, handle);
}

// Waits for pinned slots, so a thread that still holds a Pin of this owner must not call it.
void SearchCache::CloseOwner(uint32_t owner) {
  if (owner == kNoOwner) return;
  std::unique_lock lock(mutex_);
  for (uint32_t slot = 0; slot < slots_.size(); ++slot) {
    Slot& s = slots_[slot];
    if (s.owner != owner) continue;
    while (s.pinned) unpinned_.wait(lock);
    // The wait gives up the mutex, so the slot may by now belong to another owner.
    if (s.owner != owner) continue;
    if (s.search.search != os2::kNoSearch) Ignore(os2::DosFindClose(s.search.search));
    s.search = CachedSearch{};
    s.owner = kNoOwner;
    // The slot is reused first now.
    Unlink(slot);
    s.newer = head_;
    if (head_ != kNone) slots_[head_].older = slot;
    head_ = slot;
    // Unlink emptied the list if this was the only slot.
    if (tail_ == kNone) tail_ = slot;
  }
}

}  // namespace qm::core
