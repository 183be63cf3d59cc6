/*
 * Implements the text helpers that need more than a constant expression: case mapping and
 * comparison by ASCII rules, cutting, number parsing and printf-style formatting. The prefix and
 * suffix tests rest on EqualsIgnoreCase, which rests on CompareIgnoreCase. Trim and Split return
 * views, so the caller's text must outlive them.
 */
#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>

namespace qm {

std::string ToUpper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = ToUpper(c);
  return result;
}

std::string ToLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = ToLower(c);
  return result;
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    // Compared as unsigned, so that bytes from 0x80 up sort after ASCII even where char is signed.
    const int difference =
        static_cast<uint8_t>(ToUpper(a[i])) - static_cast<uint8_t>(ToUpper(b[i]));
    if (difference != 0) return difference;
  }
  return (a.size() > b.size()) - (a.size() < b.size());
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareIgnoreCase(a, b) == 0;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\r\n";
  text = TrimRight(text, kWhiteSpace);
  // In a text of nothing but white space the search gives npos, which min turns into a valid
  // start.
  return text.substr(std::min(text.find_first_not_of(kWhiteSpace), text.size()));
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const size_t end = text.find(separator);
    // With no separator left, end is npos and the rest is the last piece. "a,,b" gives "a", "" and
    // "b"; an empty text gives one empty piece.
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

std::optional<uint32_t> ParseUnsigned(std::string_view text, int base) {
  uint32_t value = 0;
  const char* const end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, value, base);
  // The pointer test refuses "12x", where parsing stops early; ec reports overflow and texts
  // without digits.
  if (parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
  return value;
}

std::string Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);

  std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
  // The measuring pass used up the arguments, so they are started afresh.
  va_start(arguments, format);
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace qm
