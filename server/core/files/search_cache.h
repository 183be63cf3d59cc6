#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os2/files.h"

// The cache of directory searches that DOS-style clients continue by a 16-bit handle.
//
// Each slot keeps one open search of the file system between a client's batches. The handle
// given to the client is the slot's index + 1 in bits 0-9 and the slot's generation in bits
// 10-15, so a handle whose slot was reused since is recognised as stale. The least recently
// used slot is the next one reused, which closes its search.
//
// A slot belongs to the owner that allocated it (a connection); a lookup by anyone else misses,
// so a search can be neither read nor guessed by a stranger. While a caller works on a slot it
// is pinned: it is not reused, and another lookup of it waits, so the open search is used by one
// thread at a time. Thread-safe.
namespace qm::core {

// The most slots a cache has; a setting of 1024 is taken as this.
constexpr uint32_t kMaxSearchSlots = 1023;
// The owner of slots that nobody's search holds.
constexpr uint32_t kNoOwner = 0;

// What a slot holds for its pinned user, who reads and changes it without the cache's lock.
struct CachedSearch {
  os2::HDIR search = os2::kNoSearch;  // the file system's search, or none
  uint32_t attributes = 0;
  std::string root;         // the confining root of the pattern ("" for none)
  std::string pattern;      // the pattern below the root
  uint32_t next_index = 0;  // the index of the entry that the client reads next
};

class SearchCache {
 public:
  // `hits` and `misses` count lookups (the kernel block's counters); they may be null.
  SearchCache(uint32_t slots, std::atomic<uint32_t>* hits, std::atomic<uint32_t>* misses);
  ~SearchCache();  // closes every cached search
  SearchCache(const SearchCache&) = delete;
  SearchCache& operator=(const SearchCache&) = delete;

  class Pin {
   public:
    Pin(Pin&& other) noexcept;
    Pin& operator=(Pin&&) = delete;
    ~Pin();
    CachedSearch& operator*() const { return *search_; }
    CachedSearch* operator->() const { return search_; }
    // The handle that the client names this search by.
    uint16_t handle() const { return handle_; }

   private:
    friend class SearchCache;
    Pin(SearchCache* cache, uint32_t slot, CachedSearch* search, uint16_t handle)
        : cache_(cache), slot_(slot), search_(search), handle_(handle) {}
    SearchCache* cache_;
    uint32_t slot_;
    CachedSearch* search_;
    uint16_t handle_;
  };

  // Takes the least recently used slot that is not pinned, closing the search that it held,
  // and gives it `search`, which the cache then owns. Nothing when every slot is pinned; the
  // caller still owns `search` then.
  std::optional<Pin> Allocate(uint32_t owner, os2::HDIR search, std::string_view root,
                              std::string_view pattern, uint32_t attributes);
  // The slot of a client's handle, pinned, and made the most recently used. A slot outside the
  // cache, a generation other than the handle's or another owner's slot is a miss.
  std::optional<Pin> Lookup(uint32_t owner, uint16_t handle);
  // Closes every search of an owner, as when its connection ends.
  void CloseOwner(uint32_t owner);

  uint32_t slots() const { return static_cast<uint32_t>(slots_.size()); }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  struct Slot {
    uint32_t newer = kNone;  // toward the tail, the most recently used
    uint32_t older = kNone;  // toward the head, the next to be reused
    uint8_t generation = 0;
    uint32_t owner = kNoOwner;
    bool pinned = false;
    CachedSearch search;
  };

  void Unlink(uint32_t slot);
  void AppendAtTail(uint32_t slot);
  void Unpin(uint32_t slot);
  static uint16_t HandleOf(uint32_t slot, uint8_t generation) {
    return static_cast<uint16_t>((slot + 1) | (generation << 10));
  }

  std::mutex mutex_;  // guards everything below but the pinned slots' searches; taken alone
  std::condition_variable unpinned_;
  std::vector<Slot> slots_;
  uint32_t head_ = kNone;
  uint32_t tail_ = kNone;
  uint8_t generation_ = 0;  // the next slot's generation, modulo 64
  std::atomic<uint32_t>* hits_;
  std::atomic<uint32_t>* misses_;
};

}  // namespace qm::core
