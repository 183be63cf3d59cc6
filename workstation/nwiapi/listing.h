#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "workstation/nwiapi/nwiapi.h"

// The answer of an enumeration or a query as it goes into the caller's buffer: the records one
// after another, then the strings of the records that fitted, which their pointers point to.
// A record goes in only whole, with all of its strings.
namespace qm::nwiapi {

template <typename Record>
class Listing {
 public:
  using Field = const char* Record::*;
  struct Text {
    Field field;
    std::string value;
  };

  // One record; the fields named in `texts` are pointed at their strings when it is written.
  void Add(const Record& record, std::vector<Text> texts) {
    items_.push_back({record, std::move(texts)});
  }
  size_t size() const { return items_.size(); }

  // Writes as many whole records as fit `buffer` (which may be null), in order. `*count`
  // receives how many, `*available` how many there are, `*needed` the size that takes them all
  // (0 for none). NO_ERROR when all fitted, ERROR_MORE_DATA when some, NERR_BufTooSmall when
  // none did.
  Status Write(void* buffer, uint32_t buffer_size, uint32_t* count, uint32_t* available,
               uint32_t* needed) const {
    const size_t room = buffer == nullptr ? 0 : buffer_size;
    size_t total = 0;
    size_t fitting = 0;
    for (const Item& item : items_) {
      total += sizeof(Record) + TextBytes(item);
      // The records that fit are the first ones: each takes its strings along.
      if (fitting == static_cast<size_t>(&item - items_.data()) && total <= room) ++fitting;
    }
    auto* bytes = static_cast<char*>(buffer);
    char* strings = bytes + fitting * sizeof(Record);
    for (size_t i = 0; i < fitting; ++i) {
      Record record = items_[i].record;
      for (const Text& text : items_[i].texts) {
        std::memcpy(strings, text.value.c_str(), text.value.size() + 1);
        record.*(text.field) = strings;
        strings += text.value.size() + 1;
      }
      std::memcpy(bytes + i * sizeof(Record), &record, sizeof(Record));
    }
    *count = static_cast<uint32_t>(fitting);
    *available = static_cast<uint32_t>(items_.size());
    *needed = static_cast<uint32_t>(total);
    if (fitting == items_.size()) return NO_ERROR;
    return fitting == 0 ? NERR_BufTooSmall : ERROR_MORE_DATA;
  }

 private:
  struct Item {
    Record record;
    std::vector<Text> texts;
  };

  static size_t TextBytes(const Item& item) {
    size_t bytes = 0;
    for (const Text& text : item.texts) bytes += text.value.size() + 1;
    return bytes;
  }

  std::vector<Item> items_;
};

}  // namespace qm::nwiapi
