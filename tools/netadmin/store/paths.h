#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Path text of the machine's file system: components are separated by backslashes, and every
// routine steps one byte per character.
namespace qm::netadmin {

// The terminating NUL of a C string.
constexpr const char* StrEnd(const char* text) {
  while (*text != '\0') ++text;
  return text;
}
// The last character; for an empty string, its NUL.
constexpr const char* StrLastChar(const char* text) {
  return *text == '\0' ? text : StrEnd(text) - 1;
}
// The next position; the NUL is never passed.
constexpr const char* StrNextChar(const char* text) { return *text == '\0' ? text : text + 1; }

// The number of maximal runs of characters other than backslash.
size_t CountPathComponents(std::string_view path);

// The text behind the leading backslashes.
std::string_view SkipBackslashes(std::string_view path);

// Appends a backslash unless the path already ends in one (with `force`, always); an empty path
// becomes a single backslash.
void AddBackslash(std::string& path, bool force = false);

// Appends `name` without its leading backslashes, so that exactly one backslash separates it
// from the path.
void AppendPath(std::string& path, std::string_view name);

// `path` and `name` joined as by AppendPath.
std::string JoinPath(std::string_view path, std::string_view name);

}  // namespace qm::netadmin
