// Drives the backup archive reader with arbitrary bytes, as a restore reads a file that anybody
// may have written. What it accepts must be safe to write below a target directory: every
// member name valid, every member's data inside the archive.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/bytes.h"
#include "tools/netadmin/store/backup.h"

namespace {

using namespace qm;
using namespace qm::netadmin;

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes bytes(data, size);
  const ParseResult result = ParseArchive(bytes);
  Require(result.status == kArchiveDone || result.status == kArchiveReadError ||
          result.status == kArchiveInvalid);
  if (result.status != kArchiveDone) return 0;
  Require(size >= kArchiveHeaderSize && result.archive.source.size() <= kArchivePathField);
  size_t consumed = kArchiveHeaderSize;
  for (const ArchiveMember& member : result.archive.members) {
    Require(IsValidMemberName(member.name) && member.name.size() < kArchivePathField);
    Require(member.data.empty() ||
            (member.data.data() >= data && member.data.data() + member.data.size() <= data + size));
    Require(!member.is_directory() || member.data.empty());
    consumed += sizeof(ArchiveEntryRecord) + member.data.size();
  }
  // The members account for every byte.
  Require(consumed == size);
  return 0;
}
