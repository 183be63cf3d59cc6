/*
 * Serves a mapped drive letter out of a host directory, turning OS/2 file calls into Linux ones.
 * Path calls go through HostPath and then straight to the host; Open and FindFirst store an object
 * under a fresh id, and later calls look it up by that id. The host itself knows nothing of
 * sharing modes or of deletes refused for open files, so those are judged from the table of open
 * files. Byte ranges are locked in the kernel as well as listed per handle. The table mutex is
 * held for lookups and short updates, and where a handle's mutex is needed too, that one is taken
 * first.
 */
#include "tests/support/host_remote_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/host/fd.h"
#include "platform/os2/clock.h"
#include "platform/os2/driver.h"
#include "platform/os2/files.h"

namespace qm::test {

using os2::FileStatus3;

namespace {

// The greatest size or count that a 32-bit field can report; also the last byte offset that a
// write may reach.
constexpr uint64_t kLargest = 0xFFFFFFFF;

// A range locked through one handle, exactly as it was asked for. The kernel merges and splits
// neighbouring locks of one handle, so it could not tell later whether an unlock names a range
// that was locked.
struct HeldRange {
  uint32_t offset = 0;
  uint32_t length = 0;
};

// The ranges are half open: 0 for 10 and 10 for 5 only touch, since 10 < 0 + 10 is false. The sums
// are made in 64 bits, because a 32-bit offset plus length could wrap. Lengths of zero do not
// reach this.
bool Overlap(uint64_t a, uint64_t a_length, uint64_t b, uint64_t b_length) {
  return a < b + b_length && b < a + a_length;
}

bool Writes(uint32_t open_mode) {
  const uint32_t access = open_mode & os2::kAccessMask;
  return access == os2::kAccessWrite || access == os2::kAccessReadWrite;
}
bool Reads(uint32_t open_mode) {
  const uint32_t access = open_mode & os2::kAccessMask;
  return access == os2::kAccessRead || access == os2::kAccessReadWrite;
}

// What the other opens of a file may do, by the sharing of one open (0 is exclusive).
bool DeniesRead(uint32_t open_mode) {
  const uint32_t share = open_mode & os2::kShareMask;
  // Tested by exclusion, so that exclusive sharing, and any value other than these two, denies
  // reading as well.
  return share != os2::kShareDenyWrite && share != os2::kShareDenyNone;
}
bool DeniesWrite(uint32_t open_mode) {
  const uint32_t share = open_mode & os2::kShareMask;
  return share != os2::kShareDenyRead && share != os2::kShareDenyNone;
}

void Pack(const struct timespec& when, os2::PackedDate* date, os2::PackedTime* time) {
  os2::PackTime(when.tv_sec, date, time);
}

// A packed stamp as a host time; UTIME_OMIT for a zero one, which leaves the stamp alone.
Result<struct timespec> Unpack(os2::PackedDate date, os2::PackedTime time) {
  // Both halves must be zero to count as no stamp. Midnight has zero time bits but a real date, so
  // it is still unpacked.
  if (date.bits == 0 && time.bits == 0) return timespec{0, UTIME_OMIT};
  Result<int64_t> seconds = os2::UnpackTime(date, time);
  if (!seconds.ok()) return seconds.status();
  return timespec{*seconds, 0};
}

// The stat structure has no creation time, so the write time stands in for it. A directory reports
// zero sizes. Sizes stop at the largest 32-bit value instead of wrapping: a file of 5 GiB reports
// 0xFFFFFFFF, not 1 GiB.
FileStatus3 StatusOf(const struct stat& host) {
  FileStatus3 status{};
  Pack(host.st_mtim, &status.times.creation_date, &status.times.creation_time);
  Pack(host.st_atim, &status.times.access_date, &status.times.access_time);
  Pack(host.st_mtim, &status.times.write_date, &status.times.write_time);
  if (S_ISDIR(host.st_mode)) {
    status.attributes = os2::kAttrDirectory;
  } else {
    status.size = static_cast<uint32_t>(std::min<uint64_t>(host.st_size, kLargest));
    // st_blocks counts units of 512 bytes, whatever the block size of the host's file system.
    status.allocated = static_cast<uint32_t>(std::min<uint64_t>(host.st_blocks * 512, kLargest));
    status.attributes =
        os2::kAttrArchived | ((host.st_mode & S_IWUSR) ? 0u : uint32_t{os2::kAttrReadOnly});
  }
  return status;
}

// The read-only attribute of a file is its write permission.
Status SetReadOnly(int fd, const struct stat& host, bool read_only) {
  if (S_ISDIR(host.st_mode)) return NO_ERROR;
  // Setting the attribute takes away all three write bits, clearing it gives back the owner's
  // alone: 0664 becomes 0444, and then 0644. StatusOf looks at the owner's bit only, so the two
  // agree.
  const mode_t mode = read_only ? (host.st_mode & ~mode_t{0222}) : (host.st_mode | S_IWUSR);
  // fchmod needs ownership of the file, so a call that would change nothing is not made and cannot
  // fail.
  if ((mode & 07777) == (host.st_mode & 07777)) return NO_ERROR;
  return ::fchmod(fd, mode & 07777) == 0 ? NO_ERROR : host::StatusFromErrno();
}

// Decides whether one component of a path may be used on the host. Refusing ".." and "/" keeps a
// path from climbing out of the directory or adding levels unseen. A backslash is not refused
// here: HostPath has already split at it, and FindFirst checks for it separately.
bool CarriesName(std::string_view name, bool wildcards) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 up would compare as negative and be refused as control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F ||
        std::string_view("/\"<>|:").find(c) != std::string_view::npos) {
      return false;
    }
    if (!wildcards && (c == '*' || c == '?')) return false;
  }
  return name.size() <= 255;
}

}  // namespace

// One successful Open. The mode is the one the caller asked for; the descriptor may allow more, so
// Read, Write and SetSize check the mode and do not leave it to the host.
struct HostRemoteFiles::OpenFile {
  host::Fd fd;
  uint32_t open_mode = 0;
  // Device and inode together identify the file whatever name it was opened by, so two hard links
  // to it count as the same file in sharing checks.
  dev_t device = 0;
  ino_t inode = 0;
  std::mutex mutex;  // guards `held`; taken before HostRemoteFiles::mutex_
  std::vector<HeldRange> held;
};

// The matches gathered by FindFirst. Files made or removed afterwards do not change what FindNext
// hands out.
struct HostRemoteFiles::Search {
  std::mutex mutex;
  std::vector<os2::RemoteEntry> left;  // in reverse order, the next one last
};

HostRemoteFiles::HostRemoteFiles(std::string directory, char letter)
    : directory_(std::move(directory)), letter_(static_cast<char>(std::toupper(letter))) {}

HostRemoteFiles::~HostRemoteFiles() = default;

size_t HostRemoteFiles::OpenCount() const {
  const std::lock_guard guard(mutex_);
  return files_.size();
}

bool HostRemoteFiles::Owns(std::string_view path) {
  // The path's letter is raised to upper case as the constructor did with its own, so "x:\A" and
  // the bare "X:" both belong to the drive.
  return path.size() >= 2 && std::toupper(static_cast<unsigned char>(path[0])) == letter_ &&
         path[1] == ':';
}

// Builds the host path one component at a time: with the directory "/t", "X:\A\B" gives "/t/A/B".
// "X:" and "X:\" give the directory itself, which callers compare against to protect the root. One
// trailing backslash is accepted, but a doubled one makes an empty name and fails. Wildcards may
// stand in the last component only.
Result<std::string> HostRemoteFiles::HostPath(std::string_view path, bool wildcards) const {
  if (!const_cast<HostRemoteFiles*>(this)->Owns(path)) return ERROR_INVALID_DRIVE;
  std::string_view rest = path.substr(2);
  if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  std::string host = directory_;
  while (!rest.empty()) {
    const size_t cut = rest.find('\\');
    const std::string_view name = rest.substr(0, cut);
    const bool last = cut == std::string_view::npos;
    if (!CarriesName(name, wildcards && last)) return ERROR_INVALID_NAME;
    host += '/';
    host += name;
    rest = last ? std::string_view() : rest.substr(cut + 1);
  }
  return host;
}

// Gives the caller a share in the object, so the table mutex is free again before any slow host
// call. An unknown id gives null.
std::shared_ptr<HostRemoteFiles::OpenFile> HostRemoteFiles::FileOf(uint64_t file) const {
  const std::lock_guard guard(mutex_);
  const auto found = files_.find(file);
  return found == files_.end() ? nullptr : found->second;
}

// Compares the file, not the name, so a file opened through another hard link counts too. A path
// that cannot be examined counts as not open.
bool HostRemoteFiles::IsOpen(const std::string& host_path) const {
  struct stat host {};
  if (::lstat(host_path.c_str(), &host) != 0) return false;
  const std::lock_guard guard(mutex_);
  return std::any_of(files_.begin(), files_.end(), [&](const auto& entry) {
    return entry.second->device == host.st_dev && entry.second->inode == host.st_ino;
  });
}

// Finds or creates the host file, checks sharing against the other opens, enters the new one in
// the table, and only then changes size or attributes. A refused open therefore leaves an existing
// file's contents as they were.
Result<os2::RemoteOpened> HostRemoteFiles::Open(const os2::Caller&, std::string_view path,
                                                uint32_t open_flags, uint32_t open_mode,
                                                uint32_t attributes, uint32_t size) {
  Result<std::string> host_path = HostPath(path);
  if (!host_path.ok()) return host_path.status();
  // HostPath only ever appends to the directory, so an equal length means the root itself.
  if (host_path->size() == directory_.size()) return ERROR_ACCESS_DENIED;
  // The low four bits say what to do with a file that exists, the next four whether to create one
  // that does not.
  const uint32_t if_exists = open_flags & 0x0F;
  const bool create = (open_flags & 0xF0) == os2::kCreateIfNew;
  const bool replace = if_exists == os2::kReplaceIfExists;
  if (if_exists > os2::kReplaceIfExists) return ERROR_INVALID_PARAMETER;
  if ((open_mode & os2::kAccessMask) > os2::kAccessReadWrite) return ERROR_INVALID_ACCESS;

  auto opened = std::make_shared<OpenFile>();
  opened->open_mode = open_mode;
  uint32_t action = os2::kFileExisted;
  struct stat host {};
  // lstat does not follow a symbolic link, so a link is seen as such and refused below as not
  // being a regular file.
  if (::lstat(host_path->c_str(), &host) != 0) {
    if (errno != ENOENT) return host::StatusFromErrno();
    // ENOENT does not tell a missing file from a missing directory above it, and the two have
    // different error codes, so the parent is looked at separately.
    const std::string parent = host_path->substr(0, host_path->rfind('/'));
    struct stat above {};
    if (::stat(parent.c_str(), &above) != 0 || !S_ISDIR(above.st_mode)) {
      return ERROR_PATH_NOT_FOUND;
    }
    if (!create) return ERROR_OPEN_FAILED;
    // With O_EXCL, a file that appeared since the lstat makes this fail; without it, that file
    // would be opened and reported as newly created.
    opened->fd = host::Fd(::open(host_path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!opened->fd) return errno == EEXIST ? ERROR_OPEN_FAILED : host::StatusFromErrno();
    action = os2::kFileCreated;
  } else {
    if (S_ISDIR(host.st_mode)) return ERROR_ACCESS_DENIED;
    if (!S_ISREG(host.st_mode) || if_exists == os2::kFailIfExists) return ERROR_OPEN_FAILED;
    // Checked here because a test running as root could open the file for writing whatever its
    // permission bits say.
    if (!(host.st_mode & S_IWUSR) && (Writes(open_mode) || replace)) return ERROR_ACCESS_DENIED;
    // Opened for writing even when the caller only reads, since the kernel grants an exclusive
    // range lock only on a writable descriptor. Where the host refuses that, a plain reader falls
    // back to a read-only descriptor.
    opened->fd = host::Fd(::open(host_path->c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!opened->fd && !Writes(open_mode) && !replace) {
      opened->fd = host::Fd(::open(host_path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!opened->fd) return host::StatusFromErrno();
    if (replace) action = os2::kFileTruncated;
  }
  // Taken from the descriptor, so the identity is that of the file really opened, even if the name
  // has since come to mean another.
  if (::fstat(opened->fd.get(), &host) != 0) return host::StatusFromErrno();
  opened->device = host.st_dev;
  opened->inode = host.st_ino;

  uint64_t id = 0;
  {
    // The check and the entry in the table happen under one guard; otherwise two opens at once
    // could each miss the other. Replacing counts as writing, because it destroys what a reader
    // may have open.
    const std::lock_guard guard(mutex_);
    const bool writes = Writes(open_mode) || replace;
    for (const auto& [other_id, other] : files_) {
      if (other->device != opened->device || other->inode != opened->inode) continue;
      // Sharing is judged both ways. If a file is open for reading and writing with nothing
      // denied, a new open that reads and denies writing passes the first three tests and fails on
      // the fourth.
      if ((Reads(open_mode) && DeniesRead(other->open_mode)) ||
          (writes && DeniesWrite(other->open_mode)) ||
          (Reads(other->open_mode) && DeniesRead(open_mode)) ||
          (Writes(other->open_mode) && DeniesWrite(open_mode))) {
        if (action == os2::kFileCreated) ::unlink(host_path->c_str());
        return ERROR_SHARING_VIOLATION;
      }
    }
    // Files and searches draw on one counter, so no id names both, none is used twice, and 0 is
    // never given out.
    id = ++last_id_;
    files_[id] = opened;
  }
  Status status = NO_ERROR;
  // A replaced file is first cut to nothing, so that growing it to the asked size yields zero
  // bytes and none of the old contents. For a file merely opened, the size is ignored.
  if ((replace && action == os2::kFileTruncated && ::ftruncate(opened->fd.get(), 0) != 0) ||
      (action != os2::kFileExisted && size > 0 && ::ftruncate(opened->fd.get(), size) != 0)) {
    status = host::StatusFromErrno();
  }
  // The descriptor stays writable after this, since permission bits are checked when a file is
  // opened. A new read-only file can thus still be filled through this handle.
  if (!status && action != os2::kFileExisted && (attributes & os2::kAttrReadOnly)) {
    status = SetReadOnly(opened->fd.get(), host, true);
  }
  if (!status && ::fstat(opened->fd.get(), &host) != 0) status = host::StatusFromErrno();
  // Takes the entry back out; left there, it would go on denying sharing to later opens under an
  // id that no caller knows.
  if (status) {
    const std::lock_guard guard(mutex_);
    files_.erase(id);
    return status;
  }
  return os2::RemoteOpened{id, action, StatusOf(host)};
}

Status HostRemoteFiles::Close(const os2::Caller&, uint64_t file) {
  std::shared_ptr<OpenFile> opened;
  {
    const std::lock_guard guard(mutex_);
    const auto found = files_.find(file);
    if (found == files_.end()) return ERROR_INVALID_HANDLE;
    opened = std::move(found->second);
    files_.erase(found);
  }
  // Taken only after the table mutex is released, because Lock takes the two in the opposite
  // order. Closing also drops the kernel locks of this handle.
  const std::lock_guard guard(opened->mutex);
  return ::close(opened->fd.release()) == 0 ? NO_ERROR : host::StatusFromErrno();
}

// Whether another handle's lock stands against reading (or writing) the range.
static bool LockedByOthers(int fd, uint64_t position, uint64_t length, bool write) {
  // To fcntl a length of zero means up to the end of the file, so an empty transfer would
  // otherwise meet locks far away from it.
  if (length == 0) return false;
  struct flock lock {};
  lock.l_type = write ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(position);
  lock.l_len = static_cast<off_t>(length);
  // The kernel answers F_UNLCK when nothing conflicts. These locks belong to the open, not the
  // process, so a handle's own ranges do not stop it while those of another handle in the same
  // process do.
  return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

Status HostRemoteFiles::Read(const os2::Caller&, uint64_t file, uint32_t position,
                             MutableBytes buffer, uint32_t* count) {
  *count = 0;
  const std::shared_ptr<OpenFile> opened = FileOf(file);
  if (!opened) return ERROR_INVALID_HANDLE;
  if (!Reads(opened->open_mode)) return ERROR_ACCESS_DENIED;
  if (LockedByOthers(opened->fd.get(), position, buffer.size(), false)) {
    return ERROR_LOCK_VIOLATION;
  }
  // pread takes the position with the call, so threads sharing a handle do not disturb each other.
  // At or past the end of the file the count is 0 and the call succeeds.
  const ssize_t got = host::Retry(
      [&] { return ::pread(opened->fd.get(), buffer.data(), buffer.size(), position); });
  if (got < 0) return host::StatusFromErrno();
  *count = static_cast<uint32_t>(got);
  return NO_ERROR;
}

Status HostRemoteFiles::Write(const os2::Caller&, uint64_t file, uint32_t position, Bytes bytes,
                              uint32_t* count) {
  *count = 0;
  const std::shared_ptr<OpenFile> opened = FileOf(file);
  if (!opened) return ERROR_INVALID_HANDLE;
  if (!Writes(opened->open_mode)) return ERROR_ACCESS_DENIED;
  if (bytes.empty()) return NO_ERROR;
  // The end is computed in 64 bits and may be 4 GiB at most: 16 bytes at 0xFFFFFFF0 just fit, 17
  // do not.
  if (position + uint64_t{bytes.size()} > kLargest + 1) return ERROR_DISK_FULL;
  if (LockedByOthers(opened->fd.get(), position, bytes.size(), true)) return ERROR_LOCK_VIOLATION;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = host::Retry([&] {
      return ::pwrite(opened->fd.get(), bytes.data() + done, bytes.size() - done,
                      static_cast<off_t>(position + done));
    });
    if (put < 0) {
      // What was already written is reported as a short count; the error is returned only if
      // nothing got through.
      if (done > 0) break;
      return host::StatusFromErrno();
    }
    done += static_cast<size_t>(put);
  }
  *count = static_cast<uint32_t>(done);
  return NO_ERROR;
}

Status HostRemoteFiles::SetSize(const os2::Caller&, uint64_t file, uint32_t size) {
  const std::shared_ptr<OpenFile> opened = FileOf(file);
  if (!opened) return ERROR_INVALID_HANDLE;
  if (!Writes(opened->open_mode)) return ERROR_ACCESS_DENIED;
  return host::Retry([&] { return ::ftruncate(opened->fd.get(), size); }) == 0
             ? NO_ERROR
             : host::StatusFromErrno();
}

Status HostRemoteFiles::Flush(const os2::Caller&, uint64_t file) {
  const std::shared_ptr<OpenFile> opened = FileOf(file);
  if (!opened) return ERROR_INVALID_HANDLE;
  return ::fsync(opened->fd.get()) == 0 ? NO_ERROR : host::StatusFromErrno();
}

Result<FileStatus3> HostRemoteFiles::QueryFile(const os2::Caller&, uint64_t file) {
  const std::shared_ptr<OpenFile> opened = FileOf(file);
  if (!opened) return ERROR_INVALID_HANDLE;
  struct stat host {};
  if (::fstat(opened->fd.get(), &host) != 0) return host::StatusFromErrno();
  return StatusOf(host);
}

// Works on the descriptor if there is one, else on the path. Both stamps are unpacked before
// anything is touched, so a bad one changes nothing. The attributes are applied whole: a status
// without the read-only bit makes the file writable.
Status HostRemoteFiles::SetTimes(const std::string& host_path, int fd, const FileStatus3& status) {
  Result<struct timespec> access = Unpack(status.times.access_date, status.times.access_time);
  Result<struct timespec> write = Unpack(status.times.write_date, status.times.write_time);
  if (!access.ok() || !write.ok()) return ERROR_INVALID_PARAMETER;
  const struct timespec times[2] = {*access, *write};
  const int done = fd >= 0 ? ::futimens(fd, times)
                           : ::utimensat(AT_FDCWD, host_path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  if (done != 0) return host::StatusFromErrno();
  struct stat host {};
  if ((fd >= 0 ? ::fstat(fd, &host) : ::lstat(host_path.c_str(), &host)) != 0) {
    return host::StatusFromErrno();
  }
  if (fd >= 0) return SetReadOnly(fd, host, status.attributes & os2::kAttrReadOnly);
  // fchmod needs a descriptor, so the path is opened just for that, again without following a
  // link.
  const host::Fd path_fd(::open(host_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!path_fd) return host::StatusFromErrno();
  return SetReadOnly(path_fd.get(), host, status.attributes & os2::kAttrReadOnly);
}

Status HostRemoteFiles::SetFile(const os2::Caller&, uint64_t file, const FileStatus3& status) {
  const std::shared_ptr<OpenFile> opened = FileOf(file);
  if (!opened) return ERROR_INVALID_HANDLE;
  return SetTimes({}, opened->fd.get(), status);
}

// Unlocks one range and then locks another; a length of zero leaves that half out. If the lock
// fails, the unlocking is not undone.
Status HostRemoteFiles::Lock(const os2::Caller& caller, uint64_t file, uint32_t unlock_offset,
                             uint32_t unlock_length, uint32_t lock_offset, uint32_t lock_length,
                             uint32_t timeout_ms, bool shared) {
  const std::shared_ptr<OpenFile> opened = FileOf(file);
  if (!opened) return ERROR_INVALID_HANDLE;
  uint64_t cancels = 0;
  {
    const std::lock_guard guard(mutex_);
    // A count is remembered, not a flag: a Cancel from before this call has no effect on it, and
    // one Cancel ends every wait of the process that is under way.
    cancels = cancels_[caller.process_id];
  }
  const auto on = [&](short type, uint32_t offset, uint32_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    return ::fcntl(opened->fd.get(), F_OFD_SETLK, &lock) == 0;
  };
  std::unique_lock held(opened->mutex);
  if (unlock_length != 0) {
    // Only an exact match unlocks: with 0 for 100 held, asking to unlock 0 for 50 is a violation.
    const auto found = std::find_if(opened->held.begin(), opened->held.end(), [&](auto& range) {
      return range.offset == unlock_offset && range.length == unlock_length;
    });
    if (found == opened->held.end()) return ERROR_LOCK_VIOLATION;
    on(F_UNLCK, unlock_offset, unlock_length);
    opened->held.erase(found);
  }
  if (lock_length == 0) return NO_ERROR;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The kernel would let a handle lock over its own range and simply convert it, so that overlap
    // is refused here, without waiting. The test is repeated each round, as another thread may
    // have locked through this handle during the sleep.
    for (const HeldRange& range : opened->held) {
      if (Overlap(range.offset, range.length, lock_offset, lock_length)) {
        return ERROR_LOCK_VIOLATION;
      }
    }
    if (on(shared ? F_RDLCK : F_WRLCK, lock_offset, lock_length)) {
      opened->held.push_back({lock_offset, lock_length});
      return NO_ERROR;
    }
    // These two errors mean that another handle holds the range; anything else would not get
    // better by waiting.
    if (errno != EAGAIN && errno != EACCES) return host::StatusFromErrno();
    // A timeout of 0 gives one attempt, since the deadline has passed by now; 0xFFFFFFFF waits
    // without end.
    if (timeout_ms != 0xFFFFFFFF && std::chrono::steady_clock::now() >= deadline) {
      return ERROR_LOCK_VIOLATION;
    }
    // The handle's mutex is let go while sleeping, so that other threads can unlock or close
    // through the same handle.
    held.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    held.lock();
    const std::lock_guard guard(mutex_);
    if (cancels_[caller.process_id] != cancels) return ERROR_INTERRUPT;
  }
}

Result<FileStatus3> HostRemoteFiles::QueryPath(const os2::Caller&, std::string_view path) {
  Result<std::string> host_path = HostPath(path);
  if (!host_path.ok()) return host_path.status();
  struct stat host {};
  if (::lstat(host_path->c_str(), &host) != 0) return host::StatusFromErrno();
  // Links, devices and the like are treated as absent, as they are in searches.
  if (!S_ISREG(host.st_mode) && !S_ISDIR(host.st_mode)) return ERROR_FILE_NOT_FOUND;
  return StatusOf(host);
}

Status HostRemoteFiles::SetPath(const os2::Caller&, std::string_view path,
                                const FileStatus3& status) {
  Result<std::string> host_path = HostPath(path);
  if (!host_path.ok()) return host_path.status();
  return SetTimes(*host_path, -1, status);
}

Status HostRemoteFiles::Delete(const os2::Caller&, std::string_view path) {
  Result<std::string> host_path = HostPath(path);
  if (!host_path.ok()) return host_path.status();
  struct stat host {};
  if (::lstat(host_path->c_str(), &host) != 0) return host::StatusFromErrno();
  // The host asks for write permission on the directory, not the file, so it would delete a
  // read-only file.
  if (S_ISDIR(host.st_mode) || !(host.st_mode & S_IWUSR)) return ERROR_ACCESS_DENIED;
  if (IsOpen(*host_path)) return ERROR_SHARING_VIOLATION;
  return ::unlink(host_path->c_str()) == 0 ? NO_ERROR : host::StatusFromErrno();
}

Status HostRemoteFiles::Move(const os2::Caller&, std::string_view from, std::string_view to) {
  Result<std::string> source = HostPath(from);
  if (!source.ok()) return source.status();
  Result<std::string> target = HostPath(to);
  if (!target.ok()) return target.status();
  if (*source == directory_ || *target == directory_) return ERROR_ACCESS_DENIED;
  struct stat host {};
  if (::lstat(source->c_str(), &host) != 0) return host::StatusFromErrno();
  if (!S_ISDIR(host.st_mode) && IsOpen(*source)) return ERROR_SHARING_VIOLATION;
  // The host refuses an existing target in the same step as the rename, so no file can slip in
  // between a check and the move. EINVAL is what moving a directory into itself gives.
  if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) != 0) {
    return errno == EEXIST || errno == EINVAL ? ERROR_ACCESS_DENIED : host::StatusFromErrno();
  }
  return NO_ERROR;
}

Status HostRemoteFiles::CreateDir(const os2::Caller&, std::string_view path) {
  Result<std::string> host_path = HostPath(path);
  if (!host_path.ok()) return host_path.status();
  if (::mkdir(host_path->c_str(), 0777) != 0) {
    // For mkdir, ENOENT means that a directory above the new one is missing.
    return errno == ENOENT ? ERROR_PATH_NOT_FOUND : host::StatusFromErrno();
  }
  return NO_ERROR;
}

Status HostRemoteFiles::DeleteDir(const os2::Caller&, std::string_view path) {
  Result<std::string> host_path = HostPath(path);
  if (!host_path.ok()) return host_path.status();
  if (*host_path == directory_) return ERROR_ACCESS_DENIED;
  if (::rmdir(host_path->c_str()) != 0) {
    return errno == ENOENT ? ERROR_PATH_NOT_FOUND : host::StatusFromErrno();
  }
  return NO_ERROR;
}

Result<os2::RemoteSpace> HostRemoteFiles::QuerySpace(const os2::Caller&, std::string_view path) {
  if (!Owns(path)) return ERROR_INVALID_DRIVE;
  struct statvfs host {};
  if (::statvfs(directory_.c_str(), &host) != 0) return host::StatusFromErrno();
  os2::RemoteSpace space;
  space.bytes_per_sector = 512;
  // Blocks are counted in units of f_frsize: 4096 gives 8 sectors to a unit. The lower bound of 1
  // keeps the unit from being empty.
  space.sectors_per_unit = static_cast<uint32_t>(std::max<uint64_t>(host.f_frsize / 512, 1));
  space.units = static_cast<uint32_t>(std::min<uint64_t>(host.f_blocks, kLargest));
  space.free_units = static_cast<uint32_t>(std::min<uint64_t>(host.f_bavail, kLargest));
  return space;
}

Result<HostRemoteFiles::Found> HostRemoteFiles::FindFirst(const os2::Caller& caller,
                                                          std::string_view pattern,
                                                          uint32_t attributes, uint32_t most) {
  Result<std::string> host_pattern = HostPath(pattern, true);
  if (!host_pattern.ok()) return host_pattern.status();
  if (*host_pattern == directory_) return ERROR_INVALID_NAME;
  const size_t cut = host_pattern->rfind('/');
  const std::string directory = host_pattern->substr(0, cut);
  const std::string match = host_pattern->substr(cut + 1);
  DIR* listing = ::opendir(directory.c_str());
  if (!listing)
    return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : host::StatusFromErrno();
  auto search = std::make_shared<Search>();
  // The high byte holds the bits an entry must have, the low byte those it may have. With the
  // directory bit as 0x10, 0x1010 finds directories alone, 0x0010 files and directories, and 0
  // files alone.
  const uint32_t must = attributes >> 8;
  while (const struct dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    // Passes over "." and "..", and names that no path on this drive could express.
    if (!CarriesName(name, false) || name.find('\\') != std::string_view::npos) continue;
    if (!os2::MatchesPattern(match, name)) continue;
    struct stat host {};
    // An entry removed since it was listed is skipped and does not fail the whole search.
    if (::fstatat(::dirfd(listing), entry->d_name, &host, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const bool is_directory = S_ISDIR(host.st_mode);
    if (!is_directory && !S_ISREG(host.st_mode)) continue;
    if (is_directory && !(attributes & os2::kAttrDirectory)) continue;
    if ((must & os2::kAttrDirectory) && !is_directory) continue;
    search->left.push_back({std::string(name), StatusOf(host)});
  }
  ::closedir(listing);
  if (search->left.empty()) return ERROR_NO_MORE_FILES;
  // Reversed so that FindNext can take entries off the back cheaply and still return them in the
  // order listed.
  std::reverse(search->left.begin(), search->left.end());
  Found found;
  {
    const std::lock_guard guard(mutex_);
    found.search = ++last_id_;
    searches_[found.search] = search;
  }
  Result<std::vector<os2::RemoteEntry>> first = FindNext(caller, found.search, most);
  if (first.ok()) found.entries = std::move(*first);
  return found;
}

Result<std::vector<os2::RemoteEntry>> HostRemoteFiles::FindNext(const os2::Caller&, uint64_t search,
                                                                uint32_t most) {
  std::shared_ptr<Search> found;
  {
    const std::lock_guard guard(mutex_);
    const auto entry = searches_.find(search);
    if (entry == searches_.end()) return ERROR_INVALID_HANDLE;
    found = entry->second;
  }
  // Two calls on one search take turns, so no entry is given out twice. The share taken above
  // keeps the search alive if FindClose removes it meanwhile.
  const std::lock_guard guard(found->mutex);
  if (found->left.empty()) return ERROR_NO_MORE_FILES;
  std::vector<os2::RemoteEntry> entries;
  // Asking for 0 entries gives one, so success always brings something; the end is told by an
  // error, not an empty list.
  while (!found->left.empty() && entries.size() < std::max<uint32_t>(most, 1)) {
    entries.push_back(std::move(found->left.back()));
    found->left.pop_back();
  }
  return entries;
}

Status HostRemoteFiles::FindClose(const os2::Caller&, uint64_t search) {
  const std::lock_guard guard(mutex_);
  return searches_.erase(search) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

void HostRemoteFiles::Cancel(const os2::Caller& caller) {
  const std::lock_guard guard(mutex_);
  // Nothing is woken here: a waiting Lock compares the count after each sleep of 2 ms and gives up
  // once it has changed.
  ++cancels_[caller.process_id];
}

}  // namespace qm::test
