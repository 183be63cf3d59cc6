/*
 * Converts EA lists and name lists between the packed 1.x layout and the present one, whose
 * entries begin with the distance to the next entry and are padded to 4 bytes. Each conversion
 * walks its input to the end, checking the lengths, before it sizes and fills its output.
 * Present-form input goes through ParseList, which the size query and the writer of the 1.x form
 * share. Conversion from the 1.x form also records where each entry starts in both layouts, so
 * that an offset can be translated back later.
 */
#include "server/core/files/ea16.h"

#include <algorithm>
#include <cstring>

namespace qm::core {
namespace {

// The name and value are views into the parsed list, so an Ea must not outlive those bytes.
struct Ea {
  uint8_t flags;
  Bytes name;
  Bytes value;
};

// The entries of a present-form EA list, bounded by its stated size.
Result<std::vector<Ea>> ParseList(Bytes list) {
  ByteReader header(list);
  const uint32_t total = header.U32();
  if (!header.ok() || total < 4 || total > list.size()) return ERROR_EA_LIST_INCONSISTENT;
  std::vector<Ea> eas;
  size_t offset = 4;
  while (offset < total) {
    ByteReader reader(list.subspan(offset, total - offset));
    const uint32_t next = reader.U32();
    Ea ea{};
    ea.flags = reader.U8();
    const uint8_t name_length = reader.U8();
    const uint16_t value_length = reader.U16();
    ea.name = reader.Take(name_length);
    reader.Skip(1);
    ea.value = reader.Take(value_length);
    if (!reader.ok()) return ERROR_EA_LIST_INCONSISTENT;
    eas.push_back(ea);
    if (next == 0) break;
    // The distance must at least clear the entry just read, so entries cannot overlap and the walk
    // moves forward each time.
    if (next < reader.position()) return ERROR_EA_LIST_INCONSISTENT;
    offset += next;
  }
  return eas;
}

}  // namespace

// Both vectors are filled in entry order, so an index found in one serves the other. Entries start
// at 4 or later, behind the total, which leaves 0 free to mean none.
uint32_t ConvertedEaList::OffsetIn16(uint32_t offset) const {
  const auto found = std::find(offsets.begin(), offsets.end(), offset);
  return found == offsets.end() ? 0 : offsets16[static_cast<size_t>(found - offsets.begin())];
}

Result<ConvertedEaList> EaListFrom16(Bytes list16, uint32_t* error_offset) {
  // Stays 0 when the total itself is bad, as no entry has been reached.
  if (error_offset) *error_offset = 0;
  ByteReader reader(list16);
  const uint32_t total = reader.U32();
  if (!reader.ok() || total < 4 || total > list16.size()) return ERROR_EA_LIST_INCONSISTENT;
  // Bytes behind the stated total are ignored, and an entry that crosses it fails even if the
  // buffer goes on.
  reader = ByteReader(list16.first(total));
  reader.Skip(4);
  std::vector<Ea> eas;
  ConvertedEaList converted;
  while (reader.remaining() > 0) {
    const auto at = static_cast<uint32_t>(reader.position());
    Ea ea{};
    ea.flags = reader.U8();
    const uint8_t name_length = reader.U8();
    const uint16_t value_length = reader.U16();
    ea.name = reader.Take(name_length);
    const uint8_t nul = reader.U8();
    ea.value = reader.Take(value_length);
    if (!reader.ok() || nul != 0) {
      if (error_offset) *error_offset = at;
      return ERROR_EA_LIST_INCONSISTENT;
    }
    eas.push_back(ea);
    converted.offsets16.push_back(at);
  }
  size_t size = 4;
  // A name of 5 and a value of 3 bytes need 8 + 5 + 1 + 3 = 17 bytes, rounded up to 20. The loop
  // below must round alike to fill the list exactly.
  for (const Ea& ea : eas) size += (8 + ea.name.size() + 1 + ea.value.size() + 3) & ~size_t{3};
  converted.list.assign(size, 0);
  ByteWriter writer(converted.list);
  writer.U32(static_cast<uint32_t>(size));
  for (size_t i = 0; i < eas.size(); ++i) {
    const Ea& ea = eas[i];
    const size_t entry = (8 + ea.name.size() + 1 + ea.value.size() + 3) & ~size_t{3};
    converted.offsets.push_back(static_cast<uint32_t>(writer.position()));
    writer.U32(i + 1 == eas.size() ? 0 : static_cast<uint32_t>(entry));
    writer.U8(ea.flags);
    writer.U8(static_cast<uint8_t>(ea.name.size()));
    writer.U16(static_cast<uint16_t>(ea.value.size()));
    writer.Put(ea.name);
    writer.U8(0);
    writer.Put(ea.value);
    writer.Zeros(entry - (8 + ea.name.size() + 1 + ea.value.size()));
  }
  return converted;
}

Result<ByteVector> NameListFrom16(Bytes list16) {
  ByteReader reader(list16);
  const uint32_t total = reader.U32();
  if (!reader.ok() || total < 4 || total > list16.size()) return ERROR_EA_LIST_INCONSISTENT;
  reader = ByteReader(list16.first(total));
  reader.Skip(4);
  std::vector<Bytes> names;
  while (reader.remaining() > 0) {
    const uint8_t length = reader.U8();
    names.push_back(reader.Take(length));
    if (reader.U8() != 0 || !reader.ok()) return ERROR_EA_LIST_INCONSISTENT;
  }
  size_t size = 4;
  for (Bytes name : names) size += (5 + name.size() + 1 + 3) & ~size_t{3};
  ByteVector list(size, 0);
  ByteWriter writer(list);
  writer.U32(static_cast<uint32_t>(size));
  for (size_t i = 0; i < names.size(); ++i) {
    const size_t entry = (5 + names[i].size() + 1 + 3) & ~size_t{3};
    writer.U32(i + 1 == names.size() ? 0 : static_cast<uint32_t>(entry));
    writer.U8(static_cast<uint8_t>(names[i].size()));
    writer.Put(names[i]);
    // The NUL and the padding together: a name of 4 has an entry of 12, which leaves 12 - 5 - 4 =
    // 3 zeros.
    writer.Zeros(entry - 5 - names[i].size());
  }
  return list;
}

Result<uint32_t> EaList16Size(Bytes list) {
  Result<std::vector<Ea>> eas = ParseList(list);
  if (!eas.ok()) return eas.status();
  size_t size = 4;
  for (const Ea& ea : *eas) size += 4 + ea.name.size() + 1 + ea.value.size();
  return static_cast<uint32_t>(size);
}

Result<uint32_t> EaListTo16(Bytes list, MutableBytes out) {
  Result<std::vector<Ea>> eas = ParseList(list);
  if (!eas.ok()) return eas.status();
  size_t size = 4;
  for (const Ea& ea : *eas) size += 4 + ea.name.size() + 1 + ea.value.size();
  // Checked before anything is written, so a failing call leaves the output as it was.
  if (size > out.size()) return ERROR_BUFFER_OVERFLOW;
  // The 1.x list is never longer than the present one, so `out` may be where `list` lies:
  // each entry is built apart before it is written.
  ByteVector built(size, 0);
  ByteWriter writer(built);
  writer.U32(static_cast<uint32_t>(size));
  for (const Ea& ea : *eas) {
    writer.U8(ea.flags);
    writer.U8(static_cast<uint8_t>(ea.name.size()));
    writer.U16(static_cast<uint16_t>(ea.value.size()));
    writer.Put(ea.name);
    writer.U8(0);
    writer.Put(ea.value);
  }
  std::memcpy(out.data(), built.data(), size);
  return static_cast<uint32_t>(size);
}

}  // namespace qm::core
