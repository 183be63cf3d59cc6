#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

// Reading a server's queue "until carry" with the index that each call returns: the index is a
// 16-bit "number plus one" that wraps to 0 after job 65,535, so the walk also ends when the
// index comes back to 0 or to one it has seen, and never runs for ever.
namespace qm::net {

class QueueWalk {
 public:
  // The index of the first call.
  uint16_t index() const { return index_; }
  // Takes the index that the call returned; false when the walk is over.
  bool Next(uint16_t returned) {
    if (returned == 0 || !seen_.insert(returned).second) return false;
    index_ = returned;
    return true;
  }

 private:
  uint16_t index_ = 0;
  std::set<uint16_t> seen_{0};
};

// Two names of 16 bytes compared as names: up to the first NUL, without trailing blanks, and
// without regard to case (the network keeps names in upper case, but 5F83h may pad with blanks
// where a queue entry pads with NULs).
bool SameName(std::string_view a, std::string_view b);

// The print job list's printer filter, character by character: "?" matches any one character,
// "*" the rest. An empty filter matches everything.
bool FilterMatches(std::string_view filter, std::string_view destination);

// A filter as the user typed it, for a server of this system: "@" put in front when missing and
// the name cut three characters after its first ".".
std::string FilterForThisSystem(std::string_view typed);

}  // namespace qm::net
