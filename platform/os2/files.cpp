#include "platform/os2/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "platform/os2/devices.h"
#include "platform/os2/faults.h"
#include "platform/os2/file_system.h"
#include "platform/os2/pipes.h"
#include "platform/os2/remote.h"

// Open files: DosOpen, reads and writes, sharing modes and byte-range locks.
//
// Sharing modes are kept as open-file-description locks on four marker bytes far beyond the
// largest offset a file can have: each descriptor holds a shared lock on the markers of its
// access ("reads", "writes") and of what it denies ("denies read", "denies write"). A new open
// sets its own markers first and then looks for the other side's; of two opens that race, at
// least one sees the other. Byte-range locks are such locks on the bytes themselves. The kernel
// drops all of them with the descriptor, so they end with the process that held them.
namespace qm::os2 {
namespace {

constexpr uint64_t kMaxSize = 0xFFFFFFFF;
constexpr off_t kMarkers = off_t{1} << 62;
enum Marker : off_t { kReads = 0, kWrites = 1, kDeniesRead = 2, kDeniesWrite = 3 };

bool LockOn(int fd, short type, off_t start, off_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// Whether a descriptor other than `fd` holds a lock that stands against `type` on the range.
bool OthersHold(int fd, short type, off_t start, off_t length) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

bool MarkerHeld(int fd, Marker marker) { return OthersHold(fd, F_WRLCK, kMarkers + marker, 1); }

bool Reads(uint32_t mode) {
  const uint32_t access = mode & kAccessMask;
  return access == kAccessRead || access == kAccessReadWrite;
}
bool Writes(uint32_t mode) {
  const uint32_t access = mode & kAccessMask;
  return access == kAccessWrite || access == kAccessReadWrite;
}
bool DeniesRead(uint32_t mode) {
  const uint32_t share = mode & kShareMask;
  return share == kShareDenyReadWrite || share == kShareDenyRead;
}
bool DeniesWrite(uint32_t mode) {
  const uint32_t share = mode & kShareMask;
  return share == kShareDenyReadWrite || share == kShareDenyWrite;
}

Status IoStatus(int error, FaultOn on) {
  if (error == EIO) return on == FaultOn::kRead ? ERROR_READ_FAULT : ERROR_WRITE_FAULT;
  return host::StatusFromErrno(error);
}

uint64_t End(LockRange range) { return uint64_t{range.offset} + range.length; }
bool Overlap(LockRange a, LockRange b) { return a.offset < End(b) && b.offset < End(a); }

template <typename Object>
std::shared_ptr<Object> Find(HFILE handle) {
  return FindHandleOf<Object>(handle);
}

}  // namespace

Status ClaimSharing(int fd, uint32_t mode) {
  std::minstd_rand jitter(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(fd));
  const std::pair<bool, Marker> mine[] = {{Reads(mode), kReads},
                                          {Writes(mode), kWrites},
                                          {DeniesRead(mode), kDeniesRead},
                                          {DeniesWrite(mode), kDeniesWrite}};
  // Two opens that race may both see the other and both step back; a few tries a moment
  // apart let one of them through.
  for (int attempt = 0; attempt < 4; ++attempt) {
    for (const auto& [wanted, marker] : mine) {
      if (wanted && !LockOn(fd, F_RDLCK, kMarkers + marker, 1)) return ERROR_ACCESS_DENIED;
    }
    const bool conflict = (Reads(mode) && MarkerHeld(fd, kDeniesRead)) ||
                          (Writes(mode) && MarkerHeld(fd, kDeniesWrite)) ||
                          (DeniesRead(mode) && MarkerHeld(fd, kReads)) ||
                          (DeniesWrite(mode) && MarkerHeld(fd, kWrites));
    if (!conflict) return NO_ERROR;
    LockOn(fd, F_UNLCK, kMarkers, 4);
    std::this_thread::sleep_for(std::chrono::microseconds(200 + jitter() % 1000));
  }
  return ERROR_SHARING_VIOLATION;
}

bool IsOpenAnywhere(int fd) { return MarkerHeld(fd, kReads) || MarkerHeld(fd, kWrites); }

FileObject::FileObject(host::Fd fd, uint32_t open_mode, std::string host_path)
    : fd_(std::move(fd)), open_mode_(open_mode), host_path_(std::move(host_path)) {}

bool FileObject::CanRead() const { return Reads(open_mode_); }
bool FileObject::CanWrite() const { return Writes(open_mode_); }

Status FileObject::ReadAt(uint64_t position, MutableBytes buffer, uint32_t* count) {
  *count = 0;
  if (!CanRead()) return ERROR_ACCESS_DENIED;
  if (position >= kMaxSize) return NO_ERROR;
  size_t wanted = std::min<uint64_t>(buffer.size(), kMaxSize - position);
  if (wanted == 0) return NO_ERROR;
  if (OthersHold(fd_.get(), F_RDLCK, static_cast<off_t>(position), static_cast<off_t>(wanted))) {
    return ERROR_LOCK_VIOLATION;
  }
  if (std::optional<FaultKind> fault = NextFault(FaultOn::kRead, host_path_)) {
    if (*fault == FaultKind::kIoError) return IoStatus(EIO, FaultOn::kRead);
  }
  size_t done = 0;
  while (done < wanted) {
    const ssize_t got = host::Retry([&] {
      return ::pread(fd_.get(), buffer.data() + done, wanted - done,
                     static_cast<off_t>(position + done));
    });
    if (got < 0) {
      if (done > 0) break;
      return IoStatus(errno, FaultOn::kRead);
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  *count = static_cast<uint32_t>(done);
  return NO_ERROR;
}

Status FileObject::WriteAt(uint64_t position, Bytes bytes, uint32_t* count) {
  *count = 0;
  if (!CanWrite()) return ERROR_ACCESS_DENIED;
  if (bytes.empty()) return NO_ERROR;
  if (position + bytes.size() > kMaxSize) return ERROR_DISK_FULL;
  if (OthersHold(fd_.get(), F_WRLCK, static_cast<off_t>(position),
                 static_cast<off_t>(bytes.size()))) {
    return ERROR_LOCK_VIOLATION;
  }
  if (std::optional<FaultKind> fault = NextFault(FaultOn::kWrite, host_path_)) {
    switch (*fault) {
      case FaultKind::kDiskFull:
        return IoStatus(ENOSPC, FaultOn::kWrite);
      case FaultKind::kIoError:
        return IoStatus(EIO, FaultOn::kWrite);
      case FaultKind::kShortWrite:
        bytes = bytes.first(bytes.size() / 2);
        break;
    }
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = host::Retry([&] {
      return ::pwrite(fd_.get(), bytes.data() + done, bytes.size() - done,
                      static_cast<off_t>(position + done));
    });
    if (put < 0) {
      // What was written stays written and is counted, as a disk that fills up mid-way does.
      if (done > 0) break;
      return IoStatus(errno, FaultOn::kWrite);
    }
    done += static_cast<size_t>(put);
  }
  *count = static_cast<uint32_t>(done);
  if (!archived_ && done > 0) {
    archived_ = true;
    MarkArchived(fd_.get());
  }
  return NO_ERROR;
}

Status FileObject::Read(MutableBytes buffer, uint32_t* count) {
  const std::lock_guard lock(mutex_);
  if (Status status = ReadAt(position_, buffer, count)) return status;
  position_ += *count;
  return NO_ERROR;
}

Status FileObject::Write(Bytes bytes, uint32_t* count) {
  const std::lock_guard lock(mutex_);
  if (Status status = WriteAt(position_, bytes, count)) return status;
  position_ += *count;
  return NO_ERROR;
}

Status FileObject::Close() {
  const int fd = fd_.release();
  return ::close(fd) == 0 ? NO_ERROR : IoStatus(errno, FaultOn::kWrite);
}

Status FileObject::Seek(int64_t distance, uint32_t origin, uint32_t* position) {
  const std::lock_guard lock(mutex_);
  int64_t base = 0;
  switch (origin) {
    case 0:
      break;
    case 1:
      base = position_;
      break;
    case 2: {
      struct stat status {};
      if (::fstat(fd_.get(), &status) != 0) return host::StatusFromErrno();
      base = status.st_size;
      break;
    }
    default:
      return ERROR_INVALID_FUNCTION;
  }
  const int64_t target = base + distance;
  if (target < 0) return ERROR_NEGATIVE_SEEK;
  if (target > static_cast<int64_t>(kMaxSize)) return ERROR_INVALID_PARAMETER;
  position_ = static_cast<uint32_t>(target);
  if (position) *position = position_;
  return NO_ERROR;
}

Status FileObject::Flush() {
  return ::fsync(fd_.get()) == 0 ? NO_ERROR : IoStatus(errno, FaultOn::kWrite);
}

Status FileObject::SetSize(uint32_t size) {
  if (!CanWrite()) return ERROR_ACCESS_DENIED;
  struct stat status {};
  if (::fstat(fd_.get(), &status) != 0) return host::StatusFromErrno();
  // Cutting or growing a range that another handle locked is a write to it.
  const uint64_t low = std::min<uint64_t>(size, static_cast<uint64_t>(status.st_size));
  const uint64_t high = std::max<uint64_t>(size, static_cast<uint64_t>(status.st_size));
  if (high > low &&
      OthersHold(fd_.get(), F_WRLCK, static_cast<off_t>(low), static_cast<off_t>(high - low))) {
    return ERROR_LOCK_VIOLATION;
  }
  if (host::Retry([&] { return ::ftruncate(fd_.get(), size); }) != 0) {
    return IoStatus(errno, FaultOn::kWrite);
  }
  if (!archived_) {
    archived_ = true;
    MarkArchived(fd_.get());
  }
  return NO_ERROR;
}

Status FileObject::SetLocks(LockRange unlock, LockRange lock, uint32_t timeout_ms, bool shared) {
  std::unique_lock guard(mutex_);
  if (unlock.length != 0) {
    auto held = std::find_if(locks_.begin(), locks_.end(), [&](const HeldLock& entry) {
      return entry.range.offset == unlock.offset && entry.range.length == unlock.length;
    });
    if (held == locks_.end()) return ERROR_LOCK_VIOLATION;
    LockOn(fd_.get(), F_UNLCK, unlock.offset, unlock.length);
    locks_.erase(held);
  }
  if (lock.length == 0) return NO_ERROR;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const bool forever = timeout_ms == 0xFFFFFFFF;
  const uint64_t cancels = cancels_;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    for (const HeldLock& held : locks_) {
      if (Overlap(held.range, lock)) return ERROR_LOCK_VIOLATION;
    }
    if (LockOn(fd_.get(), shared ? F_RDLCK : F_WRLCK, lock.offset, lock.length)) {
      locks_.push_back({lock, shared});
      return NO_ERROR;
    }
    if (errno == EBADF) return ERROR_ACCESS_DENIED;
    if (errno != EAGAIN && errno != EACCES) return host::StatusFromErrno();
    if (!forever && std::chrono::steady_clock::now() >= deadline) return ERROR_LOCK_VIOLATION;
    guard.unlock();
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
    guard.lock();
    if (cancels_ != cancels && cancelled_.offset == lock.offset &&
        cancelled_.length == lock.length) {
      return ERROR_LOCK_VIOLATION;
    }
  }
}

Status FileObject::CancelLock(LockRange lock) {
  const std::lock_guard guard(mutex_);
  ++cancels_;
  cancelled_ = lock;
  return NO_ERROR;
}

Status CheckOpenArguments(uint32_t open_flags, uint32_t open_mode, uint32_t* attributes) {
  const uint32_t if_exists = open_flags & 0x0F;
  const uint32_t if_new = open_flags & 0xF0;
  if (if_exists > kReplaceIfExists || (if_new != kFailIfNew && if_new != kCreateIfNew) ||
      (open_flags & ~0xFFu)) {
    return ERROR_INVALID_PARAMETER;
  }
  if ((open_mode & kAccessMask) > kAccessReadWrite) return ERROR_INVALID_ACCESS;
  if ((open_mode & kShareMask) < kShareDenyReadWrite) return ERROR_INVALID_ACCESS;
  *attributes &= ~uint32_t{kAttrDirectory};
  if (*attributes & ~uint32_t{kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchived}) {
    return ERROR_INVALID_PARAMETER;
  }
  return NO_ERROR;
}

namespace {

// An open of a file on a drive, by the rules above.
Result<Opened> OpenFile(PathIn path, uint32_t open_flags, uint32_t open_mode, uint32_t attributes,
                        uint32_t size, Bytes eas, uint32_t* ea_error_offset) {
  if (Status status = CheckOpenArguments(open_flags, open_mode, &attributes)) return status;
  const uint32_t if_exists = open_flags & 0x0F;
  const uint32_t if_new = open_flags & 0xF0;
  if (ea_error_offset) *ea_error_offset = 0;

  // A create races with the creates of others; when it loses, the file is opened as existing.
  for (int attempt = 0;; ++attempt) {
    Result<Located> located = Locate(path);
    if (!located.ok()) return located.status();
    if (located->IsRoot() || (located->exists && located->is_directory)) {
      return ERROR_ACCESS_DENIED;
    }
    const std::string relative = located->Relative();
    uint32_t action = kFileExisted;
    host::Fd fd;
    if (!located->exists) {
      if (if_new != kCreateIfNew) return ERROR_OPEN_FAILED;
      const int flags =
          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | ((open_mode & kWriteThrough) ? O_DSYNC : 0);
      Result<host::Fd> created = OpenBeneath(located->root, relative, flags, 0666);
      if (!created.ok()) {
        if (errno == EEXIST && attempt < 2) continue;
        return created.status();
      }
      fd = std::move(*created);
      action = kFileCreated;
    } else {
      if (if_exists == kFailIfExists) return ERROR_OPEN_FAILED;
      const bool replace = if_exists == kReplaceIfExists;
      // O_NONBLOCK: should a FIFO have taken the file's place since the lookup, the open must
      // not wait for a writer.
      const int flags = O_NONBLOCK | O_NOCTTY | ((open_mode & kWriteThrough) ? O_DSYNC : 0);
      Result<host::Fd> opened = OpenBeneath(located->root, relative, O_RDWR | flags);
      if (!opened.ok() && !Writes(open_mode) && !replace) {
        opened = OpenBeneath(located->root, relative, O_RDONLY | flags);
      }
      if (!opened.ok()) return opened.status();
      fd = std::move(*opened);
      struct stat status {};
      if (::fstat(fd.get(), &status) != 0) return host::StatusFromErrno();
      if (S_ISDIR(status.st_mode)) return ERROR_ACCESS_DENIED;
      if (!S_ISREG(status.st_mode)) return ERROR_OPEN_FAILED;
      if (static_cast<uint64_t>(status.st_size) > kMaxSize) return ERROR_ACCESS_DENIED;
      // The read-only attribute holds for every user, the host's superuser too.
      if (!(status.st_mode & S_IWUSR) && (Writes(open_mode) || replace)) {
        return ERROR_ACCESS_DENIED;
      }
      ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
      if (replace) action = kFileTruncated;
    }

    // Cutting a file short is a write, whatever access the handle has afterwards.
    const uint32_t sharing_mode = action == kFileTruncated && !Writes(open_mode)
                                      ? (open_mode & ~uint32_t{kAccessMask}) | kAccessReadWrite
                                      : open_mode;
    if (Status status = ClaimSharing(fd.get(), sharing_mode)) return status;
    if (action != kFileExisted) {
      auto undo = [&] {
        if (action == kFileCreated) {
          if (Result<host::Fd> parent = OpenParent(*located); parent.ok()) {
            ::unlinkat(parent->get(), located->leaf.c_str(), 0);
          }
        }
      };
      Status status = NO_ERROR;
      // A file that this open created is empty already, and others may have opened and written
      // it since: only a replaced file is cut short.
      if ((action == kFileTruncated &&
           host::Retry([&] { return ::ftruncate(fd.get(), 0); }) != 0) ||
          (size > 0 && host::Retry([&] { return ::ftruncate(fd.get(), size); }) != 0)) {
        status = IoStatus(errno, FaultOn::kWrite);
      }
      if (!status && action == kFileTruncated) {
        // The file that replaces the old one has none of its EAs.
        if (Result<std::vector<ExtendedAttribute>> old = EasOf(fd.get()); old.ok()) {
          for (ExtendedAttribute& ea : *old) {
            ea.value.clear();
            if (!status) status = SetEaOf(fd.get(), ea);
          }
        }
      }
      if (!status && !eas.empty()) status = SetEasOf(fd.get(), eas, ea_error_offset);
      if (!status) status = SetAttributesOf(fd.get(), attributes | kAttrArchived);
      if (status) {
        undo();
        return status;
      }
    }
    auto object = std::make_shared<FileObject>(std::move(fd), open_mode, located->HostPath());
    return Opened{AddHandle(std::move(object)), action};
  }
}

}  // namespace

Result<Opened> DosOpen(PathIn path, uint32_t open_flags, uint32_t open_mode, uint32_t attributes,
                       uint32_t size, Bytes eas, uint32_t* ea_error_offset) {
  // A device that a file system redirected ("LPT1" attached to the redirector) is its file
  // system's; else a device name ("FSLINK$", "\DEV\FSLINK$") opens the device, wherever a
  // share's root is not in force: a share serves files only.
  if (MayBeRedirectedDevice(path)) {
    bool not_owned = false;
    Result<Opened> opened =
        RemoteOpen(path.path, open_flags, open_mode, attributes, size, eas, true, &not_owned);
    if (!not_owned) return opened;
  }
  if (path.root.empty() && IsDeviceName(path.path)) {
    Result<HFILE> device = OpenDevice(path.path, open_mode);
    if (!device.ok()) return device.status();
    return Opened{*device, kFileExisted};
  }
  // A pipe name ("\PIPE\NAME") reaches a free instance of the pipe's server on the machine.
  if (path.root.empty() && IsPipeName(path.path)) {
    Result<HFILE> pipe = OpenPipeClient(path.path, open_mode);
    if (!pipe.ok()) return pipe.status();
    return Opened{*pipe, kFileExisted};
  }
  if (IsRemotePath(path)) {
    if (ea_error_offset) *ea_error_offset = 0;
    return RemoteOpen(path.path, open_flags, open_mode, attributes, size, eas, false);
  }
  return OpenFile(path, open_flags, open_mode, attributes, size, eas, ea_error_offset);
}

Status DosClose(HFILE handle) { return RemoveHandle(handle); }

Status DosRead(HFILE handle, MutableBytes buffer, uint32_t* count) {
  if (!count) return ERROR_INVALID_PARAMETER;
  *count = 0;
  std::shared_ptr<OpenObject> object = FindHandle(handle);
  if (!object) return ERROR_INVALID_HANDLE;
  return object->Read(buffer, count);
}

Status DosWrite(HFILE handle, Bytes bytes, uint32_t* count) {
  if (!count) return ERROR_INVALID_PARAMETER;
  *count = 0;
  std::shared_ptr<OpenObject> object = FindHandle(handle);
  if (!object) return ERROR_INVALID_HANDLE;
  return object->Write(bytes, count);
}

Status DosSetFilePtr(HFILE handle, int64_t distance, uint32_t origin, uint32_t* position) {
  std::shared_ptr<OpenObject> object = FindHandle(handle);
  if (!object) return ERROR_INVALID_HANDLE;
  return object->Seek(distance, origin, position);
}

Status DosSetFileSize(HFILE handle, uint32_t size) {
  std::shared_ptr<FileObject> file = Find<FileObject>(handle);
  if (!file) return RemoteSetFileSize(handle, size);
  return file->SetSize(size);
}

Status DosResetBuffer(HFILE handle) {
  if (handle == 0xFFFF) {
    ForEachHandle([](HFILE, OpenObject& object) { Ignore(object.Flush()); });
    return NO_ERROR;
  }
  std::shared_ptr<OpenObject> object = FindHandle(handle);
  if (!object) return ERROR_INVALID_HANDLE;
  return object->Flush();
}

Result<HandleKind> DosQueryHType(HFILE handle) {
  std::shared_ptr<OpenObject> object = FindHandle(handle);
  if (!object) return ERROR_INVALID_HANDLE;
  return object->kind();
}

Result<uint32_t> DosQueryFHState(HFILE handle) {
  std::shared_ptr<OpenObject> object = FindHandle(handle);
  if (!object) return ERROR_INVALID_HANDLE;
  if (auto file = std::dynamic_pointer_cast<FileObject>(object)) return file->open_mode();
  if (std::optional<uint32_t> mode = RemoteOpenMode(handle)) return *mode;
  return uint32_t{kAccessReadWrite | kShareDenyNone};
}

Status DosSetFileLocks(HFILE handle, LockRange unlock, LockRange lock, uint32_t timeout_ms,
                       bool shared) {
  std::shared_ptr<FileObject> file = Find<FileObject>(handle);
  if (!file) return RemoteSetFileLocks(handle, unlock, lock, timeout_ms, shared);
  return file->SetLocks(unlock, lock, timeout_ms, shared);
}

Status DosCancelLockRequest(HFILE handle, LockRange lock) {
  std::shared_ptr<FileObject> file = Find<FileObject>(handle);
  // A remote file system ends every wait of the process at once.
  if (!file) return RemoteCancelLockRequest(handle);
  return file->CancelLock(lock);
}

}  // namespace qm::os2
