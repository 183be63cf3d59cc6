#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/os2/files.h"

// What a directory search hands out, entry by entry, in the form of its level: the common part
// of a search on a drive of the machine and of one on a redirected drive. Not for use outside
// the file calls.
namespace qm::os2 {

class Listing {
 public:
  struct Match {
    FoundEntry entry;
    uint32_t ea_size = 0;  // level 2
    ByteVector eas;        // level 3
  };

  // `attributes` as DosFindFirst takes them.
  Listing(uint32_t attributes, uint32_t level);
  virtual ~Listing() = default;

  // Writes entries in the level's form (see DosFindFirst).
  Status Fill(MutableBytes buffer, uint32_t* count);
  // Every match that is left.
  Result<std::vector<FoundEntry>> All();

  uint32_t level() const { return level_; }

 protected:
  // Whether an entry with these attributes is one that the search asked for.
  bool Wanted(uint32_t attributes) const;

 private:
  // The next match, or none at the end; `peek` leaves it for the next call. Called with the
  // listing's mutex held.
  virtual Status Next(bool peek, std::optional<Match>* match) = 0;
  // Passes over the match that the last peek gave.
  virtual void Skip() = 0;

  const uint32_t may_have_;
  const uint32_t must_have_;
  const uint32_t level_;
  std::mutex mutex_;  // held across Next and Skip; taken alone
};

}  // namespace qm::os2
