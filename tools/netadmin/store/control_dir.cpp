/*
 * Builds the skeleton of a control directory, takes one apart, corrects the paths in a restored
 * one, and loads and saves its configuration record. The directory operations treat failure
 * differently: creation runs on and returns the first error, deletion passes over its steps and
 * returns the result of the final removal, and the path correction stops at once. ServerConfigFile
 * keeps a handle and a record between calls, so OpenControlDirectory must have succeeded before
 * WriteServerConfig can save.
 */
#include "tools/netadmin/store/control_dir.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "formats/resource_record.h"
#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/paths.h"
#include "tools/netadmin/store/private_files.h"
#include "tools/netadmin/store/resources.h"
#include "tools/netadmin/store/spool_area.h"

namespace qm::netadmin {
namespace {

constexpr std::string_view kRootDescription = "Server's Network Directory";
constexpr uint16_t kRootRights = kRightRead | kRightLookUp | kRightExecute;
constexpr uint16_t kSpoolRights = kRightRead;
constexpr uint32_t kRecordFileAttributes = os2::kAttrReadOnly | os2::kAttrHidden;

// The members that go before the remote-boot files, in the order they are removed.
constexpr uint32_t kDeletedFirst[] = {
    kMemberSpoolLinkAclFile, kMemberQControlFile, kMemberSpoolNet,   kMemberAccountsFile,
    kMemberAliasesFile,      kMemberAclGroupFile, kMemberConfigFile, kMemberZControlFile,
    kMemberLogsFile,         kMemberBootImgFile,  kMemberRplDbFile,  kMemberAcctSyncFile};

std::string SpoolPathOf(std::string_view server_path) {
  return JoinPath(server_path, GetMemberName(kMemberSpoolNet));
}

// The spool path is the longer of the two paths that the records hold, so when it fits, the root's
// does as well.
bool FitsRecordPath(std::string_view server_path) {
  return SpoolPathOf(server_path).size() <= kResourcePathMax;
}

// Clearing the field first leaves nothing of a longer old path behind: C:\NET over C:\OLDNET gives
// 6 bytes, a length of 6 and zeros after them. Callers check with FitsRecordPath beforehand.
void SetRecordPath(ResourceRecord& record, std::string_view text) {
  const MutableBytes area = MutableBytesOf(record.path).first(kResourcePathMax);
  std::fill(area.begin(), area.end(), 0);
  record.path_length = static_cast<uint16_t>(CopyBytes(AsBytes(text), area));
}

ResourceRecord DirectoryRecord(std::string_view description, std::string_view path,
                               uint16_t everybody) {
  ResourceRecord record{};
  record.description.Assign(description);
  SetRecordPath(record, path);
  record.acl = AclEntryList::Everybody(everybody);
  record.template_count = 0;
  return record;
}

// Creates a resource record file that does not exist yet, read-only and hidden.
Status CreateRecordFile(const std::string& path, const ResourceRecord& record) {
  // Whatever exists under the name is left alone and counts as success, so access rights already
  // granted survive a second creation.
  if (GetPathKind(path) != PathKind::kMissing) return NO_ERROR;
  return CreateRootResourceRecord(path, record);
}

Status MakeDirectory(const std::string& path) {
  const Status made = os2::DosCreateDir(path);
  // An error is forgiven when the directory is there; a file of that name still gives the error.
  return made == NO_ERROR || IsDirectory(path) ? NO_ERROR : made;
}

// Remembers the first failure of a series of steps that all run.
struct FirstFailure {
  Status status = NO_ERROR;
  // The step has already run as the argument of this call, so nothing is skipped; results 0, 5 and
  // 3 leave 5.
  void operator()(Status step) {
    if (status == NO_ERROR) status = step;
  }
};

// For failed opens only: NO_ERROR would fall to kFileError. Access denied and a full disk share
// kInUse with the sharing errors.
OpenStatus OpenStatusOf(Status status) {
  switch (status) {
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
      return OpenStatus::kInvalidName;
    case ERROR_OPEN_FAILED:  // no such file to open
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return OpenStatus::kNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DISK_FULL:
    case ERROR_NETWORK_ACCESS_DENIED:
      return OpenStatus::kInUse;
    case ERROR_TOO_MANY_OPEN_FILES:
      return OpenStatus::kTooManyFiles;
    default:
      return OpenStatus::kFileError;
  }
}

}  // namespace

Status CreateControlDirectory(std::string_view path, std::string_view server_path) {
  // Both records keep their path in a field of 128 bytes, ahead of the access list.
  if (!FitsRecordPath(server_path)) return ERROR_FILENAME_EXCED_RANGE;
  FirstFailure failed;
  failed(MakeDirectory(std::string(path)));
  for (const uint32_t member : {kMemberSpoolNet, kMemberSystemNet}) {
    const std::string directory = BuildControlDirPath(path, member);
    failed(MakeDirectory(directory));
    failed(SetFileHidden(directory, true));
  }
  failed(KeepToOwner(BuildControlDirPath(path, kMemberSystemNet)));

  failed(CreateRecordFile(BuildControlDirPath(path, kMemberLinkAcl),
                          DirectoryRecord(kRootDescription, server_path, kRootRights)));
  failed(CreateRecordFile(BuildControlDirPath(path, kMemberSpoolLinkAclFile),
                          DirectoryRecord({}, SpoolPathOf(server_path), kSpoolRights)));

  const std::string accounts = BuildControlDirPath(path, kMemberAccountsFile);
  if (GetPathKind(accounts) == PathKind::kMissing) failed(CreatePrivateFile(accounts, {}));
  const std::string config = BuildControlDirPath(path, kMemberConfigFile);
  if (GetPathKind(config) == PathKind::kMissing) {
    ServerConfigRecord record;
    InitServerConfig(record);
    failed(CreatePrivateFile(config, BytesOf(record)));
  }
  failed(CreateQueueControlFile(BuildControlDirPath(path, kMemberQControlFile)));
  return failed.status;
}

Status DeleteControlDirectory(std::string_view path) {
  // The spool area is found through the spool record, as RewriteRestoredPaths explains, so it is
  // cleared while that record, the first of the members deleted next, still exists.
  ClearSpoolArea(path);
  for (const uint32_t member : kDeletedFirst) DeleteCtrlDirMember(path, member);
  RemoveRemoteBootFiles(path);
  DeleteCtrlDirMember(path, kMemberSystemNet);
  DeleteCtrlDirMember(path, kMemberLinkAcl);

  const uint32_t everything = os2::kAttrHidden | os2::kAttrSystem | os2::kAttrReadOnly |
                              os2::kAttrDirectory | os2::kAttrArchived;
  Result<std::vector<os2::FoundEntry>> entries = os2::FindAll(JoinPath(path, "*"), everything);
  if (entries.ok()) {
    for (const os2::FoundEntry& entry : *entries) {
      if (entry.name.starts_with('.')) continue;
      const std::string entry_path = JoinPath(path, entry.name);
      if ((entry.status.attributes & os2::kAttrDirectory) != 0) {
        // A shared directory loses its record; a nested control directory stays whole.
        const std::string record = JoinPath(entry_path, GetMemberName(kMemberLinkAcl));
        if (IsFile(record) && !IsDirectory(JoinPath(entry_path, GetMemberName(kMemberSystemNet)))) {
          DeleteOneFile(record);
          RemoveDir(entry_path);
        }
      } else if (entry.name.starts_with('@') && entry.status.size <= sizeof(ResourceRecord)) {
        // A larger file with an @ name is not taken for a resource record; it stays, and the final
        // removal then fails because the directory is not empty.
        DeleteOneFile(entry_path);
      }
    }
  }
  // OS/2 does not remove a directory that is a process's current one, so the process moves to the
  // root of its current drive first.
  Ignore(os2::DosSetCurrentDir("\\"));
  return os2::DosDeleteDir(path);
}

Status RewriteRestoredPaths(std::string_view path, std::string_view server_path) {
  if (!FitsRecordPath(server_path)) return ERROR_FILENAME_EXCED_RANGE;
  const std::string root_path = BuildControlDirPath(path, kMemberLinkAcl);
  ResourceRecord root;
  if (Status status = ReadResourceHeader(root_path, root)) return status;
  // The source's spool path has to be built before the root record gets its new path. With C:\OLD
  // restored as D:\NEW, a spool record of C:\OLD\SPOOL.NET becomes D:\NEW\SPOOL.NET, while one of
  // E:\SPOOL is left as it is and counts as success.
  const std::string source_spool = SpoolPathOf(root.path_text());
  SetRecordPath(root, server_path);
  if (Status status = WriteResourceHeader(root_path, root)) return status;

  // The spool record of the source named the source's own spool directory; left so, deleting
  // this control directory would clear the source's spool area.
  const std::string spool_path = BuildControlDirPath(path, kMemberSpoolLinkAclFile);
  ResourceRecord spool;
  if (Status status = ReadResourceHeader(spool_path, spool)) return status;
  if (!EqualsIgnoreCase(spool.path_text(), source_spool)) return NO_ERROR;
  SetRecordPath(spool, SpoolPathOf(server_path));
  return WriteResourceHeader(spool_path, spool);
}

// kOlderVersion has a message although the directory is open then, so a message does not mean that
// the open failed.
uint32_t OpenStatusMessage(OpenStatus status) {
  switch (status) {
    case OpenStatus::kOpened:
      return 0;
    case OpenStatus::kOlderVersion:
      return 10007;
    case OpenStatus::kInvalidName:
      return 10008;
    case OpenStatus::kNotFound:
      return 10010;
    case OpenStatus::kInUse:
      return 10009;
    case OpenStatus::kReadError:
      return 10011;
    case OpenStatus::kTooManyFiles:
    case OpenStatus::kFileError:
      return 10012;
  }
  return 10012;
}

OpenStatus ServerConfigFile::OpenControlDirectory(std::string_view control_dir) {
  if (control_dir.empty()) return OpenStatus::kInvalidName;
  const std::string path = BuildControlDirPath(control_dir, kMemberConfigFile);
  // A read-only CONFIG could not be opened for writing. Should clearing the attributes fail, the
  // open below is left to report it.
  if (Result<uint32_t> attributes = GetFileAttributes(path);
      attributes.ok() && (*attributes & kRecordFileAttributes) != 0) {
    Ignore(SetFileAttributes(path, *attributes & ~kRecordFileAttributes));
  }
  Result<os2::Opened> opened =
      os2::DosOpen(path, os2::kOpenIfExists | os2::kFailIfNew,
                   os2::kAccessReadWrite | os2::kShareDenyWrite | os2::kNoInherit);
  if (!opened.ok()) return OpenStatusOf(opened.status());
  os2::OwnedFile file(opened->handle);

  // The file is read over a preset: when CONFIG is shorter than the record, the part it lacks
  // keeps the preset's values, and kOlderVersion tells the caller so.
  ServerConfigRecord record = ManagerConfigPreset();
  const MutableBytes buffer = MutableBytesOf(record);
  size_t total = 0;
  while (total < buffer.size()) {
    uint32_t got = 0;
    if (os2::DosRead(file.get(), buffer.subspan(total), &got) != NO_ERROR) {
      return OpenStatus::kReadError;
    }
    if (got == 0) break;
    total += got;
  }
  // Both members are assigned only after the last step that can fail; until then the new handle
  // belongs to the local owner, which closes it on a read error.
  record_ = record;
  file_ = std::move(file);
  return total == buffer.size() ? OpenStatus::kOpened : OpenStatus::kOlderVersion;
}

WriteStatus ServerConfigFile::WriteServerConfig() {
  if (!file_) return WriteStatus::kFileError;
  uint32_t position = 0;
  uint32_t written = 0;
  // Reading the file and each write leave the position past the record, so without the seek a save
  // would land behind it. After kOlderVersion this write extends CONFIG to a full record.
  if (os2::DosSetFilePtr(file_.get(), 0, 0, &position) != NO_ERROR ||
      os2::DosWrite(file_.get(), BytesOf(record_), &written) != NO_ERROR) {
    return WriteStatus::kSystemError;
  }
  return written == sizeof(record_) ? WriteStatus::kWritten : WriteStatus::kFileError;
}

}  // namespace qm::netadmin
