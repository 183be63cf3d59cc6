/*
 * Provides OS/2 event and mutex semaphores on top of Linux futexes. A handle leads through a
 * process-wide table to a Semaphore, whose Block holds the atomics that threads change and sleep
 * on. Private blocks live on the heap; shared ones are small files in one directory that the
 * processes using them map, with the handle as file name and a symbolic link for the semaphore's
 * name. Creates, opens and last closes of shared ones run under `opening` and the directory's
 * lock. Posts, waits, requests and releases hold the table's mutex only to find the handle, then
 * work on the atomics alone.
 */
#include "platform/os2/semaphores.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/bytes.h"
#include "base/text.h"
#include "platform/os2/named_objects.h"

namespace qm::os2 {
namespace {

enum class Kind : uint32_t { kEvent = 1, kMutex = 2 };

// Written last by InitBlock and checked by OpenShared before it trusts a file's contents. Programs
// that share semaphores must agree on the layout of Block, and this value is what tells them that
// they do.
constexpr uint32_t kMagic = 0x33534D51;  // "QMS3"
// Set in the handle of a shared semaphore and clear in a private one, so the two ranges cannot
// collide and OpenShared can tell from the number alone where to look.
constexpr uint32_t kSharedBit = 0x80000000;
// The most that the low half of the event word can count; one more post would carry into the
// generation.
constexpr uint32_t kMaxPosts = 0xFFFF;
constexpr uint32_t kMaxRequests = 0xFFFF;
// Counts the opens of one process, not those of the whole machine.
constexpr uint32_t kMaxOpens = 0xFFFF;
// The same bit as kSharedBit but in another word: this one marks the mutex word, where the thread
// id takes the lower 31 bits.
constexpr uint32_t kWaiters = 0x80000000;
// How often a waiting thread looks whether the owner of a mutex still lives.
constexpr uint32_t kOwnerCheckMs = 50;

// The state of one semaphore: on the heap for a private one, in a mapping of its file for a
// shared one. It holds no pointers, so every process may map it at its own address.
//
// The event word is waited on with a futex. Its low 16 bits count the posts since the last
// reset; the high 16 bits count the posts that found it reset, so a waiter can tell that a
// post came even when a reset followed before it woke.
//
// The mutex word holds the owner's thread id (0 when free) and kWaiters while a thread may
// sleep on it. A waiter wakes now and then to see whether the owner still lives: host thread
// ids are unique on the machine while the thread runs, so a thread or process that ended
// holding the mutex is seen, and its mutex taken over. The other owner fields are written
// only by the owner.
struct Block {
  // The fields up to the atomics are written once, at creation, and only read afterwards.
  uint32_t magic;
  Kind kind;
  std::atomic<uint32_t> event;
  std::atomic<uint32_t> owner;
  std::atomic<uint32_t> owner_pid;
  // How many times the owner has requested the mutex without releasing it. It means something only
  // while `owner` is not 0, since a new owner sets it to 1 after taking the word.
  std::atomic<uint32_t> requests;
  char name[256];  // upper-cased, NUL-terminated; empty when unnamed
};
// A futex works on a plain 32-bit word, and an atomic that hid a lock inside this process would
// not protect memory that other processes map.
static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == 4);
constexpr size_t kFileSize = 4096;
static_assert(sizeof(Block) <= kFileSize);

uint32_t Posts(uint32_t word) { return word & 0xFFFF; }
uint32_t Generation(uint32_t word) { return word >> 16; }

uint32_t ThisProcess() { return static_cast<uint32_t>(::getpid()); }
uint32_t ThisThread() { return static_cast<uint32_t>(::gettid()); }

// Constructs the atomics in place, because the memory may be a fresh mapping in which no C++
// object has been made. Of the name only the first byte is cleared; CreateShared copies a name in
// afterwards.
void InitBlock(Block* block, Kind kind) {
  block->magic = 0;
  block->kind = kind;
  new (&block->event) std::atomic<uint32_t>(0);
  new (&block->owner) std::atomic<uint32_t>(0);
  new (&block->owner_pid) std::atomic<uint32_t>(0);
  new (&block->requests) std::atomic<uint32_t>(0);
  block->name[0] = '\0';
  block->magic = kMagic;
}

// A thread that has ended, or whose process has ended and waits to be reaped (a zombie still
// answers to its id).
bool ThreadEnded(uint32_t tid) {
  // Signal 0 sends nothing and only tests the id. An error other than ESRCH, such as EPERM, still
  // means that the thread exists. An id of 0 must not get here, since kill takes it as the
  // caller's process group.
  if (::kill(static_cast<pid_t>(tid), 0) != 0) return errno == ESRCH;
  Result<std::string> stat = host::ReadFile(Format("/proc/%u/stat", tid));
  // The thread may end between the two looks, and then its file is gone. Any other failure to read
  // counts as alive, so a mutex is not taken from an owner that may still be running.
  if (!stat.ok()) return stat.status() == ERROR_FILE_NOT_FOUND;
  // "tid (name) S ...": the state follows the name, which may itself hold ") ".
  const size_t name_end = stat->rfind(") ");
  // Searching from the end copes with a name such as "a) b": in "12 (a) b) S 1" the last ") " is
  // the one before the state S.
  if (name_end == std::string::npos || name_end + 2 >= stat->size()) return false;
  const char state = (*stat)[name_end + 2];
  return state == 'Z' || state == 'X';
}

// One semaphore as this process has it open.
struct Semaphore {
  Kind kind = Kind::kEvent;
  bool shared = false;
  Block* block = nullptr;
  std::string name;       // upper-cased; empty when unnamed
  std::string data_path;  // shared ones: the file that holds the block
  std::string name_path;  // named ones: the link from the name to the file
  host::Fd file;
  // One Semaphore serves all opens of it in this process, and Close gives it up when the last open
  // goes.
  uint32_t opens = 1;  // guarded by the table's mutex
  // Threads of this process that sleep on it, kept by Waiting. Close refuses while it is not 0.
  std::atomic<uint32_t> waiters{0};

  ~Semaphore() {
    // A create or open that failed before the mapping was made leaves no block to free.
    if (!block) return;
    if (shared) {
      ::munmap(block, kFileSize);
    } else {
      delete block;
    }
  }
};

// Lock order: `opening`, then a DirectoryLock, then `mutex`.
struct Table {
  // Serialises the creates, opens and closes of shared semaphores within the process.
  std::mutex opening;
  std::mutex mutex;
  std::unordered_map<uint32_t, std::shared_ptr<Semaphore>> by_handle;
  uint32_t next_private = 1;
};

// A pointer rather than a static object, so that the child of a fork can put an empty table in its
// place.
Table* semaphore_table = nullptr;
Table& Semaphores() {
  // The static's initialiser runs once even when several threads come first together, so the fork
  // handlers are registered a single time.
  static const bool once = [] {
    semaphore_table = new Table;
    // A child process starts without semaphores, as a new program does: what it would
    // inherit shares its parent's holds on the files. The old table is left as it is, its
    // mutexes held since the fork.
    pthread_atfork(
        [] {
          // Holding both locks across the fork means that no other thread is halfway through a
          // change when the memory is copied. They are taken in the lock order given above.
          semaphore_table->opening.lock();
          semaphore_table->mutex.lock();
        },
        [] {
          semaphore_table->mutex.unlock();
          semaphore_table->opening.unlock();
        },
        [] { semaphore_table = new Table; });
    return true;
  }();
  static_cast<void>(once);
  return *semaphore_table;
}

// Returns a share in the semaphore, not a bare pointer: another thread may close the handle during
// the caller's work, and the block must stay mapped until that work ends. A handle of the other
// kind counts as unknown.
std::shared_ptr<Semaphore> Find(uint32_t handle, Kind kind) {
  Table& table = Semaphores();
  const std::lock_guard lock(table.mutex);
  const auto found = table.by_handle.find(handle);
  if (found == table.by_handle.end() || found->second->kind != kind) return nullptr;
  return found->second;
}

uint32_t AddPrivate(std::shared_ptr<Semaphore> semaphore) {
  Table& table = Semaphores();
  const std::lock_guard lock(table.mutex);
  // Private handles run from 1 to 0x7FFFFFFF and then start again at 1: 0x7FFFFFFF % 0x7FFFFFFF +
  // 1 is 1. After a wrap, numbers still in use are skipped, and 0 is never given out.
  uint32_t handle = table.next_private;
  while (table.by_handle.contains(handle)) handle = handle % (kSharedBit - 1) + 1;
  table.next_private = handle % (kSharedBit - 1) + 1;
  table.by_handle.emplace(handle, std::move(semaphore));
  return handle;
}

Result<std::string> SemaphoreDirectory() { return RunDirectory("sem32"); }

// The file name is the handle itself, 0x80001234 giving "h80001234", so a shared handle means the
// same semaphore in every process.
std::string DataFile(uint32_t handle) { return Format("h%08X", handle); }

// The prefix "\SEM32\" is 7 characters long, so at least one more must follow. The limit of 255
// leaves room for the NUL in Block's name. Upper-casing here makes later comparisons exact.
Result<std::string> CheckName(std::string_view name) {
  if (!StartsWithIgnoreCase(name, "\\SEM32\\") || name.size() <= 7 || name.size() > 255) {
    return ERROR_INVALID_NAME;
  }
  return ToUpper(name);
}

Status MapBlock(Semaphore& semaphore) {
  void* mapping =
      ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, semaphore.file.get(), 0);
  if (mapping == MAP_FAILED) return host::StatusFromErrno();
  semaphore.block = static_cast<Block*>(mapping);
  return NO_ERROR;
}

// Removes a leftover name link and the file it leads to, or says that the name is taken.
Status ClaimName(const std::string& directory, const std::string& link) {
  char target[64];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  if (length < 0) return errno == ENOENT ? NO_ERROR : host::StatusFromErrno();
  target[length] = '\0';
  const std::string data = Concat(directory, "/", target);
  const host::Fd fd(::open(data.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  // When the link leads to a file that cannot be opened, the name is treated as free and the link
  // goes too.
  if (fd && !Abandoned(fd.get())) return ERROR_DUPLICATE_NAME;
  ::unlink(data.c_str());
  ::unlink(link.c_str());
  return NO_ERROR;
}

Result<uint32_t> CreateShared(Kind kind, std::string_view name) {
  std::string upper;
  if (!name.empty()) {
    Result<std::string> checked = CheckName(name);
    if (!checked.ok()) return checked.status();
    upper = std::move(*checked);
  }
  Result<std::string> directory = SemaphoreDirectory();
  if (!directory.ok()) return directory.status();

  Table& table = Semaphores();
  // Held to the end, so that two threads of this process cannot both set up the same shared
  // semaphore. The table's own mutex is taken only at the end, leaving other semaphores usable
  // during the file work.
  const std::lock_guard opening(table.opening);
  Result<DirectoryLock> lock = DirectoryLock::Take(*directory);
  if (!lock.ok()) return lock.status();

  auto semaphore = std::make_shared<Semaphore>();
  semaphore->kind = kind;
  semaphore->shared = true;
  semaphore->name = upper;
  if (!upper.empty()) {
    Result<std::string> escaped = EscapedName(upper);
    if (!escaped.ok()) return ERROR_INVALID_NAME;
    semaphore->name_path = Concat(*directory, "/n", *escaped);
    if (Status status = ClaimName(*directory, semaphore->name_path)) return status;
  }

  uint32_t handle = 0;
  // Picks random numbers until one has no file yet. O_EXCL makes the kernel decide that, so a
  // number in use gives EEXIST and another try, up to 64 in all.
  for (int attempt = 0; !semaphore->file; ++attempt) {
    if (attempt == 64) return ERROR_TOO_MANY_OPEN_FILES;
    uint32_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != sizeof random) return host::StatusFromErrno();
    handle = kSharedBit | (random & ~kSharedBit);
    // With the low 31 bits all 0 the handle would be the bare mark, which is not given out.
    if (handle == kSharedBit) continue;
    semaphore->data_path = Concat(*directory, "/", DataFile(handle));
    semaphore->file = host::Fd(::open(semaphore->data_path.c_str(),
                                      O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!semaphore->file && errno != EEXIST) return host::StatusFromErrno();
  }
  // From here on, a failed return removes the new file again, until the name link is in place.
  ScopeExit discard([&] { ::unlink(semaphore->data_path.c_str()); });
  // The file grows from empty, so its bytes read as zeros. That also supplies the NUL after the
  // name copied in below, even one of the full 255 characters.
  if (::ftruncate(semaphore->file.get(), kFileSize) != 0) return host::StatusFromErrno();
  if (Status status = MapBlock(*semaphore)) return status;
  InitBlock(semaphore->block, kind);
  CopyBytes(AsBytes(upper), {reinterpret_cast<uint8_t*>(semaphore->block->name), 255});
  if (Status status = HoldShared(semaphore->file.get())) return status;
  // The link comes last, when the block is complete and held, so the name never leads to a
  // half-made semaphore. Its target is the bare file name, which readers join to the directory
  // themselves.
  if (!semaphore->name_path.empty() &&
      ::symlink(DataFile(handle).c_str(), semaphore->name_path.c_str()) != 0) {
    return host::StatusFromErrno();
  }
  discard.Dismiss();

  const std::lock_guard hold(table.mutex);
  table.by_handle.emplace(handle, std::move(semaphore));
  return handle;
}

// Opens by name when one is given, otherwise by handle. A semaphore already open in this process
// only gains an open and keeps its handle; the files are consulted only for one that the table
// lacks.
Result<uint32_t> OpenShared(Kind kind, std::string_view name, uint32_t handle) {
  std::string upper;
  if (!name.empty()) {
    Result<std::string> checked = CheckName(name);
    if (!checked.ok()) return checked.status();
    upper = std::move(*checked);
  } else if ((handle & kSharedBit) == 0) {
    // A private semaphore of this process opens again; another process's cannot.
    Table& table = Semaphores();
    const std::lock_guard lock(table.mutex);
    const auto found = table.by_handle.find(handle);
    if (found == table.by_handle.end() || found->second->kind != kind) {
      return ERROR_INVALID_HANDLE;
    }
    if (found->second->opens == kMaxOpens) return ERROR_TOO_MANY_OPENS;
    ++found->second->opens;
    return handle;
  }
  // What the caller hears when there is no such semaphore, or one of the other kind: the error
  // depends on whether it asked by handle or by name.
  const Status missing = upper.empty() ? ERROR_INVALID_HANDLE : ERROR_SEM_NOT_FOUND;

  Table& table = Semaphores();
  const std::lock_guard opening(table.opening);
  {
    const std::lock_guard lock(table.mutex);
    // A second Semaphore for the same file would split the open and waiter counts that Close
    // relies on, so an existing one is always reused.
    for (auto& [open_handle, semaphore] : table.by_handle) {
      if (!semaphore->shared ||
          (upper.empty() ? open_handle != handle : semaphore->name != upper)) {
        continue;
      }
      if (semaphore->kind != kind) return missing;
      if (semaphore->opens == kMaxOpens) return ERROR_TOO_MANY_OPENS;
      ++semaphore->opens;
      return open_handle;
    }
  }

  Result<std::string> directory = SemaphoreDirectory();
  if (!directory.ok()) return directory.status();
  Result<DirectoryLock> lock = DirectoryLock::Take(*directory);
  if (!lock.ok()) return lock.status();

  auto semaphore = std::make_shared<Semaphore>();
  semaphore->kind = kind;
  semaphore->shared = true;
  semaphore->name = upper;
  if (!upper.empty()) {
    Result<std::string> escaped = EscapedName(upper);
    if (!escaped.ok()) return ERROR_SEM_NOT_FOUND;
    semaphore->name_path = Concat(*directory, "/n", *escaped);
    char target[64];
    const ssize_t length = ::readlink(semaphore->name_path.c_str(), target, sizeof target - 1);
    if (length < 0) return errno == ENOENT ? ERROR_SEM_NOT_FOUND : host::StatusFromErrno();
    target[length] = '\0';
    // A good target is 'h' and eight hexadecimal digits, 9 characters in all, with the shared bit
    // set. Anything else was not made by CreateShared and counts as no semaphore.
    const std::optional<uint32_t> number =
        length == 9 && target[0] == 'h' ? ParseUnsigned(target + 1, 16) : std::nullopt;
    if (!number || (*number & kSharedBit) == 0) return ERROR_SEM_NOT_FOUND;
    handle = *number;
  }
  semaphore->data_path = Concat(*directory, "/", DataFile(handle));
  semaphore->file = host::Fd(::open(semaphore->data_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!semaphore->file) return errno == ENOENT ? missing : host::StatusFromErrno();
  // What is left of a semaphore that nobody holds is removed, not revived with its old state.
  // Opened by handle, the name is not known here; a link left behind is cleared by ClaimName when
  // the name is next created.
  if (Abandoned(semaphore->file.get())) {
    ::unlink(semaphore->data_path.c_str());
    if (!semaphore->name_path.empty()) ::unlink(semaphore->name_path.c_str());
    return missing;
  }
  struct stat info {};
  // The size is checked before mapping, because touching a mapped page that lies beyond the end of
  // its file raises SIGBUS.
  if (::fstat(semaphore->file.get(), &info) != 0 || info.st_size != kFileSize) return missing;
  if (Status status = HoldShared(semaphore->file.get())) return status;
  if (Status status = MapBlock(*semaphore)) return status;
  if (semaphore->block->magic != kMagic || semaphore->block->kind != kind) return missing;
  // An open by handle learns the name here; later opens by name find it in the table, and Close
  // can remove the link.
  semaphore->name.assign(semaphore->block->name, ::strnlen(semaphore->block->name, 255));

  const std::lock_guard hold(table.mutex);
  table.by_handle.emplace(handle, std::move(semaphore));
  return handle;
}

// Only the last open of this process does real work; earlier ones just lower the count. The handle
// leaves the table first, and then the files go if no other process holds them.
Status Close(uint32_t handle, Kind kind) {
  Table& table = Semaphores();
  const std::lock_guard opening(table.opening);
  std::shared_ptr<Semaphore> semaphore;
  {
    const std::lock_guard lock(table.mutex);
    const auto found = table.by_handle.find(handle);
    if (found == table.by_handle.end() || found->second->kind != kind) {
      return ERROR_INVALID_HANDLE;
    }
    semaphore = found->second;
    if (semaphore->opens > 1) {
      --semaphore->opens;
      return NO_ERROR;
    }
    // The last close fails while a thread of this process sleeps on the semaphore or holds the
    // mutex. An owner in another process does not prevent it, since that process has its own open.
    if (semaphore->waiters.load() != 0) return ERROR_SEM_BUSY;
    if (kind == Kind::kMutex && semaphore->block->owner.load() != 0 &&
        semaphore->block->owner_pid.load() == ThisProcess()) {
      return ERROR_SEM_BUSY;
    }
    table.by_handle.erase(found);
  }
  if (!semaphore->shared) return NO_ERROR;

  Result<std::string> directory = SemaphoreDirectory();
  if (!directory.ok()) return NO_ERROR;  // the handle is closed; the file stays for the next
  Result<DirectoryLock> lock = DirectoryLock::Take(*directory);
  if (lock.ok() && HeldByNobodyElse(semaphore->file.get())) {
    ::unlink(semaphore->data_path.c_str());
    if (!semaphore->name.empty()) {
      // Built from the name and not taken from `name_path`, which is empty when the semaphore was
      // opened by handle.
      Result<std::string> escaped = EscapedName(semaphore->name);
      if (escaped.ok()) ::unlink(Concat(*directory, "/n", *escaped).c_str());
    }
  }
  return NO_ERROR;
}

long Futex(std::atomic<uint32_t>* word, int operation, bool shared, uint32_t value,
           const timespec* deadline) {
  // A private futex is matched by its address in this process, a shared one by the page of its
  // file. A wait and its wake must therefore pass the same `shared`, or they never meet.
  if (!shared) operation |= FUTEX_PRIVATE_FLAG;
  return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), operation, value, deadline,
                   nullptr, FUTEX_BITSET_MATCH_ANY);
}

// Gives an absolute time, so a wait that is interrupted and begun again does not grow longer. For
// 1500 ms at .7 s past a second, the nanoseconds add up to 1200000000, so the result is 2 seconds
// later at .2 s.
timespec DeadlineAfter(clockid_t clock, uint32_t milliseconds) {
  timespec now{};
  ::clock_gettime(clock, &now);
  const int64_t nanoseconds = now.tv_nsec + int64_t{milliseconds % 1000} * 1000000;
  now.tv_sec += milliseconds / 1000 + nanoseconds / 1000000000;
  now.tv_nsec = nanoseconds % 1000000000;
  return now;
}

// Counts the thread as waiting for as long as this object lives, on every way out of the wait.
struct Waiting {
  explicit Waiting(Semaphore& s) : semaphore(s) { semaphore.waiters.fetch_add(1); }
  ~Waiting() { semaphore.waiters.fetch_sub(1); }
  Semaphore& semaphore;
};

}  // namespace

Status DosCreateEventSem(std::string_view name, HEV* event, uint32_t attributes, bool posted) {
  Result<uint32_t> handle = ERROR_INVALID_PARAMETER;
  if ((attributes & ~DC_SEM_SHARED) != 0) return ERROR_INVALID_PARAMETER;
  // A named semaphore is shared whether or not the attribute says so.
  if (!name.empty() || (attributes & DC_SEM_SHARED) != 0) {
    handle = CreateShared(Kind::kEvent, name);
  } else {
    auto semaphore = std::make_shared<Semaphore>();
    semaphore->block = new Block;
    InitBlock(semaphore->block, Kind::kEvent);
    handle = AddPrivate(std::move(semaphore));
  }
  if (!handle.ok()) return handle.status();
  if (posted) Ignore(DosPostEventSem(*handle));
  *event = *handle;
  return NO_ERROR;
}

Status DosOpenEventSem(std::string_view name, HEV* event) {
  // Without a name, `*event` is also an input: the handle to open again.
  Result<uint32_t> handle = OpenShared(Kind::kEvent, name, *event);
  if (!handle.ok()) return handle.status();
  *event = *handle;
  return NO_ERROR;
}

Status DosCloseEventSem(HEV event) { return Close(event, Kind::kEvent); }

Status DosPostEventSem(HEV event) {
  const std::shared_ptr<Semaphore> semaphore = Find(event, Kind::kEvent);
  if (!semaphore) return ERROR_INVALID_HANDLE;
  std::atomic<uint32_t>& word = semaphore->block->event;
  uint32_t value = word.load();
  uint32_t next = 0;
  do {
    if (Posts(value) == kMaxPosts) return ERROR_TOO_MANY_POSTS;
    // The first post after a reset raises the generation and sets the count to 1; later ones only
    // count. From 0x00010000 the word goes to 0x00020001 and then to 0x00020002.
    next = Posts(value) == 0 ? ((Generation(value) + 1) << 16) | 1 : value + 1;
  } while (!word.compare_exchange_weak(value, next));
  // Such a post has still been counted. It needs no wake, because threads sleep only while the
  // count is 0 and the first post woke them.
  if (Posts(value) != 0) return ERROR_ALREADY_POSTED;
  Futex(&word, FUTEX_WAKE, semaphore->shared, INT_MAX, nullptr);
  return NO_ERROR;
}

Status DosResetEventSem(HEV event, uint32_t* post_count) {
  const std::shared_ptr<Semaphore> semaphore = Find(event, Kind::kEvent);
  if (!semaphore) return ERROR_INVALID_HANDLE;
  std::atomic<uint32_t>& word = semaphore->block->event;
  uint32_t value = word.load();
  do {
    if (Posts(value) == 0) {
      if (post_count) *post_count = 0;
      return ERROR_ALREADY_RESET;
    }
  } while (!word.compare_exchange_weak(value, value & 0xFFFF0000));
  if (post_count) *post_count = Posts(value);
  return NO_ERROR;
}

Status DosWaitEventSem(HEV event, uint32_t timeout_ms) {
  const std::shared_ptr<Semaphore> semaphore = Find(event, Kind::kEvent);
  if (!semaphore) return ERROR_INVALID_HANDLE;
  std::atomic<uint32_t>& word = semaphore->block->event;
  const uint32_t seen = word.load();
  if (Posts(seen) != 0) return NO_ERROR;
  if (timeout_ms == SEM_IMMEDIATE_RETURN) return ERROR_TIMEOUT;

  const Waiting waiting(*semaphore);
  const timespec deadline = DeadlineAfter(CLOCK_MONOTONIC, timeout_ms);
  // The kernel sleeps only if the word still equals `seen`, so a post between the load and the
  // call is not missed. Within one generation the word cannot change while its count is 0, so a
  // wake without a post simply sleeps again.
  for (;;) {
    const long result = Futex(&word, FUTEX_WAIT_BITSET, semaphore->shared, seen,
                              timeout_ms == SEM_INDEFINITE_WAIT ? nullptr : &deadline);
    const int error = result == 0 ? 0 : errno;
    // Looked at before the time-out, so a post that arrives just as the time runs out counts as a
    // success.
    if (Generation(word.load()) != Generation(seen)) return NO_ERROR;
    if (error == ETIMEDOUT) return ERROR_TIMEOUT;
  }
}

Status DosQueryEventSem(HEV event, uint32_t* post_count) {
  const std::shared_ptr<Semaphore> semaphore = Find(event, Kind::kEvent);
  if (!semaphore) return ERROR_INVALID_HANDLE;
  *post_count = Posts(semaphore->block->event.load());
  return NO_ERROR;
}

Status DosCreateMutexSem(std::string_view name, HMTX* mutex, uint32_t attributes, bool owned) {
  Result<uint32_t> handle = ERROR_INVALID_PARAMETER;
  if ((attributes & ~DC_SEM_SHARED) != 0) return ERROR_INVALID_PARAMETER;
  if (!name.empty() || (attributes & DC_SEM_SHARED) != 0) {
    handle = CreateShared(Kind::kMutex, name);
  } else {
    auto semaphore = std::make_shared<Semaphore>();
    semaphore->kind = Kind::kMutex;
    semaphore->block = new Block;
    InitBlock(semaphore->block, Kind::kMutex);
    handle = AddPrivate(std::move(semaphore));
  }
  if (!handle.ok()) return handle.status();
  if (owned) Ignore(DosRequestMutexSem(*handle, SEM_IMMEDIATE_RETURN));
  *mutex = *handle;
  return NO_ERROR;
}

Status DosOpenMutexSem(std::string_view name, HMTX* mutex) {
  Result<uint32_t> handle = OpenShared(Kind::kMutex, name, *mutex);
  if (!handle.ok()) return handle.status();
  *mutex = *handle;
  return NO_ERROR;
}

Status DosCloseMutexSem(HMTX mutex) { return Close(mutex, Kind::kMutex); }

Status DosRequestMutexSem(HMTX mutex, uint32_t timeout_ms) {
  const std::shared_ptr<Semaphore> semaphore = Find(mutex, Kind::kMutex);
  if (!semaphore) return ERROR_INVALID_HANDLE;
  Block& block = *semaphore->block;
  const uint32_t tid = ThisThread();
  uint32_t word = block.owner.load();
  // Only this thread ever writes its own id into the word, so a match cannot be outdated. A nested
  // request just counts, and needs as many releases.
  if ((word & ~kWaiters) == tid) {
    if (block.requests.load() == kMaxRequests) return ERROR_TOO_MANY_SEM_REQUESTS;
    block.requests.fetch_add(1);
    return NO_ERROR;
  }

  Status status = NO_ERROR;
  // A free mutex is taken with one exchange and no system call. If that fails, `word` now holds
  // the actual owner for the check below. A request that must not wait goes on only if that owner
  // has ended, to take the mutex over.
  if (word != 0 || !block.owner.compare_exchange_strong(word, tid)) {
    if (timeout_ms == SEM_IMMEDIATE_RETURN && !ThreadEnded(word & ~kWaiters)) {
      return ERROR_TIMEOUT;
    }
    const Waiting waiting(*semaphore);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      word = block.owner.load();
      if (word == 0) {
        // Taken with the waiters mark, since others may still sleep on it.
        if (block.owner.compare_exchange_strong(word, tid | kWaiters)) break;
        continue;
      }
      // The exchange succeeds only if the word is still the one that was examined, so of several
      // waiters that notice the death just one takes over.
      if (ThreadEnded(word & ~kWaiters)) {
        if (block.owner.compare_exchange_strong(word, tid | kWaiters)) {
          status = ERROR_SEM_OWNER_DIED;
          break;
        }
        continue;
      }
      // The mark must be in place before sleeping, since a release without it wakes nobody. If the
      // owner changed meanwhile, the exchange fails and the loop starts afresh.
      if ((word & kWaiters) == 0 && !block.owner.compare_exchange_strong(word, word | kWaiters)) {
        continue;
      }
      uint32_t slice = kOwnerCheckMs;
      if (timeout_ms != SEM_INDEFINITE_WAIT) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        if (waited >= timeout_ms) return ERROR_TIMEOUT;
        // The last sleep is cut to the time that remains: a wait of 120 ms sleeps for about 50, 50
        // and 20.
        slice = std::min<uint32_t>(slice, timeout_ms - static_cast<uint32_t>(waited));
      }
      const timespec deadline = DeadlineAfter(CLOCK_MONOTONIC, slice);
      // A release just before this call makes the word differ from the expected value, and the
      // call returns at once. Its result is not needed, since the loop reads the word again.
      Futex(&block.owner, FUTEX_WAIT_BITSET, semaphore->shared, word | kWaiters, &deadline);
    }
  }
  // Reached only as the new owner. ERROR_SEM_OWNER_DIED also leaves the caller holding the mutex,
  // with a count of 1 whatever the dead owner had, so it too must release it.
  block.owner_pid.store(ThisProcess());
  block.requests.store(1);
  return status;
}

Status DosReleaseMutexSem(HMTX mutex) {
  const std::shared_ptr<Semaphore> semaphore = Find(mutex, Kind::kMutex);
  if (!semaphore) return ERROR_INVALID_HANDLE;
  Block& block = *semaphore->block;
  if ((block.owner.load() & ~kWaiters) != ThisThread()) return ERROR_NOT_OWNER;
  // fetch_sub gives the count before the subtraction, so a value of 1 means that this was the last
  // release and the mutex becomes free.
  if (block.requests.fetch_sub(1) > 1) return NO_ERROR;
  // Cleared while the mutex is still owned; after the exchange below it could wipe out the next
  // owner's id.
  block.owner_pid.store(0);
  if ((block.owner.exchange(0) & kWaiters) != 0) {
    // Wakes one waiter. The exchange has removed the mark, and the woken thread sets it again when
    // it takes the mutex, so that its own release wakes the next.
    Futex(&block.owner, FUTEX_WAKE, semaphore->shared, 1, nullptr);
  }
  return NO_ERROR;
}

// Each output may be null. The values are read one after another, so they are a snapshot only if
// the mutex does not change hands meanwhile. A dead owner's values are still filled in along with
// the error.
Status DosQueryMutexSem(HMTX mutex, uint32_t* pid, uint32_t* tid, uint32_t* count) {
  const std::shared_ptr<Semaphore> semaphore = Find(mutex, Kind::kMutex);
  if (!semaphore) return ERROR_INVALID_HANDLE;
  const Block& block = *semaphore->block;
  const uint32_t owner = block.owner.load() & ~kWaiters;
  if (pid) *pid = owner == 0 ? 0 : block.owner_pid.load();
  if (tid) *tid = owner;
  if (count) *count = owner == 0 ? 0 : block.requests.load();
  return owner != 0 && ThreadEnded(owner) ? ERROR_SEM_OWNER_DIED : NO_ERROR;
}

}  // namespace qm::os2
