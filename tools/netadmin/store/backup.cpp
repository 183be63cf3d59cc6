/*
 * Writes a control directory into one archive file, reads such a file back and restores it into
 * another directory. For a backup, WriteBackupArchive opens a temporary file, writes the header
 * and lets Walk add the members level by level, before ReplaceArchive moves the result into place.
 * For a restore, the archive is read into memory and ParseArchive must accept the whole of it
 * before RestoreMember writes the first member. The parsed members point into that memory, so it
 * has to outlive them.
 */
#include "tools/netadmin/store/backup.h"

#include <stdio.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <new>

#include "base/text.h"
#include "platform/os2/files.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/paths.h"
#include "tools/netadmin/store/private_files.h"

namespace qm::netadmin {
namespace {

using os2::OwnedFile;

constexpr std::array<uint8_t, kArchiveSignatureSize> kSignature = {
    'Q', 'u', 'i', 'l', 'l',  'm', 'e', 's', 0xFF, 'B', 'A',
    'C', 'K', 'U', 'P', 0xFF, 'F', 'O', 'R', ':',  0xFF};
// The walk's path buffer: every directory it enters leaves room for a name of 256 characters.
constexpr size_t kPathBuffer = 512;
constexpr size_t kNameRoom = 256;
constexpr size_t kCopyPiece = 8192;
constexpr uint32_t kSearchAll = os2::kAttrArchived | os2::kAttrDirectory | os2::kAttrSystem |
                                os2::kAttrHidden | os2::kAttrReadOnly;
constexpr uint32_t kSettable =
    os2::kAttrReadOnly | os2::kAttrHidden | os2::kAttrSystem | os2::kAttrArchived;

// A symbolic link on the host, which neither the walk nor a restore goes through. The lookup of
// the machine's paths hides such links, so the host directory is read for the name. A path that
// no host directory holds is the serving computer's to judge.
bool IsSymbolicLink(std::string_view path) {
  const size_t cut = path.find_last_of('\\');
  if (cut == std::string_view::npos) return false;
  Result<std::string> parent = os2::HostPathOf(path.substr(0, cut == 2 ? 3 : cut));
  if (!parent.ok()) return false;
  const std::string_view leaf = path.substr(cut + 1);
  std::error_code error;
  // A directory that cannot be opened gives an empty range here, so the answer is then false.
  for (const auto& entry : std::filesystem::directory_iterator(*parent, error)) {
    if (EqualsIgnoreCase(entry.path().filename().string(), leaf) && entry.is_symlink(error)) {
      return true;
    }
  }
  return false;
}

// The name by which the walk recognises a file: its host path where it has one.
std::string Identity(std::string_view path) {
  Result<std::string> host = os2::HostPathOf(path);
  return host.ok() ? *host : ToUpper(path);
}

Result<OwnedFile> Open(std::string_view path, uint32_t flags, uint32_t mode) {
  Result<os2::Opened> opened = os2::DosOpen(path, flags, mode);
  if (!opened.ok()) return opened.status();
  return OwnedFile(opened->handle);
}

// Reads a whole open file into `bytes`: a read error is kArchiveReadError.
uint32_t ReadAll(const OwnedFile& file, ByteVector& bytes) {
  try {
    for (;;) {
      // The buffer grows by one piece before each read and is cut back to what arrived. With full
      // reads, a file of 10000 bytes goes to 8192, to 16384 cut to 10000, then to 18192 cut to
      // 10000 when the last read gives 0, which is the end of the file.
      const size_t at = bytes.size();
      bytes.resize(at + kCopyPiece);
      uint32_t got = 0;
      const Status status = os2::DosRead(file.get(), MutableBytes(bytes).subspan(at), &got);
      bytes.resize(at + (status == NO_ERROR ? got : 0));
      if (status != NO_ERROR) return kArchiveReadError;
      if (got == 0) return kArchiveDone;
    }
  } catch (const std::bad_alloc&) {
    return kArchiveTooDeep;  // out of memory shares its message
  }
}

uint32_t WriteAll(const OwnedFile& file, Bytes bytes) {
  if (bytes.empty()) return kArchiveDone;
  uint32_t written = 0;
  if (os2::DosWrite(file.get(), bytes, &written) != NO_ERROR) return kArchiveWriteError;
  // DosWrite reports success with a smaller count when the disk fills up, so a short count is told
  // apart from an error here.
  return written == bytes.size() ? kArchiveDone : kArchiveDiskFull;
}

// Backs up one directory level; `path` is the directory's full path, `relative_start` where the
// part below the control directory begins.
class Walk {
 public:
  Walk(const OwnedFile& archive, std::vector<std::string> skipped, size_t relative_start)
      : archive_(archive), skipped_(std::move(skipped)), relative_start_(relative_start) {}

  uint32_t Level(const std::string& directory, int depth_left) {
    // The count starts at 5 for the control directory and falls by one per level, so four levels
    // below it can be listed; a directory at the next one ends the whole backup, not just that
    // branch. As for length, a path of 254 characters leaves 257 and is walked, one of 255 leaves
    // 256 and is refused.
    if (depth_left == 0 || kPathBuffer - 1 - directory.size() <= kNameRoom) return kArchiveTooDeep;
    Result<std::vector<os2::FoundEntry>> found =
        os2::FindAll(JoinPath(directory, "*.*"), kSearchAll);
    if (!found.ok()) {
      // An empty directory is backed up as its entry alone.
      return found.status() == ERROR_NO_MORE_FILES ? kArchiveDone : kArchiveWalkError;
    }
    for (const os2::FoundEntry& entry : *found) {
      // Drops the . and .. entries, which would lead the walk back into itself or its parent, and
      // the other names that start with a dot.
      if (entry.name.starts_with('.')) continue;
      const std::string path = JoinPath(directory, entry.name);
      if (IsSymbolicLink(path)) continue;
      if (std::find(skipped_.begin(), skipped_.end(), Identity(path)) != skipped_.end()) continue;
      if (uint32_t status = Member(path, entry, depth_left)) return status;
    }
    return kArchiveDone;
  }

 private:
  uint32_t Member(const std::string& path, const os2::FoundEntry& entry, int depth_left) {
    const std::string_view relative = std::string_view(path).substr(relative_start_);
    // A name that the entry cannot hold whole is refused rather than stored as another one.
    if (relative.size() >= kArchivePathField) return kArchiveWalkError;
    ArchiveEntryRecord record{};
    record.name.AssignTerminated(relative);
    record.attributes = static_cast<uint8_t>(entry.status.attributes.value());
    record.write_time = entry.status.times.write_time;
    record.write_date = entry.status.times.write_date;
    if ((record.attributes & os2::kAttrDirectory) != 0) {
      record.size = 0;
      if (uint32_t status = WriteAll(archive_, BytesOf(record))) return status;
      return Level(path, depth_left - 1);
    }
    // The file is read whole first, so that the size written is that of the bytes that follow
    // even while the file changes.
    Result<OwnedFile> file =
        Open(path, os2::kOpenIfExists | os2::kFailIfNew, os2::kAccessRead | os2::kShareDenyNone);
    if (!file.ok()) return kArchiveCannotOpenData;
    ByteVector data;
    if (uint32_t status = ReadAll(*file, data)) return status;
    record.size = static_cast<uint32_t>(data.size());
    if (uint32_t status = WriteAll(archive_, BytesOf(record))) return status;
    return WriteAll(archive_, data);
  }

  const OwnedFile& archive_;
  std::vector<std::string> skipped_;
  size_t relative_start_;
};

// Puts the finished temporary file in the archive's place. On the host this is one rename; a
// network path keeps the previous archive under a third name until the new one is in place.
Status ReplaceArchive(std::string_view temporary, std::string_view archive_path) {
  Result<std::string> from = os2::HostPathOf(temporary);
  Result<std::string> to = os2::HostPathOf(archive_path);
  if (from.ok() && to.ok()) {
    return ::rename(from->c_str(), to->c_str()) == 0 ? NO_ERROR : ERROR_ACCESS_DENIED;
  }
  if (GetPathKind(archive_path) == PathKind::kMissing) return os2::DosMove(temporary, archive_path);
  const std::string previous = std::string(archive_path) + ".OLD";
  // DosMove does not replace an existing file, so a leftover .OLD would make the next move fail.
  DeleteOneFile(previous);
  if (Status status = os2::DosMove(archive_path, previous)) return status;
  if (Status status = os2::DosMove(temporary, archive_path)) {
    (void)os2::DosMove(previous, archive_path);
    return status;
  }
  DeleteOneFile(previous);
  return NO_ERROR;
}

uint32_t RestoreMember(std::string_view target_dir, const ArchiveMember& member) {
  const std::string path = JoinPath(target_dir, member.name);
  if (member.is_directory()) {
    if (IsDirectory(path)) return kArchiveDone;
    if (os2::DosCreateDir(path) != NO_ERROR) return kArchiveWriteError;
    if ((member.attributes & os2::kAttrHidden) != 0 && SetFileHidden(path, true) != NO_ERROR) {
      return kArchiveWriteError;
    }
    return kArchiveDone;
  }
  // The file loses its attributes first, so that a read-only one can be replaced.
  if (IsFile(path)) (void)SetFileAttributes(path, os2::kAttrNormal);
  Result<OwnedFile> file = Open(path, os2::kReplaceIfExists | os2::kCreateIfNew,
                                os2::kAccessWrite | os2::kShareDenyWrite);
  if (!file.ok()) return kArchiveCannotOpenData;
  // Data of 20000 bytes goes out as 8192, 8192 and 3616; an empty file skips the loop and was
  // already made by the open.
  for (size_t at = 0; at < member.data.size(); at += kCopyPiece) {
    const size_t piece = std::min(kCopyPiece, member.data.size() - at);
    if (uint32_t status = WriteAll(*file, member.data.subspan(at, piece))) return status;
  }
  // The file is closed by hand so that a failure at the close is seen; release keeps the owner
  // from closing the handle twice. The date is set afterwards, since later writes would change it.
  if (os2::DosClose(file->release()) != NO_ERROR) return kArchiveWriteError;
  if (SetFileDateTime(path, member.write_date, member.write_time) != NO_ERROR ||
      SetFileAttributes(path, member.attributes & kSettable) != NO_ERROR) {
    return kArchiveWriteError;
  }
  return kArchiveDone;
}

// Whether writing the member would pass through a symbolic link below the target.
bool CrossesLink(std::string_view target_dir, std::string_view name) {
  // Tests each leading part of the name: for SYSTEM.NET\CONFIG first SYSTEM.NET, where end is 10,
  // then the whole name, where end is npos. The last component counts too, because opening a link
  // would write to the file it points to.
  for (size_t end = name.find('\\');; end = name.find('\\', end + 1)) {
    if (IsSymbolicLink(JoinPath(target_dir, name.substr(0, end)))) return true;
    if (end == std::string_view::npos) return false;
  }
}

}  // namespace

uint32_t ArchiveStatusMessage(uint32_t status) {
  switch (status) {
    case kArchiveDone:
      return 0;
    case kArchiveCannotOpen:
      return 10078;
    case kArchiveCannotOpenData:
      return 10079;
    case kArchiveReadError:
      return 10080;
    case kArchiveWriteError:
      return 10081;
    case kArchiveDiskFull:
      return 10082;
    case kArchiveWalkError:
      return 10083;
    case kArchiveTooDeep:
      return 10084;
    case kArchiveInvalid:
      return 10088;
    case kArchiveNotRestored:
      return 10085;
    default:
      return 10012;
  }
}

// Here 2 means that the path is not a file, while ArchiveStatus uses 2 for a data file that cannot
// be opened, so each result must go to its own message function.
uint32_t HeaderStatusMessage(uint32_t status) {
  switch (status) {
    case 0:
      return 0;
    case 2:
      return 10087;
    case kArchiveInvalid:
      return 10088;
    default:
      return 10012;
  }
}

// A path compared with what ReadArchiveHeader returns has to be cut this way first, or one longer
// than 64 characters would never match.
std::string ArchiveSourceForm(std::string_view path) {
  return std::string(path.substr(0, kArchivePathField - 1));
}

bool IsValidMemberName(std::string_view name) {
  if (name.empty() || name.front() == '\\') return false;
  if (name.find_first_of(":/") != std::string_view::npos) return false;
  for (size_t start = 0;;) {
    const size_t end = name.find('\\', start);
    const std::string_view component = name.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Members parsed before an error stay in the result, so callers must look at the status before
// they use them.
ParseResult ParseArchive(Bytes bytes) {
  ParseResult result;
  if (bytes.size() < kArchiveHeaderSize ||
      !std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) {
    result.status = kArchiveInvalid;
    return result;
  }
  ByteReader reader(bytes);
  reader.Skip(kArchiveSignatureSize);
  result.archive.source = std::string(UpToNul(reader.Text(kArchivePathField)));
  while (reader.remaining() != 0) {
    if (reader.remaining() < sizeof(ArchiveEntryRecord)) {
      result.status = kArchiveReadError;
      return result;
    }
    const auto record = reader.Read<ArchiveEntryRecord>();
    // The raw field is kept beside the text to see whether a NUL ended it; 65 characters without
    // one are refused.
    const std::string_view field(record.name.chars.data(), record.name.chars.size());
    ArchiveMember member;
    member.name = std::string(record.name.view());
    if (field.find('\0') == std::string_view::npos || !IsValidMemberName(member.name)) {
      result.status = kArchiveInvalid;
      return result;
    }
    member.attributes = record.attributes;
    member.write_time = record.write_time;
    member.write_date = record.write_date;
    // A directory's entry is followed by nothing, whatever its size says.
    if (!member.is_directory()) {
      // The stored size is checked before the data is taken: a size of 100 with 60 bytes remaining
      // gives kArchiveReadError, while data that fits exactly passes.
      if (record.size.value() > reader.remaining()) {
        result.status = kArchiveReadError;
        return result;
      }
      member.data = reader.Take(record.size.value());
    }
    result.archive.members.push_back(std::move(member));
  }
  return result;
}

// Looks at the first 86 bytes only, so a 0 does not mean that ParseArchive will accept the
// members. The source may be null and is set only on success.
uint32_t ReadArchiveHeader(std::string_view archive_path, std::string* source) {
  if (!IsFile(archive_path)) return 2;
  Result<OwnedFile> file = Open(archive_path, os2::kOpenIfExists | os2::kFailIfNew,
                                os2::kAccessRead | os2::kShareDenyNone);
  if (!file.ok()) return file.status();
  std::array<uint8_t, kArchiveHeaderSize> header{};
  size_t total = 0;
  // A read may give fewer bytes than asked for, so they are collected. An error and an early end
  // both leave the header short.
  while (total < header.size()) {
    uint32_t got = 0;
    if (os2::DosRead(file->get(), MutableBytes(header).subspan(total), &got) != NO_ERROR ||
        got == 0) {
      break;
    }
    total += got;
  }
  if (total < header.size() || !std::equal(kSignature.begin(), kSignature.end(), header.begin())) {
    return kArchiveInvalid;
  }
  if (source != nullptr) {
    *source = std::string(UpToNul(AsText(Bytes(header).subspan(kArchiveSignatureSize))));
  }
  return 0;
}

uint32_t WriteBackupArchive(std::string_view control_dir, std::string_view archive_path) {
  const std::string temporary = std::string(archive_path) + ".TMP";
  DeleteOneFile(temporary);
  // The steps run in a lambda so that each early return closes the archive before the temporary
  // file is deleted below. An existing archive is touched only by ReplaceArchive.
  uint32_t status = [&]() -> uint32_t {
    Result<OwnedFile> archive = Open(temporary, os2::kFailIfExists | os2::kCreateIfNew,
                                     os2::kAccessWrite | os2::kShareDenyWrite);
    if (!archive.ok()) return kArchiveCannotOpen;
    // The archive holds the encoded passwords: it is kept to its owner before anything is in it.
    if (KeepToOwner(temporary) != NO_ERROR) return kArchiveCannotOpen;
    std::array<uint8_t, kArchiveHeaderSize> header{};
    std::copy(kSignature.begin(), kSignature.end(), header.begin());
    const std::string source = ArchiveSourceForm(control_dir);
    std::copy(source.begin(), source.end(), header.begin() + kArchiveSignatureSize);
    if (uint32_t written = WriteAll(*archive, header)) return written;
    std::string directory(control_dir);
    while (directory.size() > 3 && directory.back() == '\\') directory.pop_back();
    std::string root = directory;
    AddBackslash(root);
    Walk walk(*archive, {Identity(temporary), Identity(archive_path)}, root.size());
    if (uint32_t walked = walk.Level(directory, kArchiveDepth)) return walked;
    // The file is closed before it is moved, and a failed close keeps an incomplete file from
    // replacing the existing archive.
    if (os2::DosClose(archive->release()) != NO_ERROR) return kArchiveWriteError;
    return ReplaceArchive(temporary, archive_path) == NO_ERROR ? kArchiveDone : kArchiveCannotOpen;
  }();
  if (status != kArchiveDone) DeleteOneFile(temporary);
  return status;
}

uint32_t RestoreBackupArchive(std::string_view target_dir, std::string_view archive_path,
                              std::string_view server_path) {
  ByteVector bytes;
  {
    Result<OwnedFile> file = Open(archive_path, os2::kOpenIfExists | os2::kFailIfNew,
                                  os2::kAccessRead | os2::kShareDenyWrite);
    if (!file.ok()) return kArchiveCannotOpen;
    if (uint32_t status = ReadAll(*file, bytes)) return status;
  }
  const ParseResult parsed = ParseArchive(bytes);
  if (parsed.status != kArchiveDone) return parsed.status;
  if (!IsDirectory(target_dir)) return kArchiveCannotOpenData;
  // A first pass over all names finds links before anything is written. The test is repeated
  // before each member, because the target may have changed by then.
  for (const ArchiveMember& member : parsed.archive.members) {
    if (CrossesLink(target_dir, member.name)) return kArchiveCannotOpenData;
  }
  for (const ArchiveMember& member : parsed.archive.members) {
    if (CrossesLink(target_dir, member.name)) return kArchiveCannotOpenData;
    if (uint32_t status = RestoreMember(target_dir, member)) return status;
  }
  // The restored account files hold encoded passwords, whoever made the target directory.
  const std::string system = BuildControlDirPath(target_dir, kMemberSystemNet);
  // By now the members are in place, so kArchiveNotRestored means a filled directory whose access
  // or recorded paths are not settled. A server path too long for the records is found out only in
  // the step after this.
  if (IsDirectory(system) && KeepToOwner(system) != NO_ERROR) return kArchiveNotRestored;
  return RewriteRestoredPaths(target_dir, server_path) == NO_ERROR ? kArchiveDone
                                                                   : kArchiveNotRestored;
}

}  // namespace qm::netadmin
