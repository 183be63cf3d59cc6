#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/endian.h"

// The control program's records whose bytes programs and clients exchange: file information,
// directory entries and extended-attribute lists. Each is packed as it travels.
namespace qm::os2 {

// Attribute bits of a file or directory entry. In a search, the same bits shifted left by eight
// are "must have" bits.
enum FileAttribute : uint32_t {
  kAttrNormal = 0x00,
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchived = 0x20,
};

// Information levels of the file, path and search calls.
enum InfoLevel : uint32_t {
  kLevelStandard = 1,     // FileStatus3, or FindBuffer3 in a search
  kLevelEaSize = 2,       // FileStatus4, or FindBuffer4
  kLevelEasFromList = 3,  // the EAs that a GEA list names
  kLevelAllEas = 4,       // every EA (path and handle queries)
  kLevelFullName = 5,     // DosQueryPathInfo: the fully qualified name
};

// A packed date: bits 0-4 day, 5-8 month, 9-15 years since 1980.
struct PackedDate {
  Le16 bits;
  uint32_t day() const { return bits & 0x1F; }
  uint32_t month() const { return (bits >> 5) & 0x0F; }
  uint32_t year() const { return 1980 + (bits >> 9); }
  static PackedDate From(uint32_t year, uint32_t month, uint32_t day) {
    return {static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day)};
  }
};
// A packed time: bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours.
struct PackedTime {
  Le16 bits;
  uint32_t seconds() const { return (bits & 0x1F) * 2; }
  uint32_t minutes() const { return (bits >> 5) & 0x3F; }
  uint32_t hours() const { return bits >> 11; }
  static PackedTime From(uint32_t hours, uint32_t minutes, uint32_t seconds) {
    return {static_cast<uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2))};
  }
};

struct FileTimes {
  PackedDate creation_date;
  PackedTime creation_time;
  PackedDate access_date;
  PackedTime access_time;
  PackedDate write_date;
  PackedTime write_time;
};

// Level 1 of the information calls.
struct FileStatus3 {
  FileTimes times;
  Le32 size;
  Le32 allocated;
  Le32 attributes;
};
static_assert(sizeof(FileStatus3) == 24);

// Level 2: level 1 and the size that the file's EAs take as a full EA list.
struct FileStatus4 {
  FileTimes times;
  Le32 size;
  Le32 allocated;
  Le32 attributes;
  Le32 ea_list_size;
};
static_assert(sizeof(FileStatus4) == 28);

// The fixed part of a level-1 search entry; the name follows: a length byte, the name, a NUL.
// Entries follow one another at `next_entry` offsets; the last one has 0.
struct FindEntry3 {
  Le32 next_entry;
  FileTimes times;
  Le32 size;
  Le32 allocated;
  Le32 attributes;
};
static_assert(sizeof(FindEntry3) == 28);

// Level 2: the same with the EA list size before the name.
struct FindEntry4 {
  Le32 next_entry;
  FileTimes times;
  Le32 size;
  Le32 allocated;
  Le32 attributes;
  Le32 ea_list_size;
};
static_assert(sizeof(FindEntry4) == 32);

// An EA list (FEA2 form): u32 total size, then entries of
//   u32 offset of the next entry (0 in the last), u8 flags (0x80 critical), u8 name length,
//   u16 value length, the name and a NUL, the value; entries are padded to 4 bytes.
// A name list (GEA2 form): u32 total size, then entries of
//   u32 offset of the next entry, u8 name length, the name and a NUL.
// Both are read through ByteReader, never cast.
struct EaListHeader {
  Le32 size;
};
struct EaEntryHeader {
  Le32 next_entry;
  uint8_t flags;
  uint8_t name_length;
  Le16 value_length;
};
static_assert(sizeof(EaEntryHeader) == 8);
constexpr uint8_t kEaCritical = 0x80;

// A parsed extended attribute.
struct ExtendedAttribute {
  uint8_t flags = 0;
  std::string name;  // upper-cased, as the control program stores names
  ByteVector value;
};

// DosQueryFSInfo level 1.
struct FsAllocate {
  Le32 file_system_id;
  Le32 sectors_per_unit;
  Le32 units;
  Le32 units_free;
  Le16 bytes_per_sector;
};
static_assert(sizeof(FsAllocate) == 18);

}  // namespace qm::os2
