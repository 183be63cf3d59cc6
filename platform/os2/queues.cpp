/*
 * Passes elements from many processes to the one that reads a queue. The reader's Queue owns a
 * state file and a listening socket in a run directory; a Writer in another process maps the
 * state, connects, and sends one packet per element. Nothing runs in the background: the reader's
 * calls use Drain to accept connections and sort the packets into elements_, and Take polls when
 * it finds nothing. The Dos functions look handles up in a table whose entries hold either a Queue
 * or a Writer. Queue::Create and Writer::Open take the same directory lock, so neither sees the
 * other's work half done.
 */
#include "platform/os2/queues.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/os2/named_objects.h"

namespace qm::os2 {
namespace {

constexpr uint32_t kMaxPriority = 15;

// <name>.q: the queue's shared state, mapped by the reader and by every writer. The reader
// holds a shared lock on it while the queue lives. Writers count what they send, the reader
// what it takes, so that a writer can tell how many elements wait.
constexpr uint32_t kStateMagic = 0x51554D51;  // "QMUQ"
// `count` is signed because it can dip below zero for a moment: a writer sends before it counts,
// so the reader may take the element first (0 to -1) and the writer's increment then brings it
// back to 0.
struct SharedState {
  uint32_t magic;
  uint32_t owner_pid;
  std::atomic<int32_t> count;
};
// Create grows the file to this size before mapping it, since touching a mapped page beyond the
// end of a file raises SIGBUS.
constexpr size_t kStateSize = 4096;
static_assert(sizeof(SharedState) <= kStateSize);

// One element as a writer sends it on its connection to <name>.s; the data follows.
struct ElementHeader {
  // No length is needed: a packet socket keeps message boundaries, so the data is whatever follows
  // these 16 bytes.
  Le32 request;
  Le32 priority;
  Le64 stamp;  // the machine's monotonic clock, which orders the writes of all processes
};
static_assert(sizeof(ElementHeader) == 16);

// Nanoseconds: 2 s and 5 ns give 2000000005. The seconds are widened to 64 bits before the
// multiplication, which would overflow 32 bits from 5 s on.
uint64_t Stamp() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

struct Element {
  // The reader's own number for the element, given by Insert. It is never 0 there, because Take
  // reads 0 as "no particular element".
  uint32_t code = 0;
  RequestData request;
  uint8_t priority = 0;
  uint64_t stamp = 0;
  ByteVector data;
};

struct Names {
  std::string directory;
  std::string escaped;
};

// The prefix alone is 8 characters, so a name has 9 to 255: "\QUEUES\A" is the shortest form. What
// is returned are the directory and the stem to which ".q" and ".s" are added.
Result<Names> NamesOf(std::string_view name) {
  if (!StartsWithIgnoreCase(name, "\\QUEUES\\") || name.size() <= 8 || name.size() > 255) {
    return ERROR_QUE_INVALID_NAME;
  }
  Result<std::string> escaped = EscapedName(name);
  if (!escaped.ok()) return ERROR_QUE_INVALID_NAME;
  Result<std::string> directory = RunDirectory("queues");
  if (!directory.ok()) return directory.status();
  return Names{std::move(*directory), std::move(*escaped)};
}

// A socket path through the folder's descriptor stays short whatever the machine directory is.
Result<sockaddr_un> SocketAddress(int folder, const std::string& escaped) {
  // The address means something only in this process and while `folder` is open, so it has to be
  // used before the caller closes that.
  const std::string path = Format("/proc/self/fd/%d/%s.s", folder, escaped.c_str());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte stays free for the NUL, which the zeroed structure supplies. With Linux's 108 bytes
  // and a one-digit descriptor, the fixed parts take 16 + 2, which leaves 89 for the escaped name;
  // a longer one is refused here although NamesOf let it pass.
  if (path.size() >= sizeof address.sun_path) return ERROR_QUE_INVALID_NAME;
  path.copy(address.sun_path, path.size());
  return address;
}

// The mapping outlives the descriptor, so a writer can close the file after this. Whoever stores
// the pointer has to unmap it.
Result<SharedState*> MapState(int fd) {
  void* mapping = ::mmap(nullptr, kStateSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) return host::StatusFromErrno();
  return static_cast<SharedState*>(mapping);
}

using FdRef = std::shared_ptr<host::Fd>;

// A queue in the process that reads it.
class Queue {
 public:
  // Unmapped here and not in Close, because a call that is still running on another thread may
  // hold the queue. The pointer is null if Create failed before the mapping.
  ~Queue() {
    if (state_) ::munmap(state_, kStateSize);
  }

  static Result<std::shared_ptr<Queue>> Create(std::string_view name, uint32_t flags);
  const std::string& name() const { return name_; }
  Status Write(uint32_t request, Bytes data, uint32_t priority);
  Status Take(RequestData* request, ByteVector* data, uint32_t* element, uint32_t wait,
              uint8_t* priority, bool peek);
  Status Purge();
  uint32_t Count();
  void Close();

 private:
  bool Before(const Element& a, const Element& b) const;
  void Insert(Element element);
  // Takes new writers and what they have sent. Under mutex_.
  void Drain();

  // Create sets the names and the order before the queue is shared, and they don't change
  // afterwards; so FindOwned may read name_ without mutex_.
  std::string name_;
  uint32_t order_ = QUE_FIFO;
  std::string directory_;
  std::string escaped_;
  host::Fd state_fd_;
  SharedState* state_ = nullptr;

  std::mutex mutex_;  // guards what follows; never held while waiting
  bool closed_ = false;
  // Shared pointers, because Take polls these descriptors without mutex_. Its copies keep them
  // open, so a number can't be reused for something else while poll watches it.
  FdRef listener_;
  FdRef wake_;  // an eventfd: local writes and the close wake waiting readers
  std::vector<FdRef> writers_;
  // Runs parallel to writers_: entry i is the process at the other end of connection i. Both must
  // be changed together.
  std::vector<uint32_t> writer_pids_;
  std::vector<Element> elements_;  // in reading order
  uint32_t next_code_ = 1;
};

// The queue's hold on its state file is the final step that can fail. If an earlier one does, the
// file counts as abandoned and a later Create or Writer::Open can deal with it.
Result<std::shared_ptr<Queue>> Queue::Create(std::string_view name, uint32_t flags) {
  Result<Names> names = NamesOf(name);
  if (!names.ok()) return names.status();
  auto queue = std::make_shared<Queue>();
  queue->name_ = ToUpper(name);
  queue->order_ = flags & QUE_ORDER_MASK;
  queue->directory_ = names->directory;
  queue->escaped_ = names->escaped;

  Result<DirectoryLock> lock = DirectoryLock::Take(names->directory);
  if (!lock.ok()) return lock.status();
  const host::Fd folder(::open(names->directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return host::StatusFromErrno();
  const std::string state_name = names->escaped + ".q";
  queue->state_fd_ = host::Fd(
      ::openat(folder.get(), state_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!queue->state_fd_) return host::StatusFromErrno();
  // Held: another process reads a queue of this name. Not held: it is free, or left by a
  // process that ended.
  if (!Abandoned(queue->state_fd_.get())) return ERROR_QUE_DUPLICATE;
  // Cutting the file to nothing and growing it again fills it with zeros, so no value of a former
  // owner survives.
  if (::ftruncate(queue->state_fd_.get(), 0) != 0 ||
      ::ftruncate(queue->state_fd_.get(), kStateSize) != 0) {
    return host::StatusFromErrno();
  }
  Result<SharedState*> state = MapState(queue->state_fd_.get());
  if (!state.ok()) return state.status();
  queue->state_ = *state;
  new (&queue->state_->count) std::atomic<int32_t>(0);
  queue->state_->owner_pid = static_cast<uint32_t>(::getpid());
  queue->state_->magic = kStateMagic;

  Result<sockaddr_un> address = SocketAddress(folder.get(), names->escaped);
  if (!address.ok()) return address.status();
  // SOCK_SEQPACKET keeps an element in one piece, and the non-blocking listener lets Drain stop
  // when no connection waits.
  host::Fd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener) return host::StatusFromErrno();
  ::unlink(address->sun_path);
  // bind fails if the path already exists, so a socket file left by an ended reader had to go
  // first.
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0) {
    return host::StatusFromErrno();
  }
  host::Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake) return host::StatusFromErrno();
  if (Status status = HoldShared(queue->state_fd_.get())) return status;
  queue->listener_ = std::make_shared<host::Fd>(std::move(listener));
  queue->wake_ = std::make_shared<host::Fd>(std::move(wake));
  return queue;
}

// True when `a` is to be read before `b`. By priority, an element of priority 7 written at 200
// comes before one of 3 written at 100; at equal priority the older goes first. Equal elements
// must give false both ways, as upper_bound requires.
bool Queue::Before(const Element& a, const Element& b) const {
  switch (order_) {
    case QUE_LIFO:
      return a.stamp > b.stamp;
    case QUE_PRIORITY:
      return a.priority != b.priority ? a.priority > b.priority : a.stamp < b.stamp;
    default:
      return a.stamp < b.stamp;
  }
}

// Drain empties one connection after another, so elements arrive out of order: 100 and 300 from
// one writer, then 200 from the next, end up as 100, 200, 300. Equal ones keep their order of
// arrival. Codes wrap from 0xFFFFFFFF to 1, past 0.
void Queue::Insert(Element element) {
  element.code = next_code_;
  next_code_ = next_code_ == 0xFFFFFFFF ? 1 : next_code_ + 1;
  const auto place =
      std::upper_bound(elements_.begin(), elements_.end(), element,
                       [this](const Element& a, const Element& b) { return Before(a, b); });
  elements_.insert(place, std::move(element));
}

void Queue::Drain() {
  for (;;) {
    host::Fd accepted(::accept4(listener_->get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!accepted) break;
    // The kernel supplies the peer's process ID, so the one reported to the reader doesn't depend
    // on anything in the packet.
    ucred peer{};
    socklen_t size = sizeof peer;
    ::getsockopt(accepted.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size);
    writers_.push_back(std::make_shared<host::Fd>(std::move(accepted)));
    writer_pids_.push_back(static_cast<uint32_t>(peer.pid));
  }
  // Reading sets the eventfd back to 0, or the next poll would return at once. No local write is
  // lost by this: its element went into elements_ under the same mutex.
  uint64_t ignored = 0;
  static_cast<void>(::read(wake_->get(), &ignored, sizeof ignored));
  for (size_t i = 0; i < writers_.size();) {
    const int fd = writers_[i]->get();
    bool gone = false;
    for (;;) {
      // A peek with no buffer and MSG_TRUNC returns the packet's full length and leaves it in
      // place: 5 bytes of data give 21. The real read below then gets a buffer of exactly that
      // size.
      const ssize_t size = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
      if (size < 0 && errno == EINTR) continue;
      if (size < 0 && errno == EAGAIN) break;
      // Zero is the end of the connection, since an element has at least its 16-byte header.
      // Packets sent before the writer closed are delivered ahead of it.
      if (size <= 0) {
        gone = true;
        break;
      }
      ByteVector packet(static_cast<size_t>(size));
      if (::recv(fd, packet.data(), packet.size(), MSG_DONTWAIT) != size) {
        gone = true;
        break;
      }
      ByteReader reader(packet);
      const auto header = reader.Read<ElementHeader>();
      const Bytes data = reader.TakeRest();
      // A writer that sends nonsense is not one of ours: it is cut off.
      if (!reader.ok() || header.priority > kMaxPriority) {
        gone = true;
        break;
      }
      Element element;
      element.request = {writer_pids_[i], header.request};
      element.priority = static_cast<uint8_t>(header.priority.value());
      element.stamp = header.stamp;
      element.data.assign(data.begin(), data.end());
      // The shared count is left alone here, because the sending process raises it itself.
      Insert(std::move(element));
    }
    if (gone) {
      // The next connection moves into position i, so the index stays where it is.
      writers_.erase(writers_.begin() + static_cast<ptrdiff_t>(i));
      writer_pids_.erase(writer_pids_.begin() + static_cast<ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

// Stores the element directly, without the socket. DosWriteQueue has checked the priority, so the
// cast loses nothing.
Status Queue::Write(uint32_t request, Bytes data, uint32_t priority) {
  const std::lock_guard lock(mutex_);
  if (closed_) return ERROR_QUE_INVALID_HANDLE;
  Drain();
  Element element;
  element.request = {static_cast<uint32_t>(::getpid()), request};
  element.priority = static_cast<uint8_t>(priority);
  element.stamp = Stamp();
  element.data.assign(data.begin(), data.end());
  Insert(std::move(element));
  state_->count.fetch_add(1);
  // A reader waiting in poll doesn't see elements_ change; the eventfd makes it look again.
  const uint64_t one = 1;
  static_cast<void>(::write(wake_->get(), &one, sizeof one));
  return NO_ERROR;
}

// With code 0 both forms give the first element. Otherwise a read takes the element of that code,
// and a peek shows the one after it: with 4 and 9 queued, peeking with 4 shows 9, and peeking with
// 9 waits or reports an empty queue. The outputs are set only on success.
Status Queue::Take(RequestData* request, ByteVector* data, uint32_t* element, uint32_t wait,
                   uint8_t* priority, bool peek) {
  const uint32_t wanted = *element;
  for (;;) {
    std::vector<pollfd> waiting;
    std::vector<FdRef> held;
    {
      const std::lock_guard lock(mutex_);
      if (closed_) return ERROR_QUE_INVALID_HANDLE;
      Drain();
      auto found = elements_.begin();
      if (wanted != 0) {
        found = std::find_if(elements_.begin(), elements_.end(),
                             [&](const Element& e) { return e.code == wanted; });
        // Tested again after each wait, so the call also ends here if another thread takes the
        // named element in the meantime.
        if (found == elements_.end()) return ERROR_QUE_ELEMENT_NOT_EXIST;
        if (peek) ++found;
      }
      if (found != elements_.end()) {
        *request = found->request;
        if (priority) *priority = found->priority;
        *element = found->code;
        if (peek) {
          *data = found->data;
        } else {
          *data = std::move(found->data);
          elements_.erase(found);
          state_->count.fetch_sub(1);
        }
        return NO_ERROR;
      }
      // Any other value of `wait` waits without a time limit.
      if (wait == DCWW_NOWAIT) return ERROR_QUE_EMPTY;
      held = writers_;
      held.push_back(listener_);
      held.push_back(wake_);
    }
    waiting.reserve(held.size());
    for (const FdRef& fd : held) waiting.push_back({fd->get(), POLLIN, 0});
    // A signal is not an error: the loop goes round and looks at the queue again.
    if (::poll(waiting.data(), waiting.size(), -1) < 0 && errno != EINTR) {
      return host::StatusFromErrno();
    }
  }
}

Status Queue::Purge() {
  const std::lock_guard lock(mutex_);
  if (closed_) return ERROR_QUE_INVALID_HANDLE;
  // Draining first makes the purge cover what writers have already sent but the reader has not yet
  // taken in.
  Drain();
  state_->count.fetch_sub(static_cast<int32_t>(elements_.size()));
  elements_.clear();
  return NO_ERROR;
}

uint32_t Queue::Count() {
  const std::lock_guard lock(mutex_);
  if (!closed_) Drain();
  return static_cast<uint32_t>(elements_.size());
}

// Works in two steps under mutex_, with the directory lock taken in between, so other threads
// aren't held up by that lock: they find closed_ set and return. A second call does nothing.
void Queue::Close() {
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    elements_.clear();
    writers_.clear();
    writer_pids_.clear();
    // This signal stays: Drain, which would reset it, isn't called once closed_ is set. So each
    // waiting reader returns from poll and finds the queue closed.
    const uint64_t one = 1;
    static_cast<void>(::write(wake_->get(), &one, sizeof one));
  }
  Result<DirectoryLock> lock = DirectoryLock::Take(directory_);
  // The reader still holds the state file, so these are its own and no newer queue's.
  const host::Fd folder(::open(directory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder) {
    ::unlinkat(folder.get(), (escaped_ + ".s").c_str(), 0);
    ::unlinkat(folder.get(), (escaped_ + ".q").c_str(), 0);
  }
  // Writers whose connection waited to be taken see it reset.
  const std::lock_guard hold(mutex_);
  ::shutdown(listener_->get(), SHUT_RDWR);
  // An empty holder replaces the listener; the socket itself closes when the last reader that
  // still polls it lets go.
  listener_ = std::make_shared<host::Fd>();
  state_fd_.reset();
}

// A queue as another process writes to it.
class Writer {
 public:
  ~Writer() {
    if (state_) ::munmap(state_, kStateSize);
  }
  static Result<std::shared_ptr<Writer>> Open(std::string_view name);
  uint32_t owner_pid() const { return state_->owner_pid; }
  Status Write(uint32_t request, Bytes data, uint32_t priority);
  // Counts what was sent and not yet taken, whether or not the reader has drained it. A passing
  // negative value is shown as 0.
  uint32_t Count() const { return static_cast<uint32_t>(std::max(state_->count.load(), 0)); }

 private:
  std::mutex mutex_;  // one element on the connection at a time
  host::Fd socket_;
  SharedState* state_ = nullptr;
};

Result<std::shared_ptr<Writer>> Writer::Open(std::string_view name) {
  Result<Names> names = NamesOf(name);
  if (!names.ok()) return names.status();
  Result<DirectoryLock> lock = DirectoryLock::Take(names->directory);
  if (!lock.ok()) return lock.status();
  const host::Fd folder(::open(names->directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return host::StatusFromErrno();
  const std::string state_name = names->escaped + ".q";
  const host::Fd state_fd(
      ::openat(folder.get(), state_name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!state_fd) return ERROR_QUE_NAME_NOT_EXIST;
  // The reader ended without closing the queue. Its files are removed under the directory lock, so
  // no new queue of this name can be in the making.
  if (Abandoned(state_fd.get())) {
    ::unlinkat(folder.get(), state_name.c_str(), 0);
    ::unlinkat(folder.get(), (names->escaped + ".s").c_str(), 0);
    return ERROR_QUE_NAME_NOT_EXIST;
  }
  auto writer = std::make_shared<Writer>();
  Result<SharedState*> state = MapState(state_fd.get());
  if (!state.ok()) return state.status();
  writer->state_ = *state;
  if (writer->state_->magic != kStateMagic) return ERROR_QUE_NAME_NOT_EXIST;

  Result<sockaddr_un> address = SocketAddress(folder.get(), names->escaped);
  if (!address.ok()) return address.status();
  writer->socket_ = host::Fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!writer->socket_) return host::StatusFromErrno();
  if (::connect(writer->socket_.get(), reinterpret_cast<const sockaddr*>(&*address),
                sizeof *address) != 0) {
    // On a non-blocking local socket EAGAIN means that the listener's backlog is full: the queue
    // exists but can't take another connection now.
    return errno == EAGAIN ? ERROR_QUE_NO_MEMORY : ERROR_QUE_NAME_NOT_EXIST;
  }
  return writer;
}

Status Writer::Write(uint32_t request, Bytes data, uint32_t priority) {
  ElementHeader header{};
  header.request = request;
  header.priority = priority;
  // Stamped before the mutex is taken, so two threads may send in the opposite order of their
  // stamps; the reader sorts by stamp.
  header.stamp = Stamp();
  // Header and data go out in one sendmsg and so form one packet. The cast is needed because iovec
  // has no const form; sending doesn't write to the data.
  iovec parts[2] = {{&header, sizeof header}, {const_cast<uint8_t*>(data.data()), data.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  const std::lock_guard lock(mutex_);
  // MSG_NOSIGNAL turns a vanished reader into an error instead of a SIGPIPE, which would by
  // default end the process.
  if (host::Retry([&] { return ::sendmsg(socket_.get(), &message, MSG_DONTWAIT | MSG_NOSIGNAL); }) <
      0) {
    // A full socket or an element too large for it counts as lack of memory. Other errors are
    // taken to mean that the connection is no longer usable.
    return errno == EAGAIN || errno == EMSGSIZE || errno == ENOBUFS ? ERROR_QUE_NO_MEMORY
                                                                    : ERROR_QUE_INVALID_HANDLE;
  }
  // Counted after sending, so a failed write doesn't disturb the count.
  state_->count.fetch_add(1);
  return NO_ERROR;
}

// Exactly one of the two is set: `queue` in the process that reads it, `writer` for a queue of
// another process. The Dos functions choose by testing `queue` and then use `writer` untested.
struct Entry {
  std::shared_ptr<Queue> queue;
  std::shared_ptr<Writer> writer;
};

struct Table {
  std::mutex mutex;  // taken before a queue's own
  std::map<HQUEUE, Entry> entries;
  HQUEUE next = 1;
};
// A pointer, so that the fork handler can give the child a fresh table without touching the old
// one.
Table* queue_table = nullptr;
Table& Queues() {
  static const bool once = [] {
    queue_table = new Table;
    // A child process has no queues: the ones it would inherit are its parent's. The old
    // table is left as it is, its mutex held since the fork.
    pthread_atfork([] { queue_table->mutex.lock(); }, [] { queue_table->mutex.unlock(); },
                   [] { queue_table = new Table; });
    return true;
  }();
  static_cast<void>(once);
  return *queue_table;
}

HQUEUE Add(Entry entry) {
  Table& table = Queues();
  const std::lock_guard lock(table.mutex);
  while (table.next == 0 || table.entries.contains(table.next)) ++table.next;
  // The search above skips 0 and handles still in use, which matters once the counter has wrapped.
  const HQUEUE handle = table.next++;
  table.entries.emplace(handle, std::move(entry));
  return handle;
}

// Returns a copy, whose shared pointers keep the object alive if another thread closes the handle.
// The table's mutex is released on return, so a read that waits doesn't block calls on other
// queues.
std::optional<Entry> Find(HQUEUE handle) {
  Table& table = Queues();
  const std::lock_guard lock(table.mutex);
  const auto found = table.entries.find(handle);
  if (found == table.entries.end()) return std::nullopt;
  return found->second;
}

std::shared_ptr<Queue> FindOwned(std::string_view name) {
  const std::string upper = ToUpper(name);
  Table& table = Queues();
  const std::lock_guard lock(table.mutex);
  for (const auto& [handle, entry] : table.entries) {
    if (entry.queue && entry.queue->name() == upper) return entry.queue;
  }
  return nullptr;
}

}  // namespace

Status DosCreateQueue(HQUEUE* queue, uint32_t flags, std::string_view name) {
  if ((flags & ~(QUE_ORDER_MASK | QUE_CONVERT_ADDRESS)) != 0 ||
      (flags & QUE_ORDER_MASK) > QUE_PRIORITY) {
    return ERROR_INVALID_PARAMETER;
  }
  // This finds a queue that this process reads; one read by another process is found by Create
  // through its state file.
  if (FindOwned(name)) return ERROR_QUE_DUPLICATE;
  Result<std::shared_ptr<Queue>> created = Queue::Create(name, flags);
  if (!created.ok()) return created.status();
  *queue = Add({std::move(*created), nullptr});
  return NO_ERROR;
}

Status DosOpenQueue(uint32_t* owner_pid, HQUEUE* queue, std::string_view name) {
  if (const std::shared_ptr<Queue> own = FindOwned(name)) {
    Table& table = Queues();
    // FindOwned has let go of the mutex, so the queue may have been closed since. In that case no
    // entry matches and the name is tried as another process's queue. A match returns the existing
    // handle, not a second one, so closing it closes the queue itself.
    const std::lock_guard lock(table.mutex);
    for (const auto& [handle, entry] : table.entries) {
      if (entry.queue == own) {
        *queue = handle;
        if (owner_pid) *owner_pid = static_cast<uint32_t>(::getpid());
        return NO_ERROR;
      }
    }
  }
  Result<std::shared_ptr<Writer>> writer = Writer::Open(name);
  if (!writer.ok()) return writer.status();
  if (owner_pid) *owner_pid = (*writer)->owner_pid();
  *queue = Add({nullptr, std::move(*writer)});
  return NO_ERROR;
}

Status DosWriteQueue(HQUEUE queue, uint32_t request, Bytes data, uint32_t priority) {
  if (priority > kMaxPriority) return ERROR_QUE_INVALID_PRIORITY;
  const std::optional<Entry> entry = Find(queue);
  if (!entry) return ERROR_QUE_INVALID_HANDLE;
  return entry->queue ? entry->queue->Write(request, data, priority)
                      : entry->writer->Write(request, data, priority);
}

Status DosReadQueue(HQUEUE queue, RequestData* request, ByteVector* data, uint32_t element,
                    uint32_t wait, uint8_t* priority) {
  const std::optional<Entry> entry = Find(queue);
  if (!entry) return ERROR_QUE_INVALID_HANDLE;
  if (!entry->queue) return ERROR_QUE_PROC_NOT_OWNED;
  // `element` is a by-value parameter, so the code that Take stores in it doesn't reach the
  // caller.
  return entry->queue->Take(request, data, &element, wait, priority, false);
}

Status DosPeekQueue(HQUEUE queue, RequestData* request, ByteVector* data, uint32_t* element,
                    uint32_t wait, uint8_t* priority) {
  const std::optional<Entry> entry = Find(queue);
  if (!entry) return ERROR_QUE_INVALID_HANDLE;
  if (!entry->queue) return ERROR_QUE_PROC_NOT_OWNED;
  // The code found goes back through `element`, so a caller that starts with 0 and passes the same
  // variable again walks through the queue.
  return entry->queue->Take(request, data, element, wait, priority, true);
}

Status DosPurgeQueue(HQUEUE queue) {
  const std::optional<Entry> entry = Find(queue);
  if (!entry) return ERROR_QUE_INVALID_HANDLE;
  if (!entry->queue) return ERROR_QUE_PROC_NOT_OWNED;
  return entry->queue->Purge();
}

Status DosQueryQueue(HQUEUE queue, uint32_t* count) {
  const std::optional<Entry> entry = Find(queue);
  if (!entry) return ERROR_QUE_INVALID_HANDLE;
  *count = entry->queue ? entry->queue->Count() : entry->writer->Count();
  return NO_ERROR;
}

Status DosCloseQueue(HQUEUE queue) {
  Entry entry;
  {
    Table& table = Queues();
    const std::lock_guard lock(table.mutex);
    const auto found = table.entries.find(queue);
    if (found == table.entries.end()) return ERROR_QUE_INVALID_HANDLE;
    // Taken out of the table first, so new calls no longer find the handle, and Close then runs
    // without the table's mutex. For a writer, dropping the last reference closes the connection;
    // what it sent can still be read.
    entry = std::move(found->second);
    table.entries.erase(found);
  }
  if (entry.queue) entry.queue->Close();
  return NO_ERROR;
}

}  // namespace qm::os2
