/*
 * Turns the kernel's FUSE requests for one mounted drive into calls on the server's files, and
 * keeps the mount's table of nodes in step with the results. A handler that needs the server
 * builds a Serving, copies paths and opens out under the mount's mutex, calls the server with the
 * mutex free, then locks again and looks the node up anew, since it may have gone meanwhile. An
 * open travels through the kernel as a raw pointer in fi->fh and lives as long as the node's list
 * holds it. An open's use lock is held shared while its server file is in use and exclusively
 * while that file is closed or replaced. Writes may still be queued after their reply, so size
 * changes, reads and closes settle them first.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/os2/clock.h"
#include "platform/os2/files.h"
#include "workstation/redirector/fuse/mount_state.h"

// The requests of the kernel, each answered from what the mount knows or by the server.
namespace qm::redirector::fuse {

namespace {

// Entries asked for at once when a directory is listed.
constexpr uint32_t kBatch = 512;
// The mask has to name hidden and system entries too: DirectoryEmpty would otherwise take a
// directory that holds only such files for an empty one.
constexpr uint32_t kEveryAttribute = os2::kAttrReadOnly | os2::kAttrHidden | os2::kAttrSystem |
                                     os2::kAttrDirectory | os2::kAttrArchived;

// Writes reset known to its default, which makes the status count as old at once, so the next
// request asks the server.
bool Fresh(const Node& node) { return Clock::now() - node.known < kCacheFor; }

// Either the last name or a directory on the way to it is missing; for Lookup both mean that there
// is no such entry.
bool NotFound(Status status) {
  return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

// Flush and FileSync send NO_ERROR through here as well, so ErrnoOf has to map it to 0.
void ReplyStatus(fuse_req_t req, Status status) { fuse_reply_err(req, ErrnoOf(status)); }

// The furthest end of bytes still waiting in the node's opens, so that a program sees the size it
// has written: if the server says 1000 and a queued chunk ends at 5000, StatOf is given 5000 as
// the least size. Call it under the mount's mutex, as it walks node.open.
uint64_t LeastSize(const Node& node) {
  uint64_t least = 0;
  for (const auto& open : node.open) least = std::max(least, open->PendingEnd());
  return least;
}

// Under the mount's mutex: the entry of a node, counted as one more lookup.
fuse_entry_param EntryOf(Node& node) {
  fuse_entry_param entry{};
  entry.ino = node.ino;
  entry.attr = StatOf(node.ino, node.status, LeastSize(node));
  entry.attr_timeout = kCacheSeconds;
  entry.entry_timeout = kCacheSeconds;
  // The kernel gives this count back through Forget. Where an entry does not reach the kernel, as
  // when a listing's buffer is full, the count has to be taken back by hand or the node would
  // never be dropped.
  ++node.lookups;
  return entry;
}

// Answers from the node as it stands, usually right after Fetch has refreshed it. The attributes
// are copied under the mutex and sent after it is released; a node dropped in between gives
// ENOENT.
void ReplyAttr(MountState& mount, fuse_req_t req, fuse_ino_t ino) {
  std::unique_lock guard(mount.mutex);
  Node* node = mount.Find(ino);
  if (!node) return guard.unlock(), void(fuse_reply_err(req, ENOENT));
  const struct stat attr = StatOf(ino, node->status, LeastSize(*node));
  guard.unlock();
  fuse_reply_attr(req, &attr, kCacheSeconds);
}

// Only the access bits count: O_RDWR | O_CREAT gives read-write access, and whatever is neither
// O_WRONLY nor O_RDWR is opened for reading.
uint32_t AccessOf(int flags) {
  switch (flags & O_ACCMODE) {
    case O_WRONLY:
      return os2::kAccessWrite;
    case O_RDWR:
      return os2::kAccessReadWrite;
    default:
      return os2::kAccessRead;
  }
}

// What a node stands for when a request begins.
struct Known {
  bool exists = false;
  bool listed = false;
  bool directory = false;
  std::string path;
  // The shared pointers keep the opens alive for the whole request, but not their server files: a
  // Release meanwhile sets file() to 0, which users must check under the use lock.
  std::vector<std::shared_ptr<OpenFile>> open;
};

// A snapshot taken under the mutex. It may be out of date as soon as the function returns, so code
// that changes the node must call Find again. An unknown ino leaves exists false and the rest
// empty.
Known Look(MountState& mount, fuse_ino_t ino) {
  const std::lock_guard guard(mount.mutex);
  Known known;
  if (Node* node = mount.Find(ino)) {
    known.exists = true;
    known.listed = node->listed;
    known.directory = node->directory;
    known.path = mount.PathOf(*node);
    known.open = node->open;
  }
  return known;
}

// The status of a node from the server: through an open file when there is one (a file that
// was removed while open has no path of its own).
Result<os2::FileStatus3> Fetch(Serving& serving, fuse_ino_t ino, OpenFile* through) {
  const Known known = Look(serving.mount, ino);
  if (!known.exists) return ERROR_FILE_NOT_FOUND;
  // Another open of the file may be closing meanwhile: then the path serves.
  const bool borrowed = !through;
  // Any open will do for a query; front() stays valid because known holds the shared pointer.
  if (!through && !known.open.empty()) through = known.open.front().get();
  Result<os2::FileStatus3> status = ERROR_FILE_NOT_FOUND;
  if (through) {
    // Release and MoveOpen take this lock exclusively before they close the file, so the handle
    // cannot change between the check and the query.
    const std::shared_lock using_file(through->use);
    status = through->file() ? serving.mount.files.QueryFile(serving.caller, through->file())
                             : Result<os2::FileStatus3>(ERROR_INVALID_HANDLE);
  }
  // The path is tried when there was no open, or when a borrowed one turned out closed. A failure
  // on the caller's own handle is returned as it is. An unlisted node has no path to ask for; the
  // root is let through by its number.
  if ((!through || (borrowed && status.status() == ERROR_INVALID_HANDLE)) &&
      (known.listed || ino == FUSE_ROOT_ID)) {
    status = serving.mount.files.QueryPath(serving.caller, known.path);
  }
  if (!status.ok()) return status;
  const std::lock_guard guard(serving.mount.mutex);
  // The node may have been forgotten during the query; the status is then returned without being
  // kept.
  if (Node* node = serving.mount.Find(ino)) {
    node->status = *status;
    node->known = Clock::now();
  }
  return status;
}

// Deletes a file; a read-only one too, as a directory's write permission allows on the host.
Status DeleteFile(Serving& serving, const std::string& path) {
  os2::RemoteFiles& files = serving.mount.files;
  const Status status = files.Delete(serving.caller, path);
  // Only a refusal of access can come from the read-only attribute; success and other failures go
  // straight back.
  if (status != ERROR_ACCESS_DENIED) return status;
  Result<os2::FileStatus3> current = files.QueryPath(serving.caller, path);
  // A directory, or a file that is not read-only, was refused for another reason, so the first
  // answer stands.
  if (!current.ok() || (current->attributes & os2::kAttrDirectory) ||
      !(current->attributes & os2::kAttrReadOnly)) {
    return status;
  }
  os2::FileStatus3 writable{};
  writable.attributes = current->attributes & ~uint32_t{os2::kAttrReadOnly};
  // If the attribute cannot be cleared, the caller gets the first refusal, not the failure of this
  // helper step.
  if (files.SetPath(serving.caller, path, writable)) return status;
  const Status again = files.Delete(serving.caller, path);
  // The second try failed as well: the attributes go back as they were, so that a failed removal
  // does not leave a read-only file writable. The result of that is ignored, since the deletion's
  // own failure is what matters.
  if (again) {
    writable.attributes = current->attributes;
    static_cast<void>(files.SetPath(serving.caller, path, writable));
  }
  return again;
}

Result<bool> DirectoryEmpty(Serving& serving, const std::string& path) {
  // Eight entries at a time are enough, because the answer is known at the first name other than
  // "." and "..".
  Result<os2::RemoteFiles::Found> found =
      serving.mount.files.FindFirst(serving.caller, path + "\\*", kEveryAttribute, 8);
  // Not even a "." was found. No search was opened in this case, so there is none to close.
  if (found.status() == ERROR_NO_MORE_FILES) return true;
  if (!found.ok()) return found.status();
  bool empty = true;
  for (;;) {
    for (const os2::RemoteEntry& entry : found->entries) {
      if (entry.name != "." && entry.name != "..") empty = false;
    }
    // One real entry settles it; leaving by break rather than return still reaches FindClose
    // below, which frees the search on the server.
    if (!empty) break;
    Result<std::vector<os2::RemoteEntry>> more =
        serving.mount.files.FindNext(serving.caller, found->search, 8);
    if (!more.ok()) break;
    found->entries = std::move(*more);
  }
  static_cast<void>(serving.mount.files.FindClose(serving.caller, found->search));
  return empty;
}

// Moves a file that the mount holds open: the server moves no open file, so each open is
// closed, the file moved, and each opened again where the file now is (or still is, when the
// move failed). Locks that the opens held do not survive it.
Status MoveOpen(Serving& serving, fuse_ino_t ino, const std::string& from, const std::string& to) {
  MountState& mount = serving.mount;
  std::vector<std::shared_ptr<OpenFile>> opens = mount.OpensOf(ino);
  // Settled before the use locks are taken: the sending thread needs use shared for each chunk, so
  // waiting for it with use held exclusively would never end. A failure is kept in the open for
  // its next flush or sync to report.
  for (const auto& open : opens) open->RecordError(open->Settle(serving.caller));
  // Sorted by address so that two moves of the same file lock its opens in the same order and
  // cannot wait for each other in a circle.
  std::sort(opens.begin(), opens.end());
  std::vector<std::unique_lock<std::shared_mutex>> held;
  held.reserve(opens.size());
  for (const auto& open : opens) held.emplace_back(open->use);
  // An open that its last close ended meanwhile stays closed.
  std::vector<OpenFile*> live;
  for (const auto& open : opens) {
    // A file of 0 marks an open whose server file is closed; opening it again here would leave a
    // server file that nothing closes.
    if (open->file() == 0) continue;
    live.push_back(open.get());
    open->RecordError(mount.files.Close(serving.caller, open->file()));
    // Cleared before the move, so that an open that cannot be opened again answers
    // ERROR_INVALID_HANDLE instead of using a handle the server has dropped.
    open->set_file(0);
  }
  const Status status = mount.files.Move(serving.caller, from, to);
  // A nonzero status is a failure, so the file is still at its old path and is opened again there.
  const std::string& where = status ? from : to;
  for (OpenFile* open : live) {
    // Never creates: if the file is gone by now, the open fails and stays closed. The original
    // access and sharing mode are asked for again.
    Result<os2::RemoteOpened> again = mount.files.Open(
        serving.caller, where, os2::kOpenIfExists | os2::kFailIfNew, open->open_mode(), 0, 0);
    if (again.ok()) {
      open->set_file(again->file);
    } else {
      open->RecordError(again.status());
      mount.log("a file open on drive " + std::string(1, mount.letter) +
                ": could not be opened again after a move: " + std::to_string(again.status()));
    }
  }
  // The mount's mutex is taken while the use locks in held are still owned. The order is therefore
  // use first, then the mount; code that holds the mount's mutex must not wait for a use lock.
  const std::lock_guard guard(mount.mutex);
  if (Node* node = mount.Find(ino)) node->locks.clear();
  return status;
}

// Moves what a path names, by way of MoveOpen when the mount holds it open.
Status MovePath(Serving& serving, fuse_ino_t ino, const std::string& from, const std::string& to) {
  // An ino of 0 stands for a name the mount has no node for, which therefore cannot be open here.
  if (ino != 0 && !serving.mount.OpensOf(ino).empty()) return MoveOpen(serving, ino, from, to);
  return serving.mount.files.Move(serving.caller, from, to);
}

// After the last close of a file that was removed while open.
void DeleteIfRemoved(Serving& serving, fuse_ino_t ino) {
  // Called wherever the last close and the removal may cross: by Release after it drops an open,
  // and by Unlink and Rename after they set unlinked. Whichever comes second finds both conditions
  // met and deletes the file.
  std::string path;
  {
    const std::lock_guard guard(serving.mount.mutex);
    Node* node = serving.mount.Find(ino);
    if (!node || !node->unlinked || !node->open.empty()) return;
    // Claimed here, so that one caller alone deletes it.
    node->unlinked = false;
    // Unlink and Rename have relisted the node under its hidden name, so this is the hidden path
    // and not the one the program removed.
    path = serving.mount.PathOf(*node);
  }
  if (Status status = DeleteFile(serving, path)) {
    serving.mount.log("a removed file stays on the server as " + path + ": " +
                      std::to_string(status));
  }
  // The node leaves the table even if the deletion failed, since the program was told long ago
  // that the file is gone.
  const std::lock_guard guard(serving.mount.mutex);
  if (Node* node = serving.mount.Find(ino)) {
    serving.mount.Unlist(*node);
    serving.mount.DropIfUnused(*node);
  }
}

void Init(void*, fuse_conn_info* conn) {
  // A feature may be wanted only where the kernel offers it, hence the mask with capable.
  conn->want |= conn->capable & (FUSE_CAP_ASYNC_READ | FUSE_CAP_READDIRPLUS |
                                 FUSE_CAP_AUTO_INVAL_DATA | FUSE_CAP_POSIX_LOCKS);
  // Without atomic O_TRUNC the kernel truncates through a separate SetAttr, which is why Open
  // ignores that flag. Without the writeback cache, writes reach Write as programs make them
  // instead of resting in the kernel. Leaving out the automatic mode of readdirplus keeps the
  // kernel from switching between the two kinds of listing.
  conn->want &= ~(FUSE_CAP_READDIRPLUS_AUTO | FUSE_CAP_WRITEBACK_CACHE | FUSE_CAP_FLOCK_LOCKS |
                  FUSE_CAP_ATOMIC_O_TRUNC | FUSE_CAP_EXPORT_SUPPORT);
  // Reading ahead keeps several requests on the session at once.
  conn->max_readahead = std::min<unsigned>(conn->max_readahead, 1u << 20);
  // Up to 32 requests such as read-ahead may be outstanding; from 24 on the kernel treats the
  // mount as congested and holds back.
  conn->max_background = 32;
  conn->congestion_threshold = 24;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  if (!CarriesName(name)) return void(fuse_reply_err(req, EINVAL));
  // A file removed while open still exists on the server under such a name; to programs it must
  // look gone.
  if (IsHiddenName(name)) return void(fuse_reply_err(req, ENOENT));
  MountState& mount = serving.mount;
  std::string path;
  {
    std::unique_lock guard(mount.mutex);
    // A child with a fresh status is answered without the server, which spares a round trip for
    // each part of a path looked up repeatedly.
    if (Node* child = mount.Child(parent, name); child && Fresh(*child)) {
      child->name = name;
      const fuse_entry_param entry = EntryOf(*child);
      guard.unlock();
      return void(fuse_reply_entry(req, &entry));
    }
    path = mount.PathIn(parent, name);
  }
  Result<os2::FileStatus3> status = mount.files.QueryPath(serving.caller, path);
  if (NotFound(status.status())) {
    // An entry with ino 0 and a timeout tells the kernel to remember that the name is absent,
    // where a plain ENOENT would be asked again each time.
    fuse_entry_param none{};
    none.entry_timeout = kCacheSeconds;
    return void(fuse_reply_entry(req, &none));
  }
  if (!status.ok()) return ReplyStatus(req, status.status());
  std::unique_lock guard(mount.mutex);
  // The lookup is counted under the same lock that finds or makes the node, so no Forget can drop
  // the node in between.
  const fuse_entry_param entry = EntryOf(*mount.Remember(parent, name, *status));
  guard.unlock();
  fuse_reply_entry(req, &entry);
}

void Forget(MountState& mount, fuse_ino_t ino, uint64_t count) {
  const std::lock_guard guard(mount.mutex);
  if (Node* node = mount.Find(ino)) {
    // Limited to what is there, as the count is unsigned: with 2 lookups and 5 to forget the
    // result is 0, not a huge number.
    node->lookups -= std::min(node->lookups, count);
    mount.DropIfUnused(*node);
  }
}

// No Serving is built, because forgetting touches the table only; it works the same on an
// unmounted drive. The kernel expects no answer to a forget, but libfuse still needs
// fuse_reply_none to free the request.
void ForgetOne(fuse_req_t req, fuse_ino_t ino, uint64_t count) {
  Forget(*static_cast<MountState*>(fuse_req_userdata(req)), ino, count);
  fuse_reply_none(req);
}

void ForgetMany(fuse_req_t req, size_t count, fuse_forget_data* forgets) {
  auto& mount = *static_cast<MountState*>(fuse_req_userdata(req));
  for (size_t i = 0; i < count; ++i) Forget(mount, forgets[i].ino, forgets[i].nlookup);
  fuse_reply_none(req);
}

void GetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  {
    const std::lock_guard guard(serving.mount.mutex);
    Node* node = serving.mount.Find(ino);
    if (!node) return void(fuse_reply_err(req, ENOENT));
    // A stale status counts as none, and the request goes on to the server after the block has
    // released the mutex, which Fetch locks itself.
    if (!Fresh(*node)) node = nullptr;
    if (node) {
      const struct stat attr = StatOf(ino, node->status, LeastSize(*node));
      return void(fuse_reply_attr(req, &attr, kCacheSeconds));
    }
  }
  Result<os2::FileStatus3> status = Fetch(serving, ino, OpenOf(fi));
  if (!status.ok()) return ReplyStatus(req, status.status());
  // Answered from the node rather than from status, so that the size also covers writes still
  // queued.
  ReplyAttr(serving.mount, req, ino);
}

// Applies the changes in a fixed order: ownership is checked, then the size is set, then
// attributes and times, since setting the size may itself stamp the file. A failure ends the
// request at once, and earlier steps stay done. The reply carries the status fetched afresh at the
// end.
void SetAttr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info* fi) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  MountState& mount = serving.mount;
  os2::RemoteFiles& files = mount.files;
  const Known known = Look(mount, ino);
  if (!known.exists) return void(fuse_reply_err(req, ENOENT));
  OpenFile* through = OpenOf(fi);
  // Without a handle of its own, the call goes through another open of the file, as the server
  // may refuse to change an open file by its path; that open may be closing, and then the path
  // serves after all.
  const bool borrowed = !through;
  if (!through) {
    for (const auto& open : known.open) {
      // Only an open that can write is borrowed; when several can, the last one is used. If none
      // can, through stays null and the path is used.
      if (open->writes()) through = open.get();
    }
  }
  // True when a borrowed open was closed under this request and the file still has a path to retry
  // with. On the caller's own handle the error stands.
  const auto fell_through = [&](Status status) {
    return borrowed && status == ERROR_INVALID_HANDLE && known.listed;
  };

  // The server keeps no owner, so a change of owner passes only when it asks for what is already
  // so: chown to the user's own uid succeeds, to another gives EPERM.
  if ((to_set & FUSE_SET_ATTR_UID && attr->st_uid != ::getuid()) ||
      (to_set & FUSE_SET_ATTR_GID && attr->st_gid != ::getgid())) {
    return void(fuse_reply_err(req, EPERM));
  }
  if (to_set & FUSE_SET_ATTR_SIZE) {
    if (known.directory) return void(fuse_reply_err(req, EISDIR));
    // Checked before the cast below, which would otherwise turn a size of 5 GiB into 1 GiB.
    if (attr->st_size < 0 || static_cast<uint64_t>(attr->st_size) > kLargestSize) {
      return void(fuse_reply_err(req, EFBIG));
    }
    const auto size = static_cast<uint32_t>(attr->st_size);
    // A write still queued would land after the new size is set and make a shortened file grow
    // again.
    if (Status status = mount.SettleNode(serving.caller, ino)) return ReplyStatus(req, status);
    Status status = ERROR_INVALID_HANDLE;
    if (through && through->writes()) {
      const std::shared_lock using_file(through->use);
      status = through->file() ? files.SetSize(serving.caller, through->file(), size)
                               : ERROR_INVALID_HANDLE;
    }
    // Reached without an open, with one that may only read, or when the borrowed one was closed.
    // The file is then opened for this one call.
    if (!through || !through->writes() || fell_through(status)) {
      Result<os2::RemoteOpened> opened =
          files.Open(serving.caller, known.path, os2::kOpenIfExists | os2::kFailIfNew,
                     os2::kAccessWrite | os2::kShareDenyNone, 0, 0);
      if (!opened.ok()) return ReplyStatus(req, opened.status());
      status = files.SetSize(serving.caller, opened->file, size);
      const Status closed = files.Close(serving.caller, opened->file);
      // The file is closed whether or not the size was set, and the first failure of the two is
      // the one reported.
      if (!status) status = closed;
    }
    if (status) return ReplyStatus(req, status);
  }
  const int kTimes =
      FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME_NOW | FUSE_SET_ATTR_MTIME_NOW;
  if (to_set & (FUSE_SET_ATTR_MODE | kTimes)) {
    // Writes still on their way would stamp the file again after the times are set.
    if (to_set & kTimes) {
      if (Status status = mount.SettleNode(serving.caller, ino)) return ReplyStatus(req, status);
    }
    // For a borrowed open, null is passed so that Fetch chooses an open itself and may fall back
    // to the path, which it does not do for one given to it.
    Result<os2::FileStatus3> current = Fetch(serving, ino, borrowed ? nullptr : through);
    if (!current.ok()) return ReplyStatus(req, current.status());
    os2::FileStatus3 wanted{};
    // The directory bit is left out of what is sent, and out of the comparison below as well, so
    // that a directory does not seem to change.
    wanted.attributes = current->attributes & ~uint32_t{os2::kAttrDirectory};
    // Of the whole mode only the write bits have a counterpart: 0444 & 0222 is 0 and makes the
    // file read-only, 0644 & 0222 is 0200 and makes it writable. The mode of a directory is
    // accepted without effect.
    if ((to_set & FUSE_SET_ATTR_MODE) && !known.directory) {
      const bool read_only = !(attr->st_mode & 0222);
      wanted.attributes = read_only ? (wanted.attributes | os2::kAttrReadOnly)
                                    : (wanted.attributes & ~uint32_t{os2::kAttrReadOnly});
    }
    const int64_t now = ::time(nullptr);
    // Only the times asked for are packed; the others stay zero, which by OS/2 convention leaves
    // them as they are.
    if (to_set & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_ATIME_NOW)) {
      os2::PackTime((to_set & FUSE_SET_ATTR_ATIME_NOW) ? now : attr->st_atim.tv_sec,
                    &wanted.times.access_date, &wanted.times.access_time);
    }
    if (to_set & (FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_MTIME_NOW)) {
      os2::PackTime((to_set & FUSE_SET_ATTR_MTIME_NOW) ? now : attr->st_mtim.tv_sec,
                    &wanted.times.write_date, &wanted.times.write_time);
    }
    // A chmod from 0644 to 0600 changes no attribute here, so nothing is sent and the call
    // succeeds.
    const bool changes =
        wanted.attributes != (current->attributes & ~uint32_t{os2::kAttrDirectory});
    if (changes || (to_set & kTimes)) {
      Status status = ERROR_INVALID_HANDLE;
      if (through) {
        const std::shared_lock using_file(through->use);
        status = through->file() ? files.SetFile(serving.caller, through->file(), wanted)
                                 : ERROR_INVALID_HANDLE;
      }
      if (!through || fell_through(status)) {
        status = files.SetPath(serving.caller, known.path, wanted);
      }
      if (status) return ReplyStatus(req, status);
    }
  }
  // The status is read again because the server may round times or alter others along with them;
  // ReplyAttr then sends what the node holds.
  Result<os2::FileStatus3> status = Fetch(serving, ino, borrowed ? nullptr : through);
  if (!status.ok()) return ReplyStatus(req, status.status());
  ReplyAttr(mount, req, ino);
}

// No node here is a symbolic link, and EINVAL is what readlink gives for anything else.
void ReadLink(fuse_req_t req, fuse_ino_t) { fuse_reply_err(req, EINVAL); }

// A new file or directory, looked up afresh so that the kernel gets the server's view.
void ReplyNew(Serving& serving, fuse_req_t req, fuse_ino_t parent, const char* name,
              const std::string& path) {
  Result<os2::FileStatus3> status = serving.mount.files.QueryPath(serving.caller, path);
  if (!status.ok()) return ReplyStatus(req, status.status());
  std::unique_lock guard(serving.mount.mutex);
  const fuse_entry_param entry = EntryOf(*serving.mount.Remember(parent, name, *status));
  guard.unlock();
  fuse_reply_entry(req, &entry);
}

// Where a name may be made: it must be one that the server can carry and not one of ours.
bool RefuseNewName(fuse_req_t req, const char* name) {
  // True means that the answer has been sent already: the caller must return without replying
  // again, as a request is gone after its reply.
  if (!CarriesName(name) || IsHiddenName(name)) return fuse_reply_err(req, EINVAL), true;
  return false;
}

void MakeNode(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  // Devices, pipes and sockets have no counterpart on the server; only regular files are made.
  if (!S_ISREG(mode)) return void(fuse_reply_err(req, EPERM));
  if (RefuseNewName(req, name)) return;
  std::string path;
  {
    const std::lock_guard guard(serving.mount.mutex);
    path = serving.mount.PathIn(parent, name);
  }
  Result<os2::RemoteOpened> opened =
      serving.mount.files.Open(serving.caller, path, os2::kFailIfExists | os2::kCreateIfNew,
                               os2::kAccessReadWrite | os2::kShareDenyNone,
                               (mode & 0222) ? 0u : uint32_t{os2::kAttrReadOnly}, 0);
  if (!opened.ok()) {
    // The path is asked for instead of trusting the error code, so that an existing name gives
    // EEXIST whatever the server answered.
    const bool exists = serving.mount.files.QueryPath(serving.caller, path).ok();
    return exists ? void(fuse_reply_err(req, EEXIST)) : ReplyStatus(req, opened.status());
  }
  // mknod hands no open back to the program, so the file made here is closed at once.
  if (Status status = serving.mount.files.Close(serving.caller, opened->file)) {
    return ReplyStatus(req, status);
  }
  ReplyNew(serving, req, parent, name, path);
}

// The mode is ignored, as directories keep no permission bits on the server.
void MakeDir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  if (RefuseNewName(req, name)) return;
  std::string path;
  {
    const std::lock_guard guard(serving.mount.mutex);
    path = serving.mount.PathIn(parent, name);
  }
  if (Status status = serving.mount.files.CreateDir(serving.caller, path)) {
    const bool exists = serving.mount.files.QueryPath(serving.caller, path).ok();
    return exists ? void(fuse_reply_err(req, EEXIST)) : ReplyStatus(req, status);
  }
  ReplyNew(serving, req, parent, name, path);
}

void Unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  if (!CarriesName(name)) return void(fuse_reply_err(req, EINVAL));
  if (IsHiddenName(name)) return void(fuse_reply_err(req, ENOENT));
  MountState& mount = serving.mount;
  std::string path, hidden, hidden_path;
  fuse_ino_t ino = 0;
  bool open = false;
  {
    const std::lock_guard guard(mount.mutex);
    path = mount.PathIn(parent, name);
    hidden = HiddenName();
    // The hidden name lies in the same directory, so the move stays within it. It is made in
    // advance, under the one lock, though only an open file needs it.
    hidden_path = mount.PathIn(parent, hidden);
    if (Node* node = mount.Child(parent, name)) {
      ino = node->ino;
      open = !node->open.empty();
    }
  }
  if (open) {
    // Removed while open: it stays, under a name that no listing shows, until its last close.
    if (Status status = MoveOpen(serving, ino, path, hidden_path)) {
      return ReplyStatus(req, status);
    }
    {
      const std::lock_guard guard(mount.mutex);
      if (Node* node = mount.Find(ino)) {
        // Relisted first, so that DeleteIfRemoved, once it sees unlinked, finds the hidden path in
        // the node.
        mount.Relist(*node, parent, hidden);
        node->unlinked = true;
      }
    }
    // The last close may have come meanwhile.
    DeleteIfRemoved(serving, ino);
    return void(fuse_reply_err(req, 0));
  }
  if (Status status = DeleteFile(serving, path)) {
    // The server refuses a directory here with the same code as a protected file; a look at the
    // attributes tells them apart, because unlink on a directory has an error of its own.
    if (status == ERROR_ACCESS_DENIED) {
      Result<os2::FileStatus3> what = mount.files.QueryPath(serving.caller, path);
      if (what.ok() && (what->attributes & os2::kAttrDirectory)) {
        return void(fuse_reply_err(req, EISDIR));
      }
    }
    return ReplyStatus(req, status);
  }
  const std::lock_guard guard(mount.mutex);
  // Looked up by name again, as the node may have been forgotten or made during the deletion.
  if (Node* node = mount.Child(parent, name)) {
    mount.Unlist(*node);
    mount.DropIfUnused(*node);
  }
  fuse_reply_err(req, 0);
}

void RemoveDir(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  if (!CarriesName(name)) return void(fuse_reply_err(req, EINVAL));
  if (IsHiddenName(name)) return void(fuse_reply_err(req, ENOENT));
  MountState& mount = serving.mount;
  std::string path;
  {
    const std::lock_guard guard(mount.mutex);
    path = mount.PathIn(parent, name);
  }
  if (Status status = mount.files.DeleteDir(serving.caller, path)) {
    // These codes cover several causes, which are told apart in turn: not a directory at all, then
    // a directory with entries. If neither holds, the server's own status is passed on.
    if (status == ERROR_ACCESS_DENIED || status == ERROR_CURRENT_DIRECTORY) {
      Result<os2::FileStatus3> what = mount.files.QueryPath(serving.caller, path);
      if (what.ok() && !(what->attributes & os2::kAttrDirectory)) {
        return void(fuse_reply_err(req, ENOTDIR));
      }
      Result<bool> empty = DirectoryEmpty(serving, path);
      if (empty.ok() && !*empty) return void(fuse_reply_err(req, ENOTEMPTY));
    }
    return ReplyStatus(req, status);
  }
  const std::lock_guard guard(mount.mutex);
  if (Node* node = mount.Child(parent, name)) {
    mount.Unlist(*node);
    mount.DropIfUnused(*node);
  }
  fuse_reply_err(req, 0);
}

// Hard and symbolic links cannot be made on this mount; EPERM is the usual answer of a file system
// without them.
void Link(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*) { fuse_reply_err(req, EPERM); }
void SymLink(fuse_req_t req, const char*, fuse_ino_t, const char*) { fuse_reply_err(req, EPERM); }

// Tries the plain move first and only handles an existing target when the server refuses. The
// target is then moved to a hidden name, the source takes its place, and the old file is deleted,
// either now or, if the mount holds it open, at its last close. The table of nodes changes only
// after the server has done its part.
void Rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t new_parent,
            const char* new_name, unsigned int flags) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  if (!CarriesName(name) || !CarriesName(new_name)) return void(fuse_reply_err(req, EINVAL));
  if (IsHiddenName(name)) return void(fuse_reply_err(req, ENOENT));
  if (IsHiddenName(new_name)) return void(fuse_reply_err(req, EINVAL));
  // Of the flags only RENAME_NOREPLACE is supported; an exchange of two names is refused.
  if (flags & ~unsigned{RENAME_NOREPLACE}) return void(fuse_reply_err(req, EINVAL));
  MountState& mount = serving.mount;
  os2::RemoteFiles& files = mount.files;
  std::string from, to, aside;
  fuse_ino_t source = 0, target = 0;
  {
    const std::lock_guard guard(mount.mutex);
    from = mount.PathIn(parent, name);
    to = mount.PathIn(new_parent, new_name);
    aside = mount.PathIn(new_parent, HiddenName());
    if (Node* node = mount.Child(parent, name)) source = node->ino;
    if (Node* node = mount.Child(new_parent, new_name)) target = node->ino;
  }
  // Nothing to do when both names are the same. If the same node is found under a path spelled
  // differently, the rename goes on.
  if (source == target && source != 0 && from == to) return void(fuse_reply_err(req, 0));
  Status status = MovePath(serving, source, from, to);
  bool replaced = false;
  bool target_open = false;
  if (status == ERROR_ACCESS_DENIED || status == ERROR_FILE_EXISTS ||
      status == ERROR_ALREADY_EXISTS) {
    // The server moves nothing over an existing name: the old one goes aside first, and comes
    // back when the move fails, so that it is never lost.
    Result<os2::FileStatus3> old = files.QueryPath(serving.caller, to);
    // There is no target in the way, so the refusal had another cause and is reported as it came.
    if (!old.ok()) return ReplyStatus(req, status);
    if (flags & RENAME_NOREPLACE) return void(fuse_reply_err(req, EEXIST));
    Result<os2::FileStatus3> moving = files.QueryPath(serving.caller, from);
    if (!moving.ok()) return ReplyStatus(req, moving.status());
    const bool old_directory = old->attributes & os2::kAttrDirectory;
    const bool moving_directory = moving->attributes & os2::kAttrDirectory;
    if (old_directory && !moving_directory) return void(fuse_reply_err(req, EISDIR));
    if (!old_directory && moving_directory) return void(fuse_reply_err(req, ENOTDIR));
    // Only an empty directory may be replaced, as rename requires. The check comes before anything
    // is moved, so a refusal leaves both names untouched.
    if (old_directory) {
      Result<bool> empty = DirectoryEmpty(serving, to);
      if (!empty.ok()) return ReplyStatus(req, empty.status());
      if (!*empty) return void(fuse_reply_err(req, ENOTEMPTY));
    }
    // Noted before the target is moved, as it decides both whether the old file is deleted now and
    // how its node is treated below.
    target_open = target != 0 && !mount.OpensOf(target).empty();
    if (Status put_aside = MovePath(serving, target, to, aside)) {
      return ReplyStatus(req, put_aside);
    }
    status = MovePath(serving, source, from, to);
    if (status) {
      // When even the way back fails, the log names the hidden path, as no listing of the mount
      // would show it.
      if (Status back = MovePath(serving, target, aside, to)) {
        mount.log("a replaced file waits on the server as " + aside + " (" + to +
                  " could not be restored: " + std::to_string(back) + ")");
      }
      return ReplyStatus(req, status);
    }
    replaced = true;
    if (!target_open) {
      const Status gone =
          old_directory ? files.DeleteDir(serving.caller, aside) : DeleteFile(serving, aside);
      // The rename itself has succeeded by now, so a leftover is only logged and does not turn the
      // result into a failure.
      if (gone) mount.log("a replaced file stays on the server as " + aside);
    }
  }
  if (status) return ReplyStatus(req, status);
  {
    const std::lock_guard guard(mount.mutex);
    Node* old = target ? mount.Find(target) : nullptr;
    if (old && replaced && target_open) {
      // The name after the last backslash: from X:\DIR\NAME this takes NAME. Relist wants the
      // parent and the bare name, not the path.
      mount.Relist(*old, new_parent, aside.substr(aside.rfind('\\') + 1));
      old->unlinked = true;
    } else if (old && old->ino != source) {
      mount.Unlist(*old);
    }
    if (Node* node = source ? mount.Find(source) : nullptr)
      mount.Relist(*node, new_parent, new_name);
    // An unlinked node stays for DeleteIfRemoved, which needs it to find the hidden path.
    if (old && !old->unlinked) mount.DropIfUnused(*old);
  }
  // The replaced file's last close may have come meanwhile.
  if (replaced && target_open) DeleteIfRemoved(serving, target);
  fuse_reply_err(req, 0);
}

// Registers an open of a node and answers the kernel.
std::shared_ptr<OpenFile> AddOpen(MountState& mount, fuse_ino_t ino, uint32_t open_mode,
                                  const os2::RemoteOpened& opened) {
  auto open = std::make_shared<OpenFile>(mount, ino, open_mode, opened.file);
  const std::lock_guard guard(mount.mutex);
  if (Node* node = mount.Find(ino)) {
    node->open.push_back(open);
    // Opening has already brought the file's status, so the GetAttr that tends to follow can be
    // answered without the server.
    node->status = opened.status;
    node->known = Clock::now();
  }
  return open;
}

void Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  const Known known = Look(serving.mount, ino);
  // A node that is no longer listed may still be opened while some open holds it; without either
  // there is nothing on the server to open.
  if (!known.exists || (!known.listed && known.open.empty())) {
    return void(fuse_reply_err(req, ENOENT));
  }
  if (known.directory) return void(fuse_reply_err(req, EISDIR));
  // Nothing is denied to others, so that several programs, and this mount's own short opens in
  // SetAttr, can have the file at the same time.
  const uint32_t open_mode = AccessOf(fi->flags) | os2::kShareDenyNone;
  Result<os2::RemoteOpened> opened = serving.mount.files.Open(
      serving.caller, known.path, os2::kOpenIfExists | os2::kFailIfNew, open_mode, 0, 0);
  if (!opened.ok()) return ReplyStatus(req, opened.status());
  std::shared_ptr<OpenFile> open = AddOpen(serving.mount, ino, open_mode, *opened);
  // A raw pointer: it is valid as long as node->open holds the shared pointer, which Release or an
  // unmount ends.
  fi->fh = reinterpret_cast<uint64_t>(open.get());
  // The kernel drops its cached pages at each open, since the file may have been changed on the
  // server by another machine.
  fi->keep_cache = 0;
  if (fuse_reply_open(req, fi) != 0) {
    // The caller went away meanwhile: the kernel will not close what it never got.
    {
      const std::lock_guard guard(serving.mount.mutex);
      // The local shared pointer keeps the open alive after this, so that its file can still be
      // closed below.
      if (Node* node = serving.mount.Find(ino)) std::erase(node->open, open);
    }
    static_cast<void>(serving.mount.files.Close(serving.caller, open->file()));
  }
}

void Create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  if (RefuseNewName(req, name)) return;
  MountState& mount = serving.mount;
  std::string path;
  {
    const std::lock_guard guard(mount.mutex);
    path = mount.PathIn(parent, name);
  }
  const bool exclusive = fi->flags & O_EXCL;
  // With O_EXCL an existing file makes the open fail; without it the file is opened as it is.
  // Either way a missing file is made.
  const uint32_t open_flags =
      (exclusive ? os2::kFailIfExists : os2::kOpenIfExists) | os2::kCreateIfNew;
  const uint32_t open_mode = AccessOf(fi->flags) | os2::kShareDenyNone;
  Result<os2::RemoteOpened> opened =
      mount.files.Open(serving.caller, path, open_flags, open_mode,
                       (mode & 0222) ? 0u : uint32_t{os2::kAttrReadOnly}, 0);
  if (!opened.ok()) {
    if (exclusive && mount.files.QueryPath(serving.caller, path).ok()) {
      return void(fuse_reply_err(req, EEXIST));
    }
    return ReplyStatus(req, opened.status());
  }
  // Truncation is done here because the file is opened in the same request. A file just made or
  // already empty needs no call.
  if ((fi->flags & O_TRUNC) && opened->action == os2::kFileExisted && opened->status.size != 0) {
    if (Status status = mount.files.SetSize(serving.caller, opened->file, 0)) {
      // No node holds the file yet, so it has to be closed here or it would stay open on the
      // server.
      static_cast<void>(mount.files.Close(serving.caller, opened->file));
      return ReplyStatus(req, status);
    }
    opened->status.size = 0;
  }
  // The node, its open and the kernel's lookup come at once, so that no forget comes between.
  std::unique_lock guard(mount.mutex);
  Node* node = mount.Remember(parent, name, opened->status);
  auto open = std::make_shared<OpenFile>(mount, node->ino, open_mode, opened->file);
  node->open.push_back(open);
  const fuse_entry_param entry = EntryOf(*node);
  guard.unlock();
  fi->fh = reinterpret_cast<uint64_t>(open.get());
  fi->keep_cache = 0;
  if (fuse_reply_create(req, &entry, fi) != 0) {
    // As in Open: nothing will close it, and the kernel did not take the lookup either.
    {
      const std::lock_guard again(mount.mutex);
      if (Node* known = mount.Find(entry.ino)) {
        std::erase(known->open, open);
        // EntryOf counted a lookup for a reply that never arrived. Without taking it back the node
        // would wait for a forget that does not come.
        if (known->lookups > 0) --known->lookups;
        mount.DropIfUnused(*known);
      }
    }
    static_cast<void>(mount.files.Close(serving.caller, open->file()));
  }
}

void Read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  OpenFile* open = OpenOf(fi);
  if (offset < 0) return void(fuse_reply_err(req, EINVAL));
  const auto position = static_cast<uint64_t>(offset);
  // A read at or past the limit is at the end of the file, which an empty answer tells the kernel.
  if (position >= kLargestSize) return void(fuse_reply_buf(req, nullptr, 0));
  // Keeps position + done within 32 bits, so the cast below cannot wrap to the start of the file.
  size = static_cast<size_t>(std::min<uint64_t>(size, kLargestSize - position));
  // Settles the node's writes and not just this open's, so that a read sees what was written
  // through another handle.
  if (Status status = serving.mount.SettleNode(serving.caller, ino)) {
    return ReplyStatus(req, status);
  }
  ByteVector buffer(size);
  size_t done = 0;
  const std::shared_lock using_file(open->use);
  // The server may give less than asked. For a file of 70000 bytes it may give 65536, then 4464,
  // then 0, and the reply holds 70000.
  while (done < size) {
    uint32_t count = 0;
    const Status status =
        open->file() ? serving.mount.files.Read(
                           serving.caller, open->file(), static_cast<uint32_t>(position + done),
                           MutableBytes(buffer.data() + done, size - done), &count)
                     : ERROR_INVALID_HANDLE;
    if (status) {
      // What was read before the failure is handed over; the error shows again when the program
      // reads on.
      if (done > 0) break;
      return ReplyStatus(req, status);
    }
    if (count == 0) break;
    done += count;
  }
  fuse_reply_buf(req, reinterpret_cast<const char*>(buffer.data()), done);
}

void Write(fuse_req_t req, fuse_ino_t ino, const char* data, size_t size, off_t offset,
           fuse_file_info* fi) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  OpenFile* open = OpenOf(fi);
  if (offset < 0) return void(fuse_reply_err(req, EINVAL));
  const auto position = static_cast<uint64_t>(offset);
  // Nothing lies past 4 GiB - 1 on the server: what fits is written, the rest refused.
  if (position >= kLargestSize && size > 0) return void(fuse_reply_err(req, EFBIG));
  // With that limit a write of 4096 bytes at 4294967000 is cut to 295, and the reply says so; the
  // program's next write then gets EFBIG.
  size = static_cast<size_t>(std::min<uint64_t>(size, kLargestSize - position));
  if (size == 0) return void(fuse_reply_write(req, 0));
  {
    const std::lock_guard guard(serving.mount.mutex);
    // Size and times are about to change, so the cached status is made stale before the write is
    // queued.
    if (Node* node = serving.mount.Find(ino)) node->known = {};
  }
  // Success means that the bytes were accepted, not that the server has them. A failure may stem
  // from an earlier write of this open.
  const Status status =
      open->Write(serving.caller, position, Bytes(reinterpret_cast<const uint8_t*>(data), size));
  if (status) return ReplyStatus(req, status);
  fuse_reply_write(req, size);
}

// Every write of the open has reached the server and been committed; the first failure since
// the last report.
Status Commit(Serving& serving, OpenFile& open, bool always) {
  Status status = open.Settle(serving.caller);
  // A close commits only when something was written since the last time, which spares read-only
  // opens a round trip; FileSync passes always and commits regardless.
  if (always || open.ExchangeWritten()) {
    const std::shared_lock using_file(open.use);
    const Status flushed =
        open.file() ? serving.mount.files.Flush(serving.caller, open.file()) : ERROR_INVALID_HANDLE;
    if (!status) status = flushed;
  }
  // Taken even when status is set already: this clears the kept error, so that one failure is
  // reported once and not again at the next close.
  const Status kept = open.TakeError();
  return status ? status : kept;
}

// Comes at each close of a descriptor, so possibly several times for one open, and is the last
// chance to give a write error to the program. The owner's locks go first, as POSIX drops them at
// any close of the file.
void Flush(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  ReleaseOwner(serving, ino, fi->lock_owner);
  ReplyStatus(req, Commit(serving, *OpenOf(fi), false));
}

void FileSync(fuse_req_t req, fuse_ino_t, int, fuse_file_info* fi) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  ReplyStatus(req, Commit(serving, *OpenOf(fi), true));
}

// Ends an open after its last descriptor is gone. There is no early return for a dead mount, as
// the request must be answered and the node released in any case. The steps run in order: settle
// writes, close on the server, drop the open from the node, delete a removed file, drop the node.
void Release(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Serving serving(req);
  MountState& mount = serving.mount;
  OpenFile* open = OpenOf(fi);
  std::shared_ptr<OpenFile> owned;
  {
    // Once the drive is unmounted its files are closed there, not here.
    const std::lock_guard guard(mount.mutex);
    if (Node* node = mount.dead ? nullptr : mount.Find(ino)) {
      const auto found = std::find_if(node->open.begin(), node->open.end(),
                                      [&](const auto& entry) { return entry.get() == open; });
      if (found != node->open.end()) owned = *found;
      // Locks taken through this open go with it, as do those whose open no longer exists.
      std::erase_if(node->locks, [&](const HeldLock& lock) {
        const auto through = lock.through.lock();
        return !through || through.get() == open;
      });
    }
  }
  if (owned) {
    // As in MoveOpen, settled before use is locked exclusively, as the sending thread needs that
    // lock.
    Status status = owned->Settle(serving.caller);
    {
      const std::unique_lock using_file(owned->use);
      // The file is 0 when MoveOpen could not open it again, and then there is nothing to close.
      if (owned->file()) {
        const Status closed = mount.files.Close(serving.caller, owned->file());
        if (!status) status = closed;
        owned->set_file(0);
      }
    }
    // No program waits for this result any more, so the log is the only place left for it.
    if (status) {
      mount.log("a write to drive " + std::string(1, mount.letter) +
                ": failed after its last close: " + std::to_string(status));
    }
    // The node counts the open until the server has closed it, so that a removal of the file
    // meanwhile waits for this close rather than finding the file still open.
    {
      const std::lock_guard guard(mount.mutex);
      if (Node* node = mount.Find(ino)) std::erase(node->open, owned);
    }
    DeleteIfRemoved(serving, ino);
  }
  {
    // Repeated for the case where no open was found above, and because the removal of the open may
    // have been the last thing that held the node.
    const std::lock_guard guard(mount.mutex);
    if (Node* node = mount.Find(ino)) mount.DropIfUnused(*node);
  }
  fuse_reply_err(req, 0);
}

// Ends an open directory: its search on the server and its listing.
void TakeListing(Serving& serving, const Listing* held) {
  // The listing is taken out of the map under the mutex, so only one caller can end it; the
  // pointer serves only as a key until it is found. One that is no longer in the map is ignored.
  // The call to the server waits until the mutex is free.
  std::unique_ptr<Listing> listing;
  {
    const std::lock_guard guard(serving.mount.mutex);
    auto found = serving.mount.listings.find(held);
    if (found == serving.mount.listings.end()) return;
    listing = std::move(found->second);
    serving.mount.listings.erase(found);
  }
  if (!listing->ended && !serving.dead()) {
    static_cast<void>(serving.mount.files.FindClose(serving.caller, listing->search));
  }
}

void OpenDir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  const Known known = Look(serving.mount, ino);
  if (!known.exists || (!known.listed && ino != FUSE_ROOT_ID)) {
    return void(fuse_reply_err(req, ENOENT));
  }
  if (!known.directory) return void(fuse_reply_err(req, ENOTDIR));
  std::string pattern = known.path;
  if (pattern.back() != '\\') pattern += '\\';
  pattern += '*';
  auto listing = std::make_unique<Listing>();
  Result<os2::RemoteFiles::Found> found =
      serving.mount.files.FindFirst(serving.caller, pattern, kEveryAttribute, kBatch);
  // An empty result is a valid directory without entries. Marked as ended, it asks for no more,
  // and TakeListing closes no search.
  if (found.status() == ERROR_NO_MORE_FILES) {
    listing->ended = true;
  } else if (!found.ok()) {
    return ReplyStatus(req, found.status());
  } else {
    listing->search = found->search;
    listing->entries = std::move(found->entries);
  }
  // Taken before the move into the map, after which listing is empty.
  Listing* held = listing.get();
  fi->fh = reinterpret_cast<uint64_t>(held);
  {
    const std::lock_guard guard(serving.mount.mutex);
    serving.mount.listings.emplace(held, std::move(listing));
  }
  if (fuse_reply_open(req, fi) != 0) {
    // The caller went away meanwhile: the kernel will not release what it never got.
    TakeListing(serving, held);
  }
}

// Fills the kernel's buffer from the entry at offset on. Offsets are indexes into the entries
// collected so far, which are all kept, so the kernel may resume or go back: if entries 0 to 2
// fit, the third carries 3, and the next request starts there. More entries are fetched from the
// server only when the index runs past them.
void List(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi,
          bool plus) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  MountState& mount = serving.mount;
  auto* listing = reinterpret_cast<Listing*>(fi->fh);
  std::vector<char> buffer(size);
  size_t used = 0;
  for (auto at = static_cast<size_t>(std::max<off_t>(offset, 0));; ++at) {
    while (at >= listing->entries.size() && !listing->ended) {
      Result<std::vector<os2::RemoteEntry>> more =
          mount.files.FindNext(serving.caller, listing->search, kBatch);
      if (more.status() == ERROR_NO_MORE_FILES) {
        listing->ended = true;
      } else if (!more.ok()) {
        // An error can be reported only while the buffer is empty. Otherwise the entries gathered
        // are sent, and the next request meets the failure.
        if (used == 0) return ReplyStatus(req, more.status());
        break;
      } else {
        listing->entries.insert(listing->entries.end(), std::make_move_iterator(more->begin()),
                                std::make_move_iterator(more->end()));
      }
    }
    if (at >= listing->entries.size()) break;
    const os2::RemoteEntry& entry = listing->entries[at];
    // A name that the server gives but that could not be used here is not shown.
    if (!CarriesName(entry.name) || IsHiddenName(entry.name)) continue;
    const auto next = static_cast<off_t>(at + 1);
    size_t needed = 0;
    if (plus) {
      const std::lock_guard guard(mount.mutex);
      Node* node = mount.Remember(ino, entry.name, entry.status);
      fuse_entry_param param = EntryOf(*node);
      // libfuse returns the space the entry needs and writes nothing when that is more than is
      // left, so the size tells whether it went in.
      needed = fuse_add_direntry_plus(req, buffer.data() + used, size - used, entry.name.c_str(),
                                      &param, next);
      if (needed > size - used) {
        // The entry did not fit and the kernel will not see it now, so its lookup is taken back;
        // the next request makes it again.
        --node->lookups;
        mount.DropIfUnused(*node);
        break;
      }
    } else {
      // A plain listing makes no node and counts no lookup. The kernel takes only the inode number
      // and the file type from attr.
      struct stat attr {};
      attr.st_ino = 0xFFFFFFFF;
      attr.st_mode = (entry.status.attributes & os2::kAttrDirectory) ? S_IFDIR : S_IFREG;
      needed = fuse_add_direntry(req, buffer.data() + used, size - used, entry.name.c_str(), &attr,
                                 next);
      if (needed > size - used) break;
    }
    used += needed;
  }
  // An empty buffer tells the kernel that the directory ends here.
  fuse_reply_buf(req, buffer.data(), used);
}

void ReadDir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi) {
  List(req, ino, size, offset, fi, false);
}
void ReadDirPlus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi) {
  List(req, ino, size, offset, fi, true);
}

// TakeListing copes with an unmounted drive by itself, so this always answers with success.
void ReleaseDir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  Serving serving(req);
  TakeListing(serving, reinterpret_cast<const Listing*>(fi->fh));
  fuse_reply_err(req, 0);
}

void StatFs(fuse_req_t req, fuse_ino_t) {
  Serving serving(req);
  if (serving.dead()) return void(fuse_reply_err(req, ENOTCONN));
  Result<os2::RemoteSpace> space =
      serving.mount.files.QuerySpace(serving.caller, std::string{serving.mount.letter, ':', '\\'});
  if (!space.ok()) return ReplyStatus(req, space.status());
  struct statvfs figures {};
  // The block is the server's allocation unit: 512 bytes per sector and 8 sectors per unit give
  // 4096. At least 1, so that programs dividing by it do not meet a zero.
  figures.f_bsize = std::max<unsigned long>(
      1, static_cast<unsigned long>(space->bytes_per_sector) * space->sectors_per_unit);
  figures.f_frsize = figures.f_bsize;
  figures.f_blocks = space->units;
  figures.f_bfree = space->free_units;
  // The server reports no reserve kept from ordinary users, so free and available are the same.
  figures.f_bavail = space->free_units;
  figures.f_namemax = 255;
  fuse_reply_statfs(req, &figures);
}

// Calls not set here stay null, and libfuse answers those by its own defaults.
const fuse_lowlevel_ops kOperations = [] {
  fuse_lowlevel_ops ops{};
  ops.init = Init;
  ops.lookup = Lookup;
  ops.forget = ForgetOne;
  ops.forget_multi = ForgetMany;
  ops.getattr = GetAttr;
  ops.setattr = SetAttr;
  ops.readlink = ReadLink;
  ops.mknod = MakeNode;
  ops.mkdir = MakeDir;
  ops.unlink = Unlink;
  ops.rmdir = RemoveDir;
  ops.symlink = SymLink;
  ops.rename = Rename;
  ops.link = Link;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.flush = Flush;
  ops.release = Release;
  ops.fsync = FileSync;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
  ops.readdirplus = ReadDirPlus;
  ops.releasedir = ReleaseDir;
  ops.statfs = StatFs;
  ops.create = Create;
  ops.getlk = GetLock;
  ops.setlk = SetLock;
  return ops;
}();

}  // namespace

// Null means that the kernel sent no handle, which GetAttr and SetAttr allow for. Only for files:
// an open directory keeps a Listing in fh.
OpenFile* OpenOf(const fuse_file_info* fi) {
  return fi ? reinterpret_cast<OpenFile*>(fi->fh) : nullptr;
}

Serving::Serving(fuse_req_t req)
    : mount(*static_cast<MountState*>(fuse_req_userdata(req))),
      caller{static_cast<int32_t>(fuse_req_ctx(req)->pid), 0} {
  // The caller is entered before the interrupt function is set, since libfuse calls that function
  // at once if the request was interrupted already.
  mount.Enter(caller);
  fuse_req_interrupt_func(req, OnInterrupt, this);
}

Serving::~Serving() { mount.Leave(caller); }

// May run on another thread while the handler waits for the server. It cancels the caller's call
// there, and the handler then goes on with the status it gets. A Serving must therefore live until
// its request is answered.
void Serving::OnInterrupt(fuse_req_t, void* data) {
  auto* serving = static_cast<Serving*>(data);
  serving->interrupted_ = true;
  serving->mount.files.Cancel(serving->caller);
}

const fuse_lowlevel_ops& Operations() { return kOperations; }

}  // namespace qm::redirector::fuse
