/*
 * Deletes, moves and copies files, creates and removes directories, and reports a drive's
 * allocation and label. A local call first resolves its path with Locate, then applies the access
 * and sharing rules, and last changes a leaf name within an opened parent directory through the
 * host's *at functions. DosCopy works through DosOpen handles instead and leaves the data to
 * CopyInto. When it replaces a file, it ends with a rename over the old one.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "base/text.h"
#include "platform/os2/file_system.h"
#include "platform/os2/remote.h"

// Deleting, moving, copying, directories and drive information.
namespace qm::os2 {
namespace {

// Extended attribute on a drive's root directory that holds its volume label; DosQueryFSInfo reads
// it.
constexpr char kLabelName[] = "user.qm.label";
// Numbers the temporary names of DosCopy. It is atomic because threads copying at once must not
// draw the same number.
std::atomic<uint32_t> copies{0};

// A file that a handle holds open may not be deleted or moved away, as on the machine's own
// file systems.
Status CheckNotOpen(const Located& located) {
  // A fresh open is needed because the lookup's own descriptor is O_PATH, on which the host
  // refuses lock calls. O_NONBLOCK keeps the open from waiting.
  Result<host::Fd> fd =
      OpenBeneath(located.root, located.Relative(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd.ok()) return NO_ERROR;  // cannot be open through us either
  return IsOpenAnywhere(fd->get()) ? ERROR_SHARING_VIOLATION : NO_ERROR;
}

bool ReadOnly(const Located& located) {
  // A missing object, or one whose status cannot be read, counts as not read-only.
  if (!located.object) return false;
  Result<HostStatus> status = StatusOf(located.object->get());
  return status.ok() && (status->status.attributes & kAttrReadOnly);
}

}  // namespace

Status DosDelete(PathIn path) {
  if (IsRemotePath(path)) return RemoteDelete(path.path);
  Result<Located> located = Locate(path);
  if (!located.ok()) return located.status();
  if (!located->exists) return ERROR_FILE_NOT_FOUND;
  // The read-only test has to be made here: the host decides an unlink by the rights on the parent
  // directory, not by those on the file.
  if (located->is_directory || ReadOnly(*located)) return ERROR_ACCESS_DENIED;
  if (Status status = CheckNotOpen(*located)) return status;
  Result<host::Fd> parent = OpenParent(*located);
  if (!parent.ok()) return parent.status();
  if (::unlinkat(parent->get(), located->leaf.c_str(), 0) != 0) return host::StatusFromErrno();
  return NO_ERROR;
}

Status DosMove(PathIn from, PathIn to) {
  // One remote side is enough to send the whole move there, so below this line both paths are
  // local.
  if (IsRemotePath(from) || IsRemotePath(to)) return RemoteMove(from, to);
  Result<Located> source = Locate(from);
  if (!source.ok()) return source.status();
  Result<Located> target = Locate(to);
  if (!target.ok()) return target.status();
  if (source->drive != target->drive) return ERROR_NOT_SAME_DEVICE;
  if (!source->exists) return ERROR_FILE_NOT_FOUND;
  if (source->IsRoot() || target->IsRoot()) return ERROR_ACCESS_DENIED;
  // Only files are tested for open handles; a directory goes on to the rename without this check.
  if (!source->is_directory) {
    if (Status status = CheckNotOpen(*source)) return status;
  }
  Result<host::Fd> from_parent = OpenParent(*source);
  if (!from_parent.ok()) return from_parent.status();
  Result<host::Fd> to_parent = OpenParent(*target);
  if (!to_parent.ok()) return to_parent.status();
  // A target that the lookup found under another case may be the source itself: a rename
  // that changes only the case of a name.
  std::string name = target->leaf;
  if (target->exists) {
    struct stat a {
    }, b{};
    // Equal device and inode numbers show that both names reach one object. Any other existing
    // target is refused, since a move never replaces.
    if (::fstatat(from_parent->get(), source->leaf.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstatat(to_parent->get(), target->leaf.c_str(), &b, AT_SYMLINK_NOFOLLOW) != 0 ||
        a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
      return ERROR_ACCESS_DENIED;
    }
    // Take the case as the caller gave it.
    const std::string_view given = to.path.substr(to.path.find_last_of("\\:") + 1);
    // With the spelling unchanged there is nothing to do, and RENAME_NOREPLACE would fail because
    // the name exists.
    if (given == source->leaf) return NO_ERROR;
    name = std::string(given);
  }
  // RENAME_NOREPLACE makes the host itself refuse a target that appeared after the lookup; a plain
  // rename would silently overwrite it.
  if (::renameat2(from_parent->get(), source->leaf.c_str(), to_parent->get(), name.c_str(),
                  RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return ERROR_ACCESS_DENIED;
    if (errno == EINVAL) return ERROR_ACCESS_DENIED;  // a directory into itself
    return host::StatusFromErrno();
  }
  return NO_ERROR;
}

namespace {

// Copies an open file's contents and EAs into a new file, then gives it the source's attributes.
// A copy that fails is deleted again.
Status CopyInto(HFILE input, PathIn to) {
  // The target must be new, and sharing is denied so that no other DosOpen gets at a half-written
  // file. If this open fails the function returns before the cleanup below, so a file that already
  // stood there is not deleted.
  Result<Opened> output =
      DosOpen(to, kFailIfExists | kCreateIfNew, kAccessWrite | kShareDenyReadWrite);
  if (!output.ok()) {
    return output.status() == ERROR_OPEN_FAILED ? ERROR_ACCESS_DENIED : output.status();
  }
  Status status = NO_ERROR;
  {
    // Held only here: the target must be closed before a failed copy can be deleted.
    auto reader = FindHandleOf<FileObject>(input);
    auto writer = FindHandleOf<FileObject>(output->handle);
    Result<std::vector<ExtendedAttribute>> eas = EasOf(reader->HostDescriptor());
    // From here `status` steers all later stages: the first error ends the EA loop, skips the data
    // and attributes, and leads to the cleanup.
    status = eas.status();
    for (size_t index = 0; !status && index < eas->size(); ++index) {
      status = SetEaOf(writer->HostDescriptor(), (*eas)[index]);
    }
    ByteVector piece(65536);
    // Ends on an error or on a read of 0 bytes. With full reads, 150,000 bytes pass as 65,536,
    // 65,536 and 18,928, and a fourth read finds the end.
    while (!status) {
      uint32_t got = 0;
      status = reader->Read(piece, &got);
      if (status || got == 0) break;
      uint32_t put = 0;
      status = writer->Write(Bytes(piece).first(got), &put);
      // A short write is reported as success with a smaller count, so without this test the copy
      // would lose bytes unnoticed.
      if (!status && put < got) status = ERROR_DISK_FULL;
    }
    if (!status) {
      Result<HostStatus> source = StatusOf(reader->HostDescriptor());
      status = source.ok() ? SetAttributesOf(writer->HostDescriptor(),
                                             source->status.attributes & ~uint32_t{kAttrDirectory})
                           : source.status();
    }
  }
  // Closed on success and failure alike. A close error counts only if nothing failed earlier, so
  // the first cause is what the caller sees.
  const Status closed = DosClose(output->handle);
  if (!status) status = closed;
  if (status) {
    // DosDelete refuses read-only files, and the copy may have taken that attribute already, so it
    // is cleared first. Both results are dropped to keep the original error.
    Ignore(SetPathAttributes(to, kAttrNormal));
    Ignore(DosDelete(to));
  }
  return status;
}

}  // namespace

Status DosCopy(PathIn from, PathIn to, bool replace) {
  if (IsRemotePath(from) || IsRemotePath(to)) return CopyThrough(from, to, replace);
  Result<Located> source = Locate(from);
  if (!source.ok()) return source.status();
  if (!source->exists) return ERROR_FILE_NOT_FOUND;
  if (source->is_directory) return ERROR_ACCESS_DENIED;
  Result<Located> target = Locate(to);
  if (!target.ok()) return target.status();
  if (target->exists) {
    if (!replace || target->is_directory || ReadOnly(*target)) return ERROR_ACCESS_DENIED;
    // Must come before the source is opened: when a file is copied onto itself, our own input
    // handle would otherwise count as an open one.
    if (Status status = CheckNotOpen(*target)) return status;
  }
  // Denying writers keeps the source from changing while it is read.
  Result<Opened> input = DosOpen(from, kOpenIfExists, kAccessRead | kShareDenyWrite);
  if (!input.ok()) return input.status();
  const OwnedFile input_file(input->handle);
  if (!target->exists) return CopyInto(input->handle, to);

  // A file that is replaced stays whole until the copy is: the copy is made beside it under a
  // name of its own and then takes its place.
  const size_t cut = to.path.find_last_of("\\:");
  const std::string directory(cut == std::string_view::npos ? "" : to.path.substr(0, cut + 1));
  // For "C:\DIR\A.TXT", process 42 and the first copy, this gives "C:\DIR\~QM42-1.TMP". The
  // process id separates processes and the counter separates copies within one. Staying in the
  // target's directory lets the final rename work, as a rename cannot cross file systems.
  const std::string temporary = Concat(directory, Format("~QM%d-%u.TMP", ::getpid(), ++copies));
  const PathIn copy = to.root.empty() ? PathIn(temporary) : PathIn(to.root, temporary);
  // Removes a leftover of the same name, which would make CopyInto fail. Usually there is none,
  // and both calls fail harmlessly.
  Ignore(SetPathAttributes(copy, kAttrNormal));
  Ignore(DosDelete(copy));
  if (Status status = CopyInto(input->handle, copy)) return status;
  Result<Located> made = Locate(copy);
  if (!made.ok()) return made.status();
  Result<host::Fd> from_parent = OpenParent(*made);
  Result<host::Fd> to_parent = OpenParent(*target);
  // Unlike DosMove this uses a plain renameat, which replaces the target in one step. The name
  // keeps the spelling found on the host, while contents, EAs and attributes are the source's.
  if (!from_parent.ok() || !to_parent.ok() ||
      ::renameat(from_parent->get(), made->leaf.c_str(), to_parent->get(), target->leaf.c_str()) !=
          0) {
    // errno belongs to the rename only if both parents were opened. It is read before the cleanup,
    // whose host calls may overwrite it.
    const Status status =
        from_parent.ok() && to_parent.ok() ? host::StatusFromErrno() : ERROR_PATH_NOT_FOUND;
    Ignore(SetPathAttributes(copy, kAttrNormal));
    Ignore(DosDelete(copy));
    return status;
  }
  return NO_ERROR;
}

Status DosCreateDir(PathIn path, Bytes eas, uint32_t* ea_error_offset) {
  if (ea_error_offset) *ea_error_offset = 0;
  if (IsRemotePath(path)) return RemoteCreateDir(path.path, eas);
  Result<Located> located = Locate(path);
  if (!located.ok()) return located.status();
  if (located->exists || located->IsRoot()) return ERROR_ACCESS_DENIED;
  Result<host::Fd> parent = OpenParent(*located);
  if (!parent.ok()) return parent.status();
  if (::mkdirat(parent->get(), located->leaf.c_str(), 0777) != 0) return host::StatusFromErrno();
  if (eas.empty()) return NO_ERROR;
  // mkdirat returns no descriptor, so the new directory is opened again to receive its EAs.
  Result<host::Fd> made = OpenBeneath(located->root, located->Relative(), O_PATH | O_DIRECTORY);
  Status status = made.ok() ? SetEasOf(made->get(), eas, ea_error_offset) : made.status();
  // A directory whose EAs could not be set is removed again, and the caller gets the EA error, not
  // the result of the removal.
  if (status) ::unlinkat(parent->get(), located->leaf.c_str(), AT_REMOVEDIR);
  return status;
}

Status DosDeleteDir(PathIn path) {
  if (IsRemotePath(path)) return RemoteDeleteDir(path.path);
  Result<Located> located = Locate(path);
  if (!located.ok()) return located.status();
  // A missing directory is ERROR_PATH_NOT_FOUND, where DosDelete reports a missing file as
  // ERROR_FILE_NOT_FOUND.
  if (!located->exists) return ERROR_PATH_NOT_FOUND;
  if (!located->is_directory || located->IsRoot()) return ERROR_ACCESS_DENIED;
  if (IsCurrentDirectory(*located)) return ERROR_CURRENT_DIRECTORY;
  Result<host::Fd> parent = OpenParent(*located);
  if (!parent.ok()) return parent.status();
  // With AT_REMOVEDIR the host refuses a directory that is not empty, so no test for contents is
  // made here.
  if (::unlinkat(parent->get(), located->leaf.c_str(), AT_REMOVEDIR) != 0) {
    return host::StatusFromErrno();
  }
  return NO_ERROR;
}

Status DosQueryFSInfo(uint32_t drive, uint32_t level, MutableBytes buffer) {
  if (drive > 26) return ERROR_INVALID_DRIVE;
  // Drive 0 is the current one; 1 is 'A', so 3 gives 'C'.
  const char letter = drive == 0 ? CurrentDrive() : static_cast<char>('A' + drive - 1);
  if (!IsLocalDrive(letter)) return RemoteQueryFSInfo(letter, level, buffer);
  Result<Located> root = Locate(PathIn(std::string{letter, ':', '\\'}));
  if (!root.ok()) return root.status();
  const int fd = root->root->get();
  switch (level) {
    case 1: {
      struct statvfs host {};
      if (::fstatvfs(fd, &host) != 0) return host::StatusFromErrno();
      // Units of one host block; 512-byte sectors as far as they divide it.
      const uint64_t block = host.f_frsize ? host.f_frsize : host.f_bsize;
      // A block of 4096 bytes becomes 8 sectors of 512. One of 1000 bytes is not a multiple of 512
      // and is reported as a single sector of 1000.
      const uint64_t sector = block % 512 == 0 ? 512 : block;
      FsAllocate allocation{};
      allocation.file_system_id = 0;
      allocation.sectors_per_unit = static_cast<uint32_t>(block / sector);
      // Counts too large for 32 bits stop at 0xFFFFFFFF; a bare cast would wrap a huge drive to a
      // small number.
      allocation.units = static_cast<uint32_t>(std::min<uint64_t>(host.f_blocks, 0xFFFFFFFF));
      allocation.units_free = static_cast<uint32_t>(std::min<uint64_t>(host.f_bavail, 0xFFFFFFFF));
      allocation.bytes_per_sector = static_cast<uint16_t>(sector);
      if (buffer.size() < sizeof allocation) return ERROR_BUFFER_OVERFLOW;
      ByteWriter writer(buffer);
      writer.Write(allocation);
      return NO_ERROR;
    }
    case 2: {
      char label[12] = {};
      const std::string path = ProcPath(fd);
      // Goes through a path because fgetxattr does not accept an O_PATH descriptor. A label that
      // is absent or longer than 11 bytes makes the call fail, and the label is then reported as
      // empty.
      const ssize_t length = ::getxattr(path.c_str(), kLabelName, label, 11);
      const std::string_view text(label, length > 0 ? static_cast<size_t>(length) : 0);
      struct stat host {};
      if (::fstat(fd, &host) != 0) return host::StatusFromErrno();
      // Made up from the root directory's inode and device numbers, cut to 32 bits, as no serial
      // number is stored.
      const uint32_t serial = static_cast<uint32_t>(host.st_ino ^ (host.st_dev << 16));
      ByteWriter writer(buffer);
      writer.U32(serial);
      writer.U8(static_cast<uint8_t>(text.size()));
      writer.CString(text);
      // One test after the three writes covers a buffer too small for any of them.
      return writer.ok() ? NO_ERROR : ERROR_BUFFER_OVERFLOW;
    }
    default:
      return ERROR_INVALID_LEVEL;
  }
}

}  // namespace qm::os2
