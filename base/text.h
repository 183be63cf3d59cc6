#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text is bytes. Case means ASCII case: other bytes are never changed.
namespace qm {

constexpr char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
constexpr char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsLetter(char c) { return ToUpper(c) >= 'A' && ToUpper(c) <= 'Z'; }
constexpr bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

std::string ToUpper(std::string_view text);
std::string ToLower(std::string_view text);

// Less than, equal to or greater than zero, as the upper-cased texts compare.
int CompareIgnoreCase(std::string_view a, std::string_view b);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);

constexpr std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}
constexpr std::string_view TrimRight(std::string_view text, std::string_view blanks = " ") {
  return text.substr(0, text.find_last_not_of(blanks) + 1);
}
// Without white space at either end.
std::string_view Trim(std::string_view text);

// The pieces between separators, empty ones included. They point into `text`.
std::vector<std::string_view> Split(std::string_view text, char separator);

// The number that is the whole of `text`.
std::optional<uint32_t> ParseUnsigned(std::string_view text, int base = 10);

[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);

// Joins texts of any kind: Concat(directory, "\\", name).
template <typename... Pieces>
std::string Concat(const Pieces&... pieces) {
  std::string text;
  ((text += pieces), ...);
  return text;
}

}  // namespace qm
