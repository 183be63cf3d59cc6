#pragma once

#include <cstdint>
#include <vector>

#include "base/bytes.h"
#include "base/endian.h"
#include "base/status.h"
#include "platform/os2/records.h"

// The records of OS/2 1.x clients, which the 16-bit form of the information, EA and search calls
// speaks, and their conversion to the control program's present forms.
//
// An EA list (1.x): u32 total size, then entries of u8 flags, u8 name length, u16 value length,
// the name and a NUL, the value, one behind the other. A name list (1.x): u32 total size, then
// entries of u8 name length, the name and a NUL.
namespace qm::core {

// Level 1 of the 1.x information calls: the attributes are 16 bits wide.
struct FileStatus16 {
  os2::FileTimes times;
  Le32 size;
  Le32 allocated;
  Le16 attributes;
};
static_assert(sizeof(FileStatus16) == 22);

// Level 2: level 1 and the size of the file's EAs as a 1.x EA list.
struct FileStatus16Ea {
  os2::FileTimes times;
  Le32 size;
  Le32 allocated;
  Le16 attributes;
  Le32 ea_list_size;
};
static_assert(sizeof(FileStatus16Ea) == 26);

// An EA list in the present form, with the offset of each entry in both forms, so that the
// offset of a bad entry can be told to the client in its own form.
struct ConvertedEaList {
  ByteVector list;
  std::vector<uint32_t> offsets;    // of each entry in `list`
  std::vector<uint32_t> offsets16;  // of the same entry in the 1.x list
  // The 1.x offset of the entry at `offset` of `list` (0 when none starts there).
  uint32_t OffsetIn16(uint32_t offset) const;
};

// A 1.x EA list in the present form. A list that runs past its bytes or its stated size is
// ERROR_EA_LIST_INCONSISTENT, with `*error_offset` at the bad entry.
Result<ConvertedEaList> EaListFrom16(Bytes list16, uint32_t* error_offset);
// A 1.x name list in the present form.
Result<ByteVector> NameListFrom16(Bytes list16);
// Writes a present-form EA list as a 1.x list into `out`; the size of the 1.x list. A list that
// does not fit is ERROR_BUFFER_OVERFLOW.
Result<uint32_t> EaListTo16(Bytes list, MutableBytes out);
// The size that a present-form EA list takes as a 1.x list.
Result<uint32_t> EaList16Size(Bytes list);

}  // namespace qm::core
