#pragma once

#define FUSE_USE_VERSION 312
#include <fuse3/fuse_lowlevel.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/os2/driver.h"
#include "platform/os2/remote_files.h"

// What one mounted drive keeps between the requests of the kernel: the nodes that the kernel
// knows by number and the paths they stand for, the open files with their write-behind, and
// the byte-range locks of each lock owner as exact ranges on the server.
namespace qm::redirector::fuse {

using Clock = std::chrono::steady_clock;

// How long the kernel may keep names and attributes, and how long a listing answers lookups.
constexpr double kCacheSeconds = 1.0;
constexpr Clock::duration kCacheFor = std::chrono::milliseconds(1000);
// The largest size and position of a file on the wire.
constexpr uint64_t kLargestSize = 0xFFFFFFFF;

class MountState;

// An open of a file through the mount: one open on the server. Writes are gathered into chunks
// that go to the server behind the caller's back, one chunk after another; the first failure
// is kept until close or fsync reports it.
class OpenFile : public std::enable_shared_from_this<OpenFile> {
 public:
  OpenFile(MountState& mount, fuse_ino_t ino, uint32_t open_mode, uint64_t file)
      : mount_(mount), ino_(ino), open_mode_(open_mode), file_(file) {}

  fuse_ino_t ino() const { return ino_; }
  uint32_t open_mode() const { return open_mode_; }
  bool writes() const;

  // Takes a write for the server; the error of an earlier one comes back here too.
  Status Write(const os2::Caller& caller, uint64_t position, Bytes bytes);
  // Sends what is gathered and waits until the server has all of it; the first failure since
  // the last TakeError.
  Status Settle(const os2::Caller& caller);
  Status TakeError();
  // Keeps a failure that another path found (a close before a reopen), for close to report.
  void RecordError(Status status);
  bool dirty() const { return dirty_.load(); }
  // Where the gathered writes end (0 when none), for the size that the kernel is shown.
  uint64_t PendingEnd();
  // Whether anything was written since the last commit.
  bool ExchangeWritten() { return written_.exchange(false); }

  // The server's id of the file, under `use`: shared by every call that uses it, exclusive
  // while the file is closed and opened again under another name.
  std::shared_mutex use;
  uint64_t file() const { return file_; }
  void set_file(uint64_t file) { file_ = file; }

 private:
  void StartSending(std::unique_lock<std::mutex>& guard);
  void Send(os2::Caller caller);

  struct Chunk {
    uint64_t position = 0;
    ByteVector bytes;
  };

  MountState& mount_;
  const fuse_ino_t ino_;
  const uint32_t open_mode_;
  uint64_t file_;
  std::atomic<bool> dirty_{false};
  std::atomic<bool> written_{false};
  std::mutex mutex_;  // guards what follows; taken after `use`
  std::condition_variable changed_;
  Chunk gathering_;
  std::deque<Chunk> queued_;
  bool sending_ = false;
  Status error_ = NO_ERROR;
};

// A byte-range lock as POSIX sees it: held by a lock owner, [start, end).
struct HeldLock {
  uint64_t owner = 0;
  uint64_t start = 0;
  uint64_t end = 0;
  bool shared = false;
  int32_t pid = 0;
  std::weak_ptr<OpenFile> through;  // the open whose server file holds the range
};

struct Node {
  fuse_ino_t ino = 0;
  fuse_ino_t parent = 0;
  std::string name;  // as last given; empty for the root
  uint64_t lookups = 0;
  bool directory = false;
  bool listed = true;     // in the index of names (not removed, not replaced)
  bool unlinked = false;  // removed while open: kept under a hidden name until the last close
  os2::FileStatus3 status{};
  Clock::time_point known{};  // when `status` came; the epoch when it is stale
  std::vector<std::shared_ptr<OpenFile>> open;
  std::vector<HeldLock> locks;
};

// An open directory: what the server listed so far, in order.
struct Listing {
  uint64_t search = 0;
  bool ended = false;
  std::vector<os2::RemoteEntry> entries;
};

// A mounted drive, or a mounted port (the root is then the one file, and the nodes hold it
// alone).
class MountState {
 public:
  // A drive: `device` is "X:"; a port: "\DEV\LPT1".
  MountState(std::string device, std::string mountpoint, os2::RemoteFiles& files,
             std::function<void(std::string_view)> log);

  const std::string device;
  const char letter;        // of a drive; 0 for a port
  const std::string label;  // for the log: "drive X", "port LPT1"
  const std::string mountpoint;
  os2::RemoteFiles& files;
  const std::function<void(std::string_view)> log;
  fuse_session* session = nullptr;
  // Set once the drive is unmounted: every request is answered with an error from then on,
  // without reaching the server.
  std::atomic<bool> dead{false};

  // The requests that are being served, by the process that made them (for Cancel).
  void Enter(const os2::Caller& caller);
  void Leave(const os2::Caller& caller);
  void CancelAll();

  // Nodes. `mutex` guards them and is never held across a call to the server.
  std::mutex mutex;  // taken after OpenFile::use, before OpenFile's own
  std::unordered_map<fuse_ino_t, std::unique_ptr<Node>> nodes;
  std::map<std::pair<fuse_ino_t, std::string>, fuse_ino_t> names;  // by parent and NAME
  fuse_ino_t last_ino = FUSE_ROOT_ID;
  // The directories that the kernel holds open. A release that the kernel sends as the mount
  // ends may never be served, so the mount owns them.
  std::unordered_map<const Listing*, std::unique_ptr<Listing>> listings;

  Node* Find(fuse_ino_t ino);                             // under `mutex`
  Node* Child(fuse_ino_t parent, std::string_view name);  // under `mutex`
  // The child's node, made when new, with its status; under `mutex`.
  Node* Remember(fuse_ino_t parent, std::string_view name, const os2::FileStatus3& status);
  void Unlist(Node& node);                                            // under `mutex`
  void Relist(Node& node, fuse_ino_t parent, std::string_view name);  // under `mutex`
  void DropIfUnused(Node& node);                                      // under `mutex`
  // "X:\DIR\NAME" of a node, or of a name in a directory; under `mutex`.
  std::string PathOf(const Node& node) const;
  std::string PathIn(fuse_ino_t parent, std::string_view name) const;

  // The opens of a node, so that their gathered writes reach the server first.
  std::vector<std::shared_ptr<OpenFile>> OpensOf(fuse_ino_t ino);
  Status SettleNode(const os2::Caller& caller, fuse_ino_t ino);

 private:
  std::mutex callers_mutex_;
  std::map<int32_t, int> callers_;
};

// Names, statuses and attributes between the kernel and the server.
bool CarriesName(std::string_view name);
bool IsHiddenName(std::string_view name);
std::string HiddenName();
int ErrnoOf(Status status);
struct stat StatOf(fuse_ino_t ino, const os2::FileStatus3& status, uint64_t least_size = 0);

// One request as it is served: its caller, counted among the requests in flight, and
// interruptible (the kernel's interrupt cancels the caller's waiting calls).
class Serving {
 public:
  explicit Serving(fuse_req_t req);
  ~Serving();
  Serving(const Serving&) = delete;
  Serving& operator=(const Serving&) = delete;

  MountState& mount;
  const os2::Caller caller;
  bool dead() const { return mount.dead.load(); }
  bool interrupted() const { return interrupted_.load(); }

 private:
  static void OnInterrupt(fuse_req_t req, void* data);
  std::atomic<bool> interrupted_{false};
};

// Byte-range locks (locks.cpp).
void GetLock(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, struct flock* lock);
void SetLock(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, struct flock* lock, int sleep);
// Lets go of every lock of `owner` on the node (at a close).
void ReleaseOwner(Serving& serving, fuse_ino_t ino, uint64_t owner);

OpenFile* OpenOf(const fuse_file_info* fi);

// The operations that the session of a drive serves, and those of a port (port.cpp).
const fuse_lowlevel_ops& Operations();
const fuse_lowlevel_ops& PortOperations();

}  // namespace qm::redirector::fuse
