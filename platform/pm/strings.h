#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

// A program's string table: texts by 16-bit id, as its resources hold them. Texts are in the
// code page of the process (see text.h) and may hold printf placeholders.
//
// Each source file of a program adds its own entries at static initialisation:
//
//   static const qm::pm::Strings kStrings{
//       {9800, "~Accounts"},
//       {10077, "You must select or create a Control Directory first."},
//   };
//
// A program's sources must be linked whole (an object library or the executable itself), so
// that no table is dropped. Not thread-safe after start: tables are added before main and only
// read afterwards.
namespace qm::pm {

struct StringEntry {
  uint16_t id;
  const char* text;
};

class Strings {
 public:
  Strings(std::initializer_list<StringEntry> entries);
};

// The entry, or none when the table has no such id.
std::optional<std::string_view> LoadString(uint16_t id);
// Ids that two entries gave; a program's tests expect none.
std::vector<uint16_t> DuplicateStringIds();

}  // namespace qm::pm
