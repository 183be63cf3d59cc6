#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/os2/files.h"
#include "server/core/files/search_cache.h"

// Directory searches for clients: the cached searches that DOS-style clients continue by a
// handle and resume key, and the searches with an information level whose file-system handle
// the client holds.
namespace qm::core {

// A search request of a client.
//
// Each entry written to `output` is `prefix_size` bytes for the client (a prefix of 17 bytes or
// more receives the entry's resume key in bytes 13 to 16), then u8 attributes, u16 last-write
// time, u16 last-write date, u32 size and the name padded with NUL bytes to `longest_name` + 1
// bytes. Names longer than `longest_name` are never shown.
struct FindRequest {
  os2::PathIn pattern{""};     // the first call's pattern (a view: the caller keeps its text)
  uint32_t attributes = 0;     // the attributes a match may have (and must have, shifted by 8)
  uint32_t longest_name = 12;  // the longest name the client takes
  uint32_t prefix_size = 0;
  MutableBytes output;
  uint32_t wanted = 1;      // in: entries wanted; out: entries written
  uint32_t resume_key = 0;  // in (continuing) and out: the handle in bits 0-15, the index above
};

// Size of one entry of a request.
constexpr size_t FindEntrySize(const FindRequest& request) {
  return size_t{request.prefix_size} + 9 + request.longest_name + 1;
}

// Begins a cached search for `owner`. Fewer entries than wanted give ERROR_NO_MORE_FILES, as does
// a pattern that no fitting name matches (no search stays open then). Attributes that ask for
// the volume label alone give the label of the pattern's drive as the only entry.
Status FindFirst(SearchCache& cache, uint32_t owner, FindRequest& request);
// Continues the owner's search of `request.resume_key`, from the index that the key names. A
// handle that is stale, unknown or another owner's gives ERROR_NO_MORE_FILES.
Status FindNext(SearchCache& cache, uint32_t owner, FindRequest& request);

// Searches with an information level. Their file-system handle is the client's, so each one is
// recorded with its owner: another owner's handle is ERROR_INVALID_HANDLE.
//
// In the 16-bit form the entries are those of OS/2 1.x: no offset to the next entry, a fixed part
// of 22 bytes (26 at level 2, with the EA list size), at level 3 an EA list in the 1.x form, then
// the name's length, the name and a NUL; `names` is then a 1.x name list.
struct LevelSearch {
  uint32_t level = os2::kLevelStandard;
  MutableBytes buffer;
  uint32_t count = 1;  // in: entries wanted; out: entries written
  Bytes names;         // level 3: the EAs wanted
  bool form16 = false;
};

class LevelSearches {
 public:
  LevelSearches() = default;
  ~LevelSearches();  // closes every search
  LevelSearches(const LevelSearches&) = delete;
  LevelSearches& operator=(const LevelSearches&) = delete;

  // Attributes are taken with their must-have bits (mask 0x3737).
  Status First(uint32_t owner, os2::PathIn pattern, uint32_t attributes, LevelSearch& search,
               os2::HDIR* handle);
  Status Next(uint32_t owner, os2::HDIR handle, LevelSearch& search);
  Status Close(uint32_t owner, os2::HDIR handle);
  void CloseOwner(uint32_t owner);

 private:
  struct Held {
    uint32_t owner;
    uint32_t level;
    bool form16;
    std::string root;       // of the pattern
    std::string directory;  // the pattern's directory part, for the entries' paths
  };
  // The search of a handle when `owner` holds it.
  std::optional<Held> Find(uint32_t owner, os2::HDIR handle);

  std::mutex mutex_;  // guards searches_; taken alone
  std::map<os2::HDIR, Held> searches_;
};

}  // namespace qm::core
