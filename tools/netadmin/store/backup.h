#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/endian.h"
#include "base/fixed_text.h"
#include "platform/os2/records.h"

// The backup archive of a control directory: every file and subdirectory in one file, and the
// restore of such an archive into another control directory.
//
// An archive is a 21-byte signature, the 65-byte path of the directory that was backed up, then
// one 74-byte entry for each file or directory in the order of the walk, a file's entry followed
// by its bytes.
namespace qm::netadmin {

constexpr size_t kArchiveSignatureSize = 21;
constexpr size_t kArchiveHeaderSize = 86;
// The path fields hold 64 characters and a NUL.
constexpr size_t kArchivePathField = 65;
// A walk goes at most this many directory levels deep, the control directory included.
constexpr int kArchiveDepth = 5;

struct ArchiveEntryRecord {
  FixedText<kArchivePathField> name;  // relative path, components joined by backslashes
  uint8_t attributes;
  os2::PackedTime write_time;
  os2::PackedDate write_date;
  Le32 size;  // the data bytes that follow a file's entry; 0 for a directory
};
static_assert(sizeof(ArchiveEntryRecord) == 74);

// The status of a backup or restore; each has the message that the dialogs show.
enum ArchiveStatus : uint32_t {
  kArchiveDone = 0,
  kArchiveCannotOpen = 1,      // the archive itself
  kArchiveCannotOpenData = 2,  // a file of the control directory
  kArchiveReadError = 3,       // also an archive that ends before its structure does
  kArchiveWriteError = 4,
  kArchiveDiskFull = 5,
  kArchiveWalkError = 6,
  kArchiveTooDeep = 7,
  kArchiveInvalid = 13,      // not an archive, or a member name that may not be written
  kArchiveNotRestored = 14,  // the restored records could not be given the target's path
};
uint32_t ArchiveStatusMessage(uint32_t status);

// The form in which a source path is stored and compared: its first 64 characters.
std::string ArchiveSourceForm(std::string_view path);

// One member of a parsed archive; `data` points into the archive's bytes.
struct ArchiveMember {
  std::string name;
  uint8_t attributes = 0;
  os2::PackedTime write_time{};
  os2::PackedDate write_date{};
  Bytes data;
  bool is_directory() const { return (attributes & os2::kAttrDirectory) != 0; }
};
struct ParsedArchive {
  std::string source;
  std::vector<ArchiveMember> members;
};

// Whether a member name may be joined to a target directory: not empty, no leading backslash,
// no ":" or "/", and no empty, "." or ".." component.
bool IsValidMemberName(std::string_view name);

// Checks a whole archive before anything of it is used: the signature, NUL-terminated path
// fields, valid member names and data that is all there. Short data gives kArchiveReadError,
// anything else wrong kArchiveInvalid.
struct ParseResult {
  uint32_t status = kArchiveDone;
  ParsedArchive archive;
};
ParseResult ParseArchive(Bytes bytes);

// Reads the source path of an archive: 0; 2 when the path is not a file; the open's error code
// when it cannot be opened; 13 when the header is short or the signature differs.
uint32_t ReadArchiveHeader(std::string_view archive_path, std::string* source);
// The message for a result of ReadArchiveHeader.
uint32_t HeaderStatusMessage(uint32_t status);

// Writes the archive of `control_dir` (the resolved path, which the archive records) to
// `archive_path`. The archive is written under a temporary name and renamed over an existing
// one only when complete; it is kept to its owner. Symbolic links and the archive itself are
// left out of the walk.
uint32_t WriteBackupArchive(std::string_view control_dir, std::string_view archive_path);

// Fills the existing directory `target_dir` from an archive, which is checked whole before
// anything is written. Afterwards the root record gets `server_path` (the server's form of the
// target) and the spool record, when it named the source's spool directory, the target's one.
// Nothing is written through a symbolic link.
uint32_t RestoreBackupArchive(std::string_view target_dir, std::string_view archive_path,
                              std::string_view server_path);

}  // namespace qm::netadmin
