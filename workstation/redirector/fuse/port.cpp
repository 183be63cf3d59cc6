#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/os2/files.h"
#include "workstation/redirector/fuse/mount_state.h"

// A redirected port mounted as one file: each open for writing is a print job on the server,
// its writes go to the job in order, and its close ends the job and tells the program what the
// end of the job gave. The file reads as empty and is never read.
namespace qm::redirector::fuse {

namespace {

constexpr uint32_t kJobMode = os2::kAccessWrite | os2::kShareDenyNone;

// When the port was mounted, as the file's times.
struct timespec MountedAt() {
  static const struct timespec at = [] {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
  }();
  return at;
}

struct stat PortStat() {
  struct stat attr {};
  attr.st_ino = FUSE_ROOT_ID;
  attr.st_mode = S_IFREG | 0200;
  attr.st_nlink = 1;
  attr.st_uid = ::getuid();
  attr.st_gid = ::getgid();
  attr.st_blksize = 4096;
  attr.st_atim = attr.st_mtim = attr.st_ctim = MountedAt();
  return attr;
}

Result<uint64_t> OpenJob(Serving& serving) {
  Result<os2::RemoteOpened> opened = serving.mount.files.Open(
      serving.caller, serving.mount.device, os2::kOpenIfExists | os2::kCreateIfNew, kJobMode, 0, 0);
  if (!opened.ok()) return opened.status();
  return opened->file;
}

// Ends the open's job, once everything written has gone to it; the first failure of its
// writes or of the end itself.
Status EndJob(Serving& serving, OpenFile& open) {
  Status status = open.Settle(serving.caller);
  const std::unique_lock using_file(open.use);
  if (open.file()) {
    const Status closed = serving.mount.files.Close(serving.caller, open.file());
    if (!status) status = closed;
    open.set_file(0);
  }
  const Status kept = open.TakeError();
  return status ? status : kept;
}

void Init(void*, fuse_conn_info* conn) {
  // Pieces of one write must reach the job one after another.
  conn->want &= ~(FUSE_CAP_ASYNC_DIO | FUSE_CAP_WRITEBACK_CACHE | FUSE_CAP_POSIX_LOCKS |
                  FUSE_CAP_FLOCK_LOCKS | FUSE_CAP_ATOMIC_O_TRUNC);
}

void GetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  if (ino != FUSE_ROOT_ID) return void(fuse_reply_err(req, ENOENT));
  const struct stat attr = PortStat();
  fuse_reply_attr(req, &attr, kCacheSeconds);
}

// A port has no size to cut and keeps no times: an open that truncates, and a copy that sets
// times, go on as on any file.
void SetAttr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info*) {
  if (ino != FUSE_ROOT_ID) return void(fuse_reply_err(req, ENOENT));
  if ((to_set & FUSE_SET_ATTR_SIZE) && attr->st_size != 0) return void(fuse_reply_err(req, EINVAL));
  if (to_set & (FUSE_SET_ATTR_MODE | FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) {
    return void(fuse_reply_err(req, EPERM));
  }
  const struct stat now = PortStat();
  fuse_reply_attr(req, &now, kCacheSeconds);
}

void Open(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  if ((fi->flags & O_ACCMODE) != O_WRONLY) return void(fuse_reply_err(req, EACCES));
  // The job opens here, so that a refusal of the server reaches the program's open.
  Result<uint64_t> job = OpenJob(serving);
  if (!job.ok()) return void(fuse_reply_err(req, ErrnoOf(job.status())));
  auto open = std::make_shared<OpenFile>(serving.mount, FUSE_ROOT_ID, kJobMode, *job);
  {
    const std::lock_guard guard(serving.mount.mutex);
    serving.mount.Find(FUSE_ROOT_ID)->open.push_back(open);
  }
  fi->fh = reinterpret_cast<uint64_t>(open.get());
  fi->direct_io = 1;
  fi->nonseekable = 1;
  if (fuse_reply_open(req, fi) != 0) {
    // The caller went away meanwhile: the kernel will not close what it never got.
    {
      const std::lock_guard guard(serving.mount.mutex);
      std::erase(serving.mount.Find(FUSE_ROOT_ID)->open, open);
    }
    static_cast<void>(EndJob(serving, *open));
  }
}

void Write(fuse_req_t req, fuse_ino_t, const char* data, size_t size, off_t offset,
           fuse_file_info* fi) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  OpenFile* open = OpenOf(fi);
  if (offset < 0) return void(fuse_reply_err(req, EINVAL));
  if (static_cast<uint64_t>(offset) + size > kLargestSize) return void(fuse_reply_err(req, EFBIG));
  if (size == 0) return void(fuse_reply_write(req, 0));
  {
    // A close of a copy of the descriptor ended the job: what follows is the next one.
    const std::unique_lock using_file(open->use);
    if (!open->file()) {
      Result<uint64_t> job = OpenJob(serving);
      if (!job.ok()) return void(fuse_reply_err(req, ErrnoOf(job.status())));
      open->set_file(*job);
    }
  }
  const Status status = open->Write(serving.caller, static_cast<uint64_t>(offset),
                                    Bytes(reinterpret_cast<const uint8_t*>(data), size));
  if (status) return void(fuse_reply_err(req, ErrnoOf(status)));
  fuse_reply_write(req, size);
}

// Each close of a descriptor that wrote ends its job and reports how the job ended; a close
// before anything was written (a shell that moves the descriptor) leaves the job open.
void Flush(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  OpenFile* open = OpenOf(fi);
  if (!open->ExchangeWritten())
    return void(fuse_reply_err(req, ErrnoOf(open->Settle(serving.caller))));
  fuse_reply_err(req, ErrnoOf(EndJob(serving, *open)));
}

void FileSync(fuse_req_t req, fuse_ino_t, int, fuse_file_info* fi) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  OpenFile* open = OpenOf(fi);
  const Status status = open->Settle(serving.caller);
  const Status kept = open->TakeError();
  fuse_reply_err(req, ErrnoOf(status ? status : kept));
}

void Release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  Serving serving(req);
  MountState& mount = serving.mount;
  OpenFile* open = OpenOf(fi);
  std::shared_ptr<OpenFile> owned;
  {
    // Once the port is unmounted its jobs are closed there, not here.
    const std::lock_guard guard(mount.mutex);
    if (Node* node = mount.dead ? nullptr : mount.Find(FUSE_ROOT_ID)) {
      const auto found = std::find_if(node->open.begin(), node->open.end(),
                                      [&](const auto& entry) { return entry.get() == open; });
      if (found != node->open.end()) {
        owned = *found;
        node->open.erase(found);
      }
    }
  }
  if (owned) {
    if (Status status = EndJob(serving, *owned)) {
      mount.log("a print job on " + mount.label +
                ": failed after its last close: " + std::to_string(status));
    }
  }
  fuse_reply_err(req, 0);
}

const fuse_lowlevel_ops kPortOperations = [] {
  fuse_lowlevel_ops ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.setattr = SetAttr;
  ops.open = Open;
  ops.write = Write;
  ops.flush = Flush;
  ops.release = Release;
  ops.fsync = FileSync;
  return ops;
}();

}  // namespace

const fuse_lowlevel_ops& PortOperations() { return kPortOperations; }

}  // namespace qm::redirector::fuse
