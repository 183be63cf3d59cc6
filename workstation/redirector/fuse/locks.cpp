#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "workstation/redirector/fuse/mount_state.h"

// POSIX record locks as the server's byte-range locks, so that they hold between workstations.
// POSIX lets an owner lock over its own locks, split them and change their kind; the server
// takes only exact ranges that do not overlap the handle's own. So each owner's locks are kept
// here as the ranges that the server holds, and a change lets go of the ranges that it touches
// and takes what remains of them and the new range again.
namespace qm::redirector::fuse {

namespace {

struct Range {
  uint64_t start = 0;
  uint64_t end = 0;
};

bool Overlap(uint64_t a_start, uint64_t a_end, uint64_t b_start, uint64_t b_end) {
  return a_start < b_end && b_start < a_end;
}

Result<Range> RangeOf(const struct flock& lock) {
  if (lock.l_start < 0 || lock.l_len < 0) return ERROR_INVALID_PARAMETER;
  Range range;
  range.start = static_cast<uint64_t>(lock.l_start);
  range.end = lock.l_len == 0 ? kLargestSize : range.start + static_cast<uint64_t>(lock.l_len);
  range.end = std::min(range.end, kLargestSize);
  if (range.start >= range.end) return ERROR_INVALID_PARAMETER;
  return range;
}

bool Conflicts(const HeldLock& held, uint64_t owner, Range range, bool shared) {
  return held.owner != owner && Overlap(held.start, held.end, range.start, range.end) &&
         !(held.shared && shared);
}

// One lock or unlock on the server, through an open of the file.
Status OnServer(Serving& serving, OpenFile& through, bool lock, Range range, bool shared,
                uint32_t timeout_ms) {
  const std::shared_lock using_file(through.use);
  if (!through.file()) return ERROR_INVALID_HANDLE;
  const auto offset = static_cast<uint32_t>(range.start);
  const auto length = static_cast<uint32_t>(range.end - range.start);
  return lock ? serving.mount.files.Lock(serving.caller, through.file(), 0, 0, offset, length,
                                         timeout_ms, shared)
              : serving.mount.files.Lock(serving.caller, through.file(), offset, length, 0, 0, 0,
                                         shared);
}

// Takes ranges again (the parts of released ones that should stay held); what cannot be had
// within `timeout_ms` is lost and logged.
void TakeAgain(Serving& serving, fuse_ino_t ino, const std::vector<HeldLock>& wanted,
               uint32_t timeout_ms) {
  for (const HeldLock& piece : wanted) {
    const std::shared_ptr<OpenFile> through = piece.through.lock();
    if (!through) continue;
    if (Status status =
            OnServer(serving, *through, true, {piece.start, piece.end}, piece.shared, timeout_ms)) {
      serving.mount.log("a lock on drive " + std::string(1, serving.mount.letter) +
                        ": was lost while it changed: " + std::to_string(status));
      continue;
    }
    const std::lock_guard guard(serving.mount.mutex);
    if (Node* node = serving.mount.Find(ino)) node->locks.push_back(piece);
  }
}

// What the kernel caches of a file may be another workstation's old data once a lock changes
// hands: it reads again from the server. So do the names beside it that the kernel may still
// hold, since programs keep companion files under a lock (a database's journal, which another
// workstation may have removed or made a moment ago).
void Refresh(Serving& serving, fuse_ino_t ino) {
  std::vector<std::pair<fuse_ino_t, std::string>> neighbours;
  {
    MountState& mount = serving.mount;
    const std::lock_guard guard(mount.mutex);
    if (Node* node = mount.Find(ino)) {
      node->known = {};
      const Clock::time_point fresh_since = Clock::now() - kCacheFor;
      for (auto& [other_ino, other] : mount.nodes) {
        if (other_ino == ino || other->parent != node->parent || !other->listed) continue;
        if (other->known < fresh_since) continue;  // the kernel asks again by itself
        other->known = {};
        neighbours.emplace_back(other->parent, other->name);
      }
    }
  }
  fuse_lowlevel_notify_inval_inode(serving.mount.session, ino, 0, 0);
  for (const auto& [parent, name] : neighbours) {
    fuse_lowlevel_notify_inval_entry(serving.mount.session, parent, name.c_str(), name.size());
  }
}

std::vector<HeldLock> TakeOut(std::vector<HeldLock>& locks, uint64_t owner, Range range) {
  std::vector<HeldLock> taken;
  std::erase_if(locks, [&](const HeldLock& held) {
    if (held.owner != owner || !Overlap(held.start, held.end, range.start, range.end)) {
      return false;
    }
    taken.push_back(held);
    return true;
  });
  return taken;
}

// Whether the owner's ranges cover `range` whole with locks of the wanted kind already.
bool Covered(std::vector<HeldLock> mine, Range range, bool shared) {
  std::sort(mine.begin(), mine.end(),
            [](const HeldLock& a, const HeldLock& b) { return a.start < b.start; });
  uint64_t at = range.start;
  for (const HeldLock& held : mine) {
    if (held.shared != shared || held.start > at) return false;
    at = std::max(at, held.end);
    if (at >= range.end) return true;
  }
  return at >= range.end;
}

}  // namespace

void SetLock(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, struct flock* lock, int sleep) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  MountState& mount = serving.mount;
  OpenFile* through = OpenOf(fi);
  Result<Range> range = RangeOf(*lock);
  if (!range.ok()) return void(fuse_reply_err(req, EINVAL));
  const uint64_t owner = fi->lock_owner;
  const bool unlock = lock->l_type == F_UNLCK;
  const bool shared = lock->l_type == F_RDLCK;
  // Taking or letting go of a lock is where another workstation may next see the file: what
  // was written reaches the server first.
  if (Status status = mount.SettleNode(serving.caller, ino)) {
    return void(fuse_reply_err(req, ErrnoOf(status)));
  }

  std::vector<HeldLock> released;
  for (;;) {
    std::unique_lock guard(mount.mutex);
    Node* node = mount.Find(ino);
    if (!node) return guard.unlock(), void(fuse_reply_err(req, ENOENT));
    // The owners of this workstation may share one open of the server's, which would not
    // stand between them: they wait for each other here.
    const bool blocked =
        !unlock && std::any_of(node->locks.begin(), node->locks.end(), [&](const HeldLock& held) {
          return Conflicts(held, owner, *range, shared);
        });
    if (!blocked) {
      std::vector<HeldLock> mine;
      for (const HeldLock& held : node->locks) {
        if (held.owner == owner && Overlap(held.start, held.end, range->start, range->end)) {
          mine.push_back(held);
        }
      }
      if (!unlock && Covered(mine, *range, shared)) {
        guard.unlock();
        Refresh(serving, ino);
        return void(fuse_reply_err(req, 0));
      }
      released = TakeOut(node->locks, owner, *range);
      break;
    }
    guard.unlock();
    if (!sleep) return void(fuse_reply_err(req, EAGAIN));
    if (serving.interrupted()) return void(fuse_reply_err(req, EINTR));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::vector<HeldLock> outside, inside;
  for (const HeldLock& held : released) {
    if (const std::shared_ptr<OpenFile> holder = held.through.lock()) {
      static_cast<void>(OnServer(serving, *holder, false, {held.start, held.end}, held.shared, 0));
    }
    HeldLock piece = held;
    if (held.start < range->start) {
      piece.start = held.start;
      piece.end = range->start;
      outside.push_back(piece);
    }
    if (held.end > range->end) {
      piece.start = range->end;
      piece.end = held.end;
      outside.push_back(piece);
    }
    piece.start = std::max(held.start, range->start);
    piece.end = std::min(held.end, range->end);
    inside.push_back(piece);
  }
  TakeAgain(serving, ino, outside, 1000);

  if (!unlock) {
    const Status status = OnServer(serving, *through, true, *range, shared, sleep ? 0xFFFFFFFF : 0);
    if (status) {
      // The lock was not had: what the owner held before is held again.
      TakeAgain(serving, ino, inside, 1000);
      return void(fuse_reply_err(req, ErrnoOf(status)));
    }
    HeldLock held;
    held.owner = owner;
    held.start = range->start;
    held.end = range->end;
    held.shared = shared;
    held.pid = lock->l_pid;
    held.through = through->shared_from_this();
    const std::lock_guard guard(mount.mutex);
    if (Node* node = mount.Find(ino)) node->locks.push_back(held);
  }
  Refresh(serving, ino);
  fuse_reply_err(req, 0);
}

void GetLock(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, struct flock* lock) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  MountState& mount = serving.mount;
  OpenFile* through = OpenOf(fi);
  Result<Range> range = RangeOf(*lock);
  if (!range.ok()) return void(fuse_reply_err(req, EINVAL));
  const uint64_t owner = fi->lock_owner;
  const bool shared = lock->l_type == F_RDLCK;
  struct flock answer = *lock;
  answer.l_whence = SEEK_SET;
  {
    const std::lock_guard guard(mount.mutex);
    Node* node = mount.Find(ino);
    if (!node) return void(fuse_reply_err(req, ENOENT));
    for (const HeldLock& held : node->locks) {
      if (Conflicts(held, owner, *range, shared)) {
        answer.l_type = held.shared ? F_RDLCK : F_WRLCK;
        answer.l_start = static_cast<off_t>(held.start);
        answer.l_len = held.end >= kLargestSize ? 0 : static_cast<off_t>(held.end - held.start);
        answer.l_pid = held.pid;
        return void(fuse_reply_lock(req, &answer));
      }
    }
    // The server cannot be asked past the owner's own ranges, which stand in no one's way.
    const bool own = std::any_of(node->locks.begin(), node->locks.end(), [&](const auto& held) {
      return held.owner == owner && Overlap(held.start, held.end, range->start, range->end);
    });
    if (own) {
      answer.l_type = F_UNLCK;
      return void(fuse_reply_lock(req, &answer));
    }
  }
  // Another workstation's lock shows only as a refusal: the range is tried and let go.
  const auto probe = [&](bool as_shared) {
    const Status status = OnServer(serving, *through, true, *range, as_shared, 0);
    if (!status) static_cast<void>(OnServer(serving, *through, false, *range, as_shared, 0));
    return status;
  };
  Status status = probe(shared);
  if (status == NO_ERROR) {
    answer.l_type = F_UNLCK;
  } else if (status == ERROR_LOCK_VIOLATION) {
    answer.l_type = !shared && probe(true) == NO_ERROR ? F_RDLCK : F_WRLCK;
    answer.l_pid = 0;
  } else {
    return void(fuse_reply_err(req, ErrnoOf(status)));
  }
  fuse_reply_lock(req, &answer);
}

void ReleaseOwner(Serving& serving, fuse_ino_t ino, uint64_t owner) {
  std::vector<HeldLock> released;
  {
    const std::lock_guard guard(serving.mount.mutex);
    Node* node = serving.mount.Find(ino);
    if (!node) return;
    released = TakeOut(node->locks, owner, {0, kLargestSize});
  }
  for (const HeldLock& held : released) {
    if (const std::shared_ptr<OpenFile> holder = held.through.lock()) {
      static_cast<void>(OnServer(serving, *holder, false, {held.start, held.end}, held.shared, 0));
    }
  }
}

}  // namespace qm::redirector::fuse
