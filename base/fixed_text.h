#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/text.h"

namespace qm {

// A text field of a record. It may be full, with no NUL; reading never leaves the field, and
// writing cuts the text to fit and fills the rest.
template <size_t N>
struct FixedText {
  std::array<char, N> chars{};

  static constexpr size_t capacity() { return N; }

  // The text up to the first NUL.
  constexpr std::string_view view() const { return UpToNul({chars.data(), N}); }
  // The same without trailing blanks.
  constexpr std::string_view trimmed() const { return TrimRight(view()); }
  std::string str() const { return std::string(view()); }
  constexpr bool empty() const { return chars[0] == '\0'; }

  // Up to N characters, then NULs.
  constexpr void Assign(std::string_view text) { Fill(text.substr(0, N), '\0'); }
  // Up to N - 1 characters, so that a NUL always follows.
  constexpr void AssignTerminated(std::string_view text) { Fill(text.substr(0, N - 1), '\0'); }
  // Up to N characters, then blanks.
  constexpr void AssignBlankPadded(std::string_view text) { Fill(text.substr(0, N), ' '); }

  friend constexpr bool operator==(const FixedText&, const FixedText&) = default;

 private:
  constexpr void Fill(std::string_view text, char padding) {
    std::fill(std::copy(text.begin(), text.end(), chars.begin()), chars.end(), padding);
  }
};

}  // namespace qm
