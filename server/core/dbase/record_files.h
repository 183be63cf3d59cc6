#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/os2/files.h"

// How the database opens its files and moves whole records in and out of them.
namespace qm::core {

enum class FileUse : uint32_t {
  kRead,   // read access, writes denied to others
  kWrite,  // read and write access, everything denied to others
};

// Opens an existing file, trying up to 10 times 100 ms apart while another program holds it in
// a way that stands against this use. A missing file and a process out of file handles are not
// tried again.
Result<os2::OwnedFile> OpenDbaseFile(const std::string& path, FileUse use);

// Reads or writes exactly `record.size()` bytes at `offset`. A read that meets the file's end
// first gives ERROR_HANDLE_EOF; a short write, a failed seek or transfer kDbaseFailed.
Status ReadRecordAt(os2::HFILE file, uint32_t offset, MutableBytes record);
Status WriteRecordAt(os2::HFILE file, uint32_t offset, Bytes record);

// Opens, reads one record and closes; a failure to open is kDbaseFailed.
Status ReadRecordFile(const std::string& path, uint32_t offset, MutableBytes record);
Status WriteRecordFile(const std::string& path, uint32_t offset, Bytes record);

// The byte offset of record `index` (from 1) of a file of `size`-byte records.
constexpr uint32_t RecordOffset(uint32_t index, uint32_t size) { return (index - 1) * size; }

}  // namespace qm::core
