#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The bytes of a benchmark file: a function of the file's seed and the offset, so that a reader
// checks any piece it got without a copy of the file. Offsets and lengths are multiples of 8.
namespace qm::bench {

inline uint64_t PatternWord(uint64_t seed, uint64_t index) {
  uint64_t word = seed + (index + 1) * 0x9E3779B97F4A7C15ull;
  word = (word ^ (word >> 30)) * 0xBF58476D1CE4E5B9ull;
  word = (word ^ (word >> 27)) * 0x94D049BB133111EBull;
  return word ^ (word >> 31);
}

inline void FillPattern(uint64_t seed, uint64_t offset, char* out, size_t length) {
  for (size_t at = 0; at < length; at += 8) {
    const uint64_t word = PatternWord(seed, (offset + at) / 8);
    std::memcpy(out + at, &word, 8);
  }
}

inline bool MatchesPattern(uint64_t seed, uint64_t offset, const char* data, size_t length) {
  for (size_t at = 0; at < length; at += 8) {
    const uint64_t word = PatternWord(seed, (offset + at) / 8);
    if (std::memcmp(data + at, &word, 8) != 0) return false;
  }
  return true;
}

}  // namespace qm::bench
