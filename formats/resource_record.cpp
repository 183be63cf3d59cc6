#include "formats/resource_record.h"

#include <algorithm>

namespace qm {

AclEntryList AclEntryList::Everybody(uint16_t rights) {
  AclEntryList list;
  list.bytes[1] = static_cast<uint8_t>(rights);
  list.bytes[2] = static_cast<uint8_t>(rights >> 8);
  return list;
}

namespace {

// Walks the list to its everybody entry, handing each named entry to `visit`.
template <typename Visit>
Result<size_t> WalkAcl(Bytes list, Visit visit) {
  ByteReader reader(list);
  while (true) {
    const uint8_t length_byte = reader.U8();
    const size_t length = length_byte & kAclLengthBits;
    if (length_byte == 0) {
      const uint16_t everybody = reader.U16();
      if (!reader.ok()) return ERROR_INVALID_DATA;
      visit(std::string_view{}, false, everybody);
      return reader.position();
    }
    if (length == 0 || length > kAclNameMax) return ERROR_INVALID_DATA;
    const std::string_view name = reader.Text(length);
    const uint16_t rights = reader.U16();
    if (!reader.ok()) return ERROR_INVALID_DATA;
    visit(name, (length_byte & kAclExact) != 0, rights);
  }
}

}  // namespace

Result<AclEntries> ReadAclEntries(Bytes list) {
  AclEntries entries;
  const Result<size_t> used =
      WalkAcl(list, [&entries](std::string_view name, bool exact, uint16_t rights) {
        if (name.empty()) {
          entries.everybody = rights;
        } else {
          entries.named.push_back({std::string(name), exact, rights});
        }
      });
  if (!used.ok()) return used.status();
  return entries;
}

Result<size_t> AclListUsedBytes(Bytes list) {
  return WalkAcl(list, [](std::string_view, bool, uint16_t) {});
}

Status WriteAclEntries(const AclEntries& entries, MutableBytes list) {
  size_t needed = kAclEntryOverhead;
  for (const AclEntry& entry : entries.named) {
    if (entry.name.empty() || entry.name.size() > kAclNameMax) return ERROR_INVALID_DATA;
    needed += entry.name.size() + kAclEntryOverhead;
  }
  if (needed > list.size()) return ERROR_BUFFER_OVERFLOW;
  ByteWriter writer(list);
  for (const AclEntry& entry : entries.named) {
    writer.U8(static_cast<uint8_t>(entry.name.size() | (entry.exact ? kAclExact : 0)));
    writer.Text(entry.name);
    writer.U16(entry.rights);
  }
  writer.U8(0);
  writer.U16(entries.everybody);
  writer.Zeros(writer.remaining());
  return NO_ERROR;
}

std::string_view ResourceRecord::path_text() const {
  const std::string_view area = AsText(BytesOf(path));
  return UpToNul(area.substr(0, std::min<size_t>(path_length, kResourcePathMax)));
}

}  // namespace qm
