/*
 * Collects a program's string entries in one shared map as Strings objects are constructed, serves
 * them by id through LoadString, and notes ids given twice.
 */
#include "platform/pm/strings.h"

#include <map>

namespace qm::pm {
namespace {

struct Table {
  // Only pointers are stored, so the texts must live as long as the table, as literals do.
  std::map<uint16_t, const char*> entries;
  std::vector<uint16_t> duplicates;
};

// Function-local, so that tables of other files' static initialisers find it made.
Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace

Strings::Strings(std::initializer_list<StringEntry> entries) {
  Table& table = TheTable();
  for (const StringEntry& entry : entries) {
    // emplace keeps the entry already there, so the first text for an id wins.
    if (!table.entries.emplace(entry.id, entry.text).second) table.duplicates.push_back(entry.id);
  }
}

std::optional<std::string_view> LoadString(uint16_t id) {
  const Table& table = TheTable();
  const auto found = table.entries.find(id);
  if (found == table.entries.end()) return std::nullopt;
  return std::string_view(found->second);
}

std::vector<uint16_t> DuplicateStringIds() { return TheTable().duplicates; }

}  // namespace qm::pm
