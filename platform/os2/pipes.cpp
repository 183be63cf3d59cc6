/*
 * Carries named pipes over Unix sequenced-packet sockets, one socket file for each listening
 * server instance. The server publishes a record file and holds a shared lock on it; clients read
 * the record, then try the instance sockets in turn until one accepts. Both sides become PipeEnd
 * objects, which tag packets when sending and queue them untagged for reading. A server end goes
 * from disconnected to listening to connected, then to closing when its client leaves, and needs a
 * disconnect before it can listen again. The table of served names and the locks in the pipes
 * folder decide who creates and who removes the files.
 */
#include "platform/os2/pipes.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "platform/os2/files.h"
#include "platform/os2/named_objects.h"

namespace qm::os2 {
namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// Every packet on the host socket starts with this byte, so that an empty message is a packet
// of its own and never reads as the end of the connection.
constexpr uint8_t kDataTag = 0;
// Sent instead to a client that reached an instance in the moment it was taken.
constexpr uint8_t kBusyTag = 1;
// A byte pipe sends its writes in pieces of this size.
constexpr size_t kBytePiece = 16384;
// Stands in for an unlimited instance count and bounds the slot numbers, which run from 0 to 254.
constexpr uint32_t kMaxSlots = 255;
// How often a waiting client looks for a free instance.
constexpr auto kWaitStep = std::chrono::milliseconds(1);

// run/pipes/<name>/pipe: what clients need to know of the pipe. The serving process holds a
// shared lock on it; each listening instance is a socket "i<slot>" beside it, which exists
// only while the instance listens.
constexpr uint32_t kRecordMagic = 0x50504D51;  // "QMPP"
// Written and read as raw bytes, so the layout is a contract between processes. The fields are set
// when the name is first created; later only `instances` changes.
struct PipeRecord {
  Le32 magic;
  Le32 pipe_mode;  // type and instance limit
  Le32 open_mode;  // direction
  Le32 out_size;
  Le32 in_size;
  Le32 timeout_ms;
  Le32 instances;
};
// Seven fields of four bytes, with no padding. FindServed accepts nothing shorter than this.
static_assert(sizeof(PipeRecord) == 28);

// Drops the six characters of "\PIPE\". Check the name with IsPipeName first: substr throws when
// the string is shorter than that.
std::string_view PipeTail(std::string_view name) { return name.substr(6); }

// With folder descriptor 7 and slot 0 this gives "/proc/self/fd/7/i0". The path works only while
// that descriptor is open, and only in this process.
std::string SlotPath(int folder, uint32_t slot) {
  return Format("/proc/self/fd/%d/i%u", folder, slot);
}

// A socket address for a path; paths through /proc/self/fd stay short whatever the machine
// directory is.
Result<sockaddr_un> AddressOf(const std::string& path) {
  // The zeroed structure supplies the terminating null, which is why a path that would fill
  // sun_path to the last byte is refused.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return ERROR_FILENAME_EXCED_RANGE;
  path.copy(address.sun_path, path.size());
  return address;
}

// Sequenced packets keep each send separate for the receiver. The socket does not block, so a wait
// happens in WaitFor, where a deadline or a shutdown can end it.
Result<host::Fd> NewSocket() {
  host::Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return host::StatusFromErrno();
  return fd;
}

// A host socket shared by the threads that use it. Shutting it down wakes every thread that
// polls it; the last holder closes it.
struct Socket {
  explicit Socket(host::Fd f) : fd(std::move(f)) {}
  host::Fd fd;
};
using SocketRef = std::shared_ptr<Socket>;

// Shuts the socket down before dropping this reference. A thread still polling wakes up, and its
// own reference keeps the descriptor number from being reused under it. A null reference is
// allowed.
void ShutDown(SocketRef& socket) {
  if (socket) ::shutdown(socket->fd.get(), SHUT_RDWR);
  socket.reset();
}

// Waits until `fd` is ready for `events`; ERROR_SEM_TIMEOUT at the deadline.
Status WaitFor(int fd, short events, Deadline deadline) {
  // NO_ERROR also comes back for an error or hang-up on the descriptor, so the caller has to
  // repeat its socket call to learn what happened. An interrupted poll starts over with the time
  // left recomputed.
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const Clock::time_point now = Clock::now();
      if (now >= *deadline) return ERROR_SEM_TIMEOUT;
      // Rounding up keeps a remainder of 0.4 ms from becoming a poll of 0, which would spin until
      // the deadline. The cap keeps the value within an int: with 90 seconds left, the loop polls
      // for 60 and then for the rest.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
      timeout = static_cast<int>(std::min<int64_t>(left, 60000));
    }
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, timeout);
    if (ready > 0) return NO_ERROR;
    if (ready < 0 && errno != EINTR) return host::StatusFromErrno();
  }
}

// No value means no limit. The steady clock keeps the deadline right when the system time is set.
Deadline DeadlineAfter(uint32_t timeout_ms) {
  if (timeout_ms == NP_INDEFINITE_WAIT) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

// The instances of one name that this process serves.
struct ServedName {
  std::string name;  // upper-cased
  std::string folder;
  host::Fd folder_fd;  // O_PATH, for short socket paths
  // The shared hold belongs to this open file, so closing it tells other processes that the name
  // is no longer served.
  host::Fd record_fd;
  PipeRecord record{};
  std::vector<bool> slots;  // guarded by Served::mutex
};

// Maps upper-cased names to what this process serves. Server ends share ownership of the
// ServedName, so it outlives its removal from the map for as long as an end refers to it.
struct Served {
  std::mutex mutex;  // taken before a DirectoryLock
  std::map<std::string, std::shared_ptr<ServedName>> names;
};
Served* served_names = nullptr;
// The fork handlers are registered once, at first use. Taking the mutex before the fork means that
// no other thread is in the middle of changing the table when it is copied.
Served& ServedNames() {
  static const bool once = [] {
    served_names = new Served;
    // A child process serves no pipes: the instances it would inherit are its parent's. The
    // old table is left as it is, its mutex held since the fork.
    pthread_atfork([] { served_names->mutex.lock(); }, [] { served_names->mutex.unlock(); },
                   [] { served_names = new Served; });
    return true;
  }();
  static_cast<void>(once);
  return *served_names;
}

uint32_t MaxInstances(uint32_t pipe_mode) {
  const uint32_t count = pipe_mode & NP_ICOUNT_MASK;
  return count == NP_UNLIMITED_INSTANCES ? kMaxSlots : count;
}

// Clients read the count from the record; a failed write leaves them the old one.
Status WriteInstanceCount(ServedName& served) {
  // The count comes from the slots themselves: slots in use, free, in use give 2. The caller holds
  // Served::mutex.
  served.record.instances =
      static_cast<uint32_t>(std::count(served.slots.begin(), served.slots.end(), true));
  // The whole record goes out each time, so the first call for a new name also writes the fields
  // that DosCreateNPipe filled in.
  const ssize_t written = ::pwrite(served.record_fd.get(), &served.record, sizeof served.record, 0);
  return written == sizeof served.record ? NO_ERROR : ERROR_WRITE_FAULT;
}

// Goes through every possible slot, since the process that left the sockets may have had a higher
// instance limit. Slots without a file fail to unlink, which does no harm.
void RemoveSockets(const ServedName& served) {
  for (uint32_t slot = 0; slot < kMaxSlots; ++slot) {
    ::unlinkat(served.folder_fd.get(), Format("i%u", slot).c_str(), 0);
  }
}

// One end of a pipe, server or client. Three mutexes divide the work: one admits a single reader,
// one a single writer, and mutex_ guards the state for short moments. A transfer copies the
// connection reference under mutex_, waits without it, then checks that connection_ is still the
// same before it changes anything, because another thread may have disconnected or closed the end
// meanwhile.
class PipeEnd final : public OpenObject {
 public:
  // A server instance, disconnected.
  PipeEnd(std::shared_ptr<ServedName> served, uint32_t slot, uint32_t pipe_mode)
      : server_(true),
        served_(std::move(served)),
        slot_(slot),
        pipe_mode_(served_->record.pipe_mode),
        direction_(served_->record.open_mode & NP_ACCESS_MASK),
        state_(NP_STATE_DISCONNECTED),
        handle_mode_(pipe_mode & (NP_NOWAIT | NP_READMODE_MESSAGE)) {}
  // A client end, connected.
  PipeEnd(std::string name, const PipeRecord& record, uint32_t access, SocketRef connection)
      : server_(false),
        name_(std::move(name)),
        client_record_(record),
        pipe_mode_(record.pipe_mode),
        direction_(record.open_mode & NP_ACCESS_MASK),
        access_(access),
        state_(NP_STATE_CONNECTED),
        connection_(std::move(connection)) {}

  HandleKind kind() const override { return HandleKind::kPipe; }
  Status Read(MutableBytes buffer, uint32_t* count) override {
    return Receive(buffer, count, false, std::nullopt);
  }
  Status Write(Bytes bytes, uint32_t* count) override;
  Status Close() override;
  // Gives -1 while no client is connected, also when the instance listens. The number is valid
  // only as long as the connection stays open.
  int HostDescriptor() const override {
    const std::lock_guard lock(mutex_);
    return connection_ ? connection_->fd.get() : -1;
  }

  Status Connect();
  Status Disconnect();
  Status Transact(Bytes request, MutableBytes reply, uint32_t* count, Deadline deadline);
  Status Peek(MutableBytes buffer, uint32_t* count, AvailData* available, uint32_t* state);
  uint32_t HandleState() const;
  Status SetHandleState(uint32_t state);
  Status Info(uint32_t level, MutableBytes buffer) const;

 private:
  bool message_type() const { return (pipe_mode_ & NP_TYPE_MESSAGE) != 0; }
  // Inbound and outbound are seen from the server: on an inbound pipe the server reads and the
  // client writes. A client is limited further by the access it opened with.
  bool can_read() const {
    return server_ ? direction_ != NP_ACCESS_OUTBOUND
                   : direction_ != NP_ACCESS_INBOUND && (access_ & kAccessMask) != kAccessWrite;
  }
  bool can_write() const {
    return server_ ? direction_ != NP_ACCESS_INBOUND
                   : direction_ != NP_ACCESS_OUTBOUND && (access_ & kAccessMask) != kAccessRead;
  }
  // Takes a client that has connected to the listening socket, if one has. Under mutex_.
  void TryAccept();
  // The connection to use for a transfer, or why there is none. Under mutex_.
  Result<SocketRef> Current();
  // Moves one packet from the socket to pending_. ERROR_NO_DATA when none waits and `wait` is
  // false; ERROR_BROKEN_PIPE at the end of the connection. Under reading_.
  Status Fetch(const SocketRef& connection, bool wait, Deadline deadline);
  Status Receive(MutableBytes buffer, uint32_t* count, bool force_wait, Deadline deadline);
  Status Send(const SocketRef& connection, Bytes piece, bool wait);

  const bool server_;
  // The process that made the end. Close compares it with the current one to recognise an end
  // inherited through fork.
  const pid_t pid_ = ::getpid();
  std::shared_ptr<ServedName> served_;  // server ends
  uint32_t slot_ = 0;
  std::string name_;            // client ends
  PipeRecord client_record_{};  // client ends
  const uint32_t pipe_mode_;
  const uint32_t direction_;
  uint32_t access_ = kAccessReadWrite;

  // Lock order: reading_ or writing_, then mutex_. mutex_ is never held while waiting.
  std::mutex reading_;
  std::mutex writing_;
  mutable std::mutex mutex_;
  // Changes under mutex_. A client end stays in the connected state even when its server has gone;
  // peer_gone_ records that.
  uint32_t state_;
  uint32_t handle_mode_ = 0;  // NP_NOWAIT and NP_READMODE_MESSAGE
  bool closed_ = false;
  // Set when a transfer finds the connection ended. Packets already in pending_ can still be read,
  // while writes fail from then on.
  bool peer_gone_ = false;
  SocketRef listener_;
  SocketRef connection_;
  // Packets taken from the socket, in order and without their tag byte. An empty message is an
  // empty entry.
  std::deque<ByteVector> pending_;
  size_t offset_ = 0;  // what has been read of pending_.front()
};

void PipeEnd::TryAccept() {
  if (state_ != NP_STATE_LISTENING || !listener_) return;
  pollfd entry{listener_->fd.get(), POLLIN, 0};
  // A timeout of 0 makes this a look rather than a wait, as the caller holds mutex_. With no
  // client waiting, the instance goes on listening.
  if (::poll(&entry, 1, 0) != 1) return;
  // The instance is taken: no other client may find it listening.
  ::unlinkat(served_->folder_fd.get(), Format("i%u", slot_).c_str(), 0);
  host::Fd accepted(::accept4(listener_->fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!accepted) {
    ShutDown(listener_);
    state_ = NP_STATE_DISCONNECTED;
    return;
  }
  // A client that found the socket just before it went is told that the pipe is busy.
  for (;;) {
    // The listening socket does not block, so the loop ends once the backlog is empty. Each late
    // client is closed at the end of its round, after the busy byte has been sent.
    const host::Fd late(::accept4(listener_->fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!late) break;
    const uint8_t busy = kBusyTag;
    // One byte always fits; should it not, the client sees a broken pipe instead.
    static_cast<void>(::send(late.get(), &busy, 1, MSG_DONTWAIT | MSG_NOSIGNAL));
  }
  ShutDown(listener_);
  connection_ = std::make_shared<Socket>(std::move(accepted));
  state_ = NP_STATE_CONNECTED;
  peer_gone_ = false;
}

// Each transfer starts here, so a client that arrived after a non-waiting connect is accepted by
// the next read or write. The closing state still yields the connection, which lets the server
// read what its client left.
Result<SocketRef> PipeEnd::Current() {
  if (closed_) return ERROR_INVALID_HANDLE;
  TryAccept();
  if (state_ == NP_STATE_CONNECTED || state_ == NP_STATE_CLOSING) return connection_;
  return ERROR_PIPE_NOT_CONNECTED;
}

Status PipeEnd::Fetch(const SocketRef& connection, bool wait, Deadline deadline) {
  const int fd = connection->fd.get();
  for (;;) {
    // Asks for the size of the next packet without removing it: a 5-byte message reports 6, with
    // its tag. As even an empty message has a tag, 0 can only mean the end of the connection.
    const ssize_t size = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size == 0) return ERROR_BROKEN_PIPE;
    if (size < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return ERROR_BROKEN_PIPE;
      if (!wait) return ERROR_NO_DATA;
      if (Status status = WaitFor(fd, POLLIN, deadline)) return status;
      continue;
    }
    ByteVector packet(static_cast<size_t>(size));
    // The buffer fits exactly. reading_ admits one reader at a time, so this is the packet that
    // was just measured.
    const ssize_t got = host::Retry([&] { return ::recv(fd, packet.data(), packet.size(), 0); });
    if (got != size) return ERROR_BROKEN_PIPE;
    if (packet[0] == kBusyTag) return ERROR_PIPE_BUSY;
    if (packet[0] != kDataTag) return ERROR_BROKEN_PIPE;
    packet.erase(packet.begin());
    const std::lock_guard lock(mutex_);
    // A Disconnect may have come in while mutex_ was free. A packet from the former client must
    // not end up in the queue of the next one.
    if (connection_ != connection) return ERROR_PIPE_NOT_CONNECTED;
    pending_.push_back(std::move(packet));
    return NO_ERROR;
  }
}

// Empties pending_ into the buffer and calls Fetch for more. In message mode one call returns at
// most one message; in byte mode it joins packets until the buffer is full or nothing more waits.
// `force_wait` overrides NP_NOWAIT for Transact, which has to wait for its reply.
Status PipeEnd::Receive(MutableBytes buffer, uint32_t* count, bool force_wait, Deadline deadline) {
  *count = 0;
  const std::lock_guard reading(reading_);
  SocketRef connection;
  bool wait = true;
  bool message_mode = false;
  {
    const std::lock_guard lock(mutex_);
    if (!can_read()) return ERROR_ACCESS_DENIED;
    Result<SocketRef> current = Current();
    if (!current.ok()) return current.status();
    connection = *current;
    wait = force_wait || (handle_mode_ & NP_NOWAIT) == 0;
    message_mode = (handle_mode_ & NP_READMODE_MESSAGE) != 0;
  }
  size_t filled = 0;
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (connection_ != connection) return ERROR_PIPE_NOT_CONNECTED;
      while (!pending_.empty()) {
        const ByteVector& front = pending_.front();
        const size_t left = front.size() - offset_;
        const size_t taken = CopyBytes(Bytes(front).subspan(offset_), buffer.subspan(filled));
        filled += taken;
        *count = static_cast<uint32_t>(filled);
        // The buffer is full before the packet ends. In message mode, a 10-byte message read with
        // 4-byte buffers gives 4 and 4 bytes with ERROR_MORE_DATA, then the last 2 with NO_ERROR.
        if (taken < left) {
          offset_ += taken;
          return message_mode ? ERROR_MORE_DATA : NO_ERROR;
        }
        pending_.pop_front();
        offset_ = 0;
        // An empty message also ends the call here, with NO_ERROR and a count of 0.
        if (message_mode) return NO_ERROR;
      }
      if (filled > 0 && filled == buffer.size()) return NO_ERROR;
      // Reached only with pending_ empty, so data that arrived before the end is delivered first.
      if (peer_gone_) {
        // The server reads the end of the data once the client has gone; a client has lost
        // its server.
        return server_ || filled > 0 ? NO_ERROR : ERROR_BROKEN_PIPE;
      }
    }
    // A byte read takes what has come and waits only while it has nothing.
    const Status status = Fetch(connection, wait && filled == 0, deadline);
    if (status == ERROR_NO_DATA) return filled > 0 ? NO_ERROR : ERROR_NO_DATA;
    // The flag is set and the loop goes round again, so that the peer_gone_ branch above chooses
    // the result. A busy answer is returned at once, for the caller to try another instance.
    if (status == ERROR_BROKEN_PIPE || status == ERROR_PIPE_BUSY) {
      const std::lock_guard lock(mutex_);
      if (connection_ != connection) return ERROR_PIPE_NOT_CONNECTED;
      peer_gone_ = true;
      if (server_) state_ = NP_STATE_CLOSING;
      if (status == ERROR_PIPE_BUSY) return status;
      continue;
    }
    // Bytes already copied are not lost to an error: the call succeeds with them.
    if (status != NO_ERROR) return filled > 0 ? NO_ERROR : status;
  }
}

Status PipeEnd::Send(const SocketRef& connection, Bytes piece, bool wait) {
  uint8_t tag = kDataTag;
  // The two parts leave as one packet, so the tag needs no copy of the data. The const_cast is
  // there because iovec has no const form; sendmsg only reads from it.
  iovec parts[2] = {{&tag, 1}, {const_cast<uint8_t*>(piece.data()), piece.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  for (;;) {
    if (::sendmsg(connection->fd.get(), &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
      return NO_ERROR;
    }
    if (errno == EINTR) continue;
    if (errno == EMSGSIZE) return ERROR_INVALID_PARAMETER;
    if (errno != EAGAIN) {
      // A client that was turned away may fail in its write before it has read the busy byte.
      // Peeking finds that byte, so the caller learns that the pipe is busy and not broken.
      uint8_t first = 0;
      if (::recv(connection->fd.get(), &first, 1, MSG_PEEK | MSG_DONTWAIT) == 1 &&
          first == kBusyTag) {
        return ERROR_PIPE_BUSY;
      }
      const std::lock_guard lock(mutex_);
      if (connection_ != connection) return ERROR_PIPE_NOT_CONNECTED;
      peer_gone_ = true;
      if (server_) state_ = NP_STATE_CLOSING;
      return ERROR_BROKEN_PIPE;
    }
    if (!wait) return ERROR_NO_DATA;
    // Writes have no deadline. The wait ends when the socket has room or when the connection is
    // shut down, and the next sendmsg tells which.
    if (Status status = WaitFor(connection->fd.get(), POLLOUT, std::nullopt)) return status;
  }
}

// A message pipe sends all of the data as one packet or none of it. A byte pipe sends pieces, and
// `count` tells how many bytes went out.
Status PipeEnd::Write(Bytes bytes, uint32_t* count) {
  *count = 0;
  // Held for the whole write, so the pieces of two threads writing to a byte pipe do not mix.
  const std::lock_guard writing(writing_);
  SocketRef connection;
  bool wait = true;
  {
    const std::lock_guard lock(mutex_);
    if (!can_write()) return ERROR_ACCESS_DENIED;
    Result<SocketRef> current = Current();
    if (!current.ok()) return current.status();
    if (peer_gone_) return ERROR_BROKEN_PIPE;
    connection = *current;
    wait = (handle_mode_ & NP_NOWAIT) == 0;
  }
  if (message_type()) {
    if (bytes.size() > kMaxPipeMessage) return ERROR_INVALID_PARAMETER;
    const Status status = Send(connection, bytes, wait);
    // A message that does not fit now is not written at all.
    if (status == ERROR_NO_DATA) return NO_ERROR;
    if (status == NO_ERROR) *count = static_cast<uint32_t>(bytes.size());
    return status;
  }
  while (!bytes.empty()) {
    // A write of 40000 bytes goes out as pieces of 16384, 16384 and 7232.
    const Bytes piece = bytes.first(std::min(bytes.size(), kBytePiece));
    const Status status = Send(connection, piece, wait);
    // Without waiting, a full socket is no error: `count` holds what was sent, possibly 0, and the
    // caller sends the rest later.
    if (status == ERROR_NO_DATA) return NO_ERROR;
    // An error after the first piece is held back, so that the caller learns how much was sent.
    if (status != NO_ERROR) return *count > 0 ? NO_ERROR : status;
    *count += static_cast<uint32_t>(piece.size());
    bytes = bytes.subspan(piece.size());
  }
  return NO_ERROR;
}

// Brings a disconnected instance to listening and waits for a client. It succeeds at once when a
// client is connected already. An instance whose client has gone must be disconnected first.
Status PipeEnd::Connect() {
  if (!server_) return ERROR_BAD_PIPE;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (closed_) return ERROR_INVALID_HANDLE;
    switch (state_) {
      case NP_STATE_CONNECTED:
        return NO_ERROR;
      case NP_STATE_CLOSING:
        return ERROR_BAD_PIPE;
      case NP_STATE_DISCONNECTED: {
        Result<host::Fd> socket = NewSocket();
        if (!socket.ok()) return socket.status();
        const std::string path = SlotPath(served_->folder_fd.get(), slot_);
        Result<sockaddr_un> address = AddressOf(path);
        if (!address.ok()) return address.status();
        ::unlink(path.c_str());
        // Binding creates the socket file that clients look for, and it fails if the name exists,
        // hence the unlink before it.
        if (::bind(socket->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) !=
                0 ||
            ::listen(socket->get(), 0) != 0) {
          return host::StatusFromErrno();
        }
        listener_ = std::make_shared<Socket>(std::move(*socket));
        state_ = NP_STATE_LISTENING;
        break;
      }
      default:
        break;
    }
    TryAccept();
    if (state_ == NP_STATE_CONNECTED) return NO_ERROR;
    // Not an end to listening: the socket stays open, and a later call or transfer accepts the
    // client that has come by then.
    if ((handle_mode_ & NP_NOWAIT) != 0) return ERROR_PIPE_NOT_CONNECTED;
    const SocketRef listener = listener_;
    // mutex_ is released for the wait because Disconnect and Close need it, and their shutdown of
    // the socket is what wakes this thread.
    lock.unlock();
    const Status status = WaitFor(listener->fd.get(), POLLIN, std::nullopt);
    lock.lock();
    if (status != NO_ERROR) return status;
    // Disconnected or closed by another thread while waiting.
    if (listener_ != listener && state_ != NP_STATE_CONNECTED) return ERROR_PIPE_NOT_CONNECTED;
  }
}

// Ends the listening or the connection and drops unread data, leaving the instance ready for
// another Connect. Transfers in progress wake, see that connection_ has changed, and return
// ERROR_PIPE_NOT_CONNECTED.
Status PipeEnd::Disconnect() {
  if (!server_) return ERROR_BAD_PIPE;
  const std::lock_guard lock(mutex_);
  if (closed_) return ERROR_INVALID_HANDLE;
  if (listener_) ::unlinkat(served_->folder_fd.get(), Format("i%u", slot_).c_str(), 0);
  ShutDown(listener_);
  ShutDown(connection_);
  pending_.clear();
  offset_ = 0;
  peer_gone_ = false;
  state_ = NP_STATE_DISCONNECTED;
  return NO_ERROR;
}

// Ends this end's sockets, then gives back a server's slot. The last slot of a name to go also
// removes its files. Closing twice is allowed.
Status PipeEnd::Close() {
  if (pid_ != ::getpid()) {
    // Inherited through fork: the sockets and files are the parent's to end.
    const std::lock_guard lock(mutex_);
    // Only the references are dropped. A shutdown would act on the connection itself, which the
    // parent still uses, while closing a descriptor affects this process alone.
    closed_ = true;
    listener_.reset();
    connection_.reset();
    return NO_ERROR;
  }
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return NO_ERROR;
    closed_ = true;
    if (listener_) ::unlinkat(served_->folder_fd.get(), Format("i%u", slot_).c_str(), 0);
    ShutDown(listener_);
    ShutDown(connection_);
    pending_.clear();
  }
  if (!server_) return NO_ERROR;

  Served& served = ServedNames();
  // Taken after mutex_ has been released, so the two are not nested here.
  const std::lock_guard lock(served.mutex);
  served_->slots[slot_] = false;
  if (std::find(served_->slots.begin(), served_->slots.end(), true) != served_->slots.end()) {
    Ignore(WriteInstanceCount(*served_));
    return NO_ERROR;
  }
  // Forgetting the name lets the next DosCreateNPipe start afresh, with its own limit, type and
  // direction.
  if (served.names[served_->name] == served_) served.names.erase(served_->name);
  Result<std::string> directory = RunDirectory("pipes");
  if (!directory.ok()) return NO_ERROR;
  Result<DirectoryLock> folder_lock = DirectoryLock::Take(*directory);
  // Under the folder's lock no other process can start serving the name between this check and the
  // removal. The sockets and the record go first, since rmdir needs an empty folder.
  if (folder_lock.ok() && HeldByNobodyElse(served_->record_fd.get())) {
    RemoveSockets(*served_);
    ::unlinkat(served_->folder_fd.get(), "pipe", 0);
    ::rmdir(served_->folder.c_str());
  }
  return NO_ERROR;
}

// Writes a request and reads one reply. The end must read by message, and nothing may be queued,
// or an older message would pass for the reply. The deadline applies to the read.
Status PipeEnd::Transact(Bytes request, MutableBytes reply, uint32_t* count, Deadline deadline) {
  *count = 0;
  {
    const std::lock_guard lock(mutex_);
    if ((handle_mode_ & NP_READMODE_MESSAGE) == 0) return ERROR_BAD_FORMAT;
    if (!pending_.empty()) return ERROR_PIPE_BUSY;
  }
  uint32_t written = 0;
  if (Status status = Write(request, &written)) return status;
  // A non-waiting message write that finds no room reports success with a count of 0, so the count
  // has to be checked before waiting for a reply.
  if (written != request.size()) return ERROR_PIPE_BUSY;
  return Receive(reply, count, true, deadline);
}

Status PipeEnd::Peek(MutableBytes buffer, uint32_t* count, AvailData* available, uint32_t* state) {
  *count = 0;
  // A reader that waits holds reading_; then there is nothing to take from the socket, and
  // what has been taken already is reported.
  std::unique_lock reading(reading_, std::try_to_lock);
  SocketRef connection;
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return ERROR_INVALID_HANDLE;
    TryAccept();
    if (state_ == NP_STATE_CONNECTED) connection = connection_;
  }
  // Moves every packet that waits on the socket into pending_, where later reads find them. This
  // is what lets the counts below cover all the data that has arrived.
  if (reading.owns_lock() && connection) {
    for (;;) {
      const Status status = Fetch(connection, false, std::nullopt);
      if (status == NO_ERROR) continue;
      if (status == ERROR_BROKEN_PIPE) {
        const std::lock_guard lock(mutex_);
        if (connection_ == connection) {
          peer_gone_ = true;
          if (server_) state_ = NP_STATE_CLOSING;
        }
      }
      break;
    }
  }
  const std::lock_guard lock(mutex_);
  AvailData counts;
  size_t filled = 0;
  for (size_t i = 0; i < pending_.size(); ++i) {
    // The first packet counts without the part already read. On a message pipe, a 10-byte message
    // with 4 bytes read, followed by one of 5, gives pipe_bytes 11 and message_bytes 6. In message
    // mode only the first is copied to the buffer.
    const Bytes rest = Bytes(pending_[i]).subspan(i == 0 ? offset_ : 0);
    counts.pipe_bytes += static_cast<uint32_t>(rest.size());
    if (i == 0 && message_type()) counts.message_bytes = static_cast<uint32_t>(rest.size());
    if (i == 0 || (handle_mode_ & NP_READMODE_MESSAGE) == 0) {
      filled += CopyBytes(rest, buffer.subspan(filled));
    }
  }
  *count = static_cast<uint32_t>(filled);
  if (available) *available = counts;
  // state_ of a client does not change when its server goes, so the closing state is derived here.
  if (state) *state = peer_gone_ && !server_ ? NP_STATE_CLOSING : state_;
  return NO_ERROR;
}

uint32_t PipeEnd::HandleState() const {
  const std::lock_guard lock(mutex_);
  return handle_mode_ | (server_ ? NP_END_SERVER : NP_END_CLIENT) |
         (pipe_mode_ & (NP_TYPE_MESSAGE | NP_ICOUNT_MASK));
}

// Replaces both mode bits, so a state of 0 means waiting byte reads. Reading by message needs a
// message pipe, since a byte pipe's packets are arbitrary pieces.
Status PipeEnd::SetHandleState(uint32_t state) {
  if ((state & ~(NP_NOWAIT | NP_READMODE_MESSAGE)) != 0) return ERROR_INVALID_PARAMETER;
  if ((state & NP_READMODE_MESSAGE) != 0 && !message_type()) return ERROR_INVALID_PARAMETER;
  const std::lock_guard lock(mutex_);
  if (closed_) return ERROR_INVALID_HANDLE;
  handle_mode_ = state;
  return NO_ERROR;
}

Status PipeEnd::Info(uint32_t level, MutableBytes buffer) const {
  if (level != 1) return ERROR_INVALID_LEVEL;
  PipeRecord record{};
  std::string name;
  if (server_) {
    // The instance count in the served record changes under this mutex. A client reports its own
    // copy, with the count as it was when it opened the pipe.
    const std::lock_guard lock(ServedNames().mutex);
    record = served_->record;
    name = served_->name;
  } else {
    record = client_record_;
    name = name_;
  }
  PipeInfoHeader header{};
  // The reply has 16-bit sizes, so a larger one is capped: 70000 is reported as 65535.
  header.out_size = static_cast<uint16_t>(std::min<uint32_t>(record.out_size, 0xFFFF));
  header.in_size = static_cast<uint16_t>(std::min<uint32_t>(record.in_size, 0xFFFF));
  header.max_instances = static_cast<uint8_t>(record.pipe_mode & NP_ICOUNT_MASK);
  header.current_instances = static_cast<uint8_t>(record.instances);
  header.name_length = static_cast<uint8_t>(std::min<size_t>(name.size(), 255));
  ByteWriter writer(buffer);
  writer.Write(header);
  writer.CString(name);
  return writer.ok() ? NO_ERROR : ERROR_BUFFER_OVERFLOW;
}

// Tells a handle that does not exist from one that belongs to some other kind of object.
Result<std::shared_ptr<PipeEnd>> FindPipe(HPIPE pipe) {
  const std::shared_ptr<OpenObject> object = FindHandle(pipe);
  if (!object) return ERROR_INVALID_HANDLE;
  std::shared_ptr<PipeEnd> end = std::dynamic_pointer_cast<PipeEnd>(object);
  if (!end) return ERROR_BAD_PIPE;
  return end;
}

struct PipeFolder {
  std::string name;  // upper-cased
  std::string path;
};

// A length of 6 is the bare "\PIPE\" prefix. Only the tail is escaped: "\PIPE\my pipe" gets the
// folder "MY%20PIPE", and a backslash in the tail becomes "%5C", so each pipe has a single folder
// level.
Result<PipeFolder> FolderOf(std::string_view name) {
  if (!IsPipeName(name) || name.size() == 6 || name.size() > 255) return ERROR_INVALID_NAME;
  Result<std::string> escaped = EscapedName(PipeTail(name));
  if (!escaped.ok()) return ERROR_INVALID_NAME;
  Result<std::string> directory = RunDirectory("pipes");
  if (!directory.ok()) return directory.status();
  return PipeFolder{ToUpper(name), Concat(*directory, "/", *escaped)};
}

// What a client finds of a pipe: its record, and the folder that holds its sockets.
struct FoundPipe {
  PipeFolder folder;
  host::Fd folder_fd;
  PipeRecord record{};
};

// Takes no lock. A missing folder, a missing record and a record that nobody holds all count as no
// pipe.
Result<FoundPipe> FindServed(std::string_view name) {
  Result<PipeFolder> folder = FolderOf(name);
  if (!folder.ok()) return folder.status();
  FoundPipe found{std::move(*folder), host::Fd(), {}};
  found.folder_fd =
      host::Fd(::open(found.folder.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!found.folder_fd) return ERROR_FILE_NOT_FOUND;
  const host::Fd record(::openat(found.folder_fd.get(), "pipe", O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!record || Abandoned(record.get())) return ERROR_FILE_NOT_FOUND;
  // The creator takes its hold before it writes the record, so a client may meet a held file that
  // is still empty. The short read then counts as not found.
  if (::pread(record.get(), &found.record, sizeof found.record, 0) != sizeof found.record ||
      found.record.magic != kRecordMagic) {
    return ERROR_FILE_NOT_FOUND;
  }
  return found;
}

// Checks the wanted access against the pipe's direction, then tries each slot in order. A
// successful connect puts the client in an instance's backlog; the server may still turn it away
// with the busy byte.
Result<std::shared_ptr<PipeEnd>> OpenClientEnd(std::string_view name, uint32_t open_mode) {
  Result<FoundPipe> found = FindServed(name);
  if (!found.ok()) return found.status();
  const uint32_t direction = found->record.open_mode & NP_ACCESS_MASK;
  const uint32_t access = open_mode & kAccessMask;
  if (access > kAccessReadWrite) return ERROR_INVALID_ACCESS;
  if ((direction == NP_ACCESS_INBOUND && access == kAccessRead) ||
      (direction == NP_ACCESS_OUTBOUND && access == kAccessWrite)) {
    return ERROR_ACCESS_DENIED;
  }
  const uint32_t slots = MaxInstances(found->record.pipe_mode);
  for (uint32_t slot = 0; slot < slots; ++slot) {
    // Each attempt gets a new socket, and a failed one is closed at the end of its round.
    Result<host::Fd> socket = NewSocket();
    if (!socket.ok()) return socket.status();
    Result<sockaddr_un> address = AddressOf(SlotPath(found->folder_fd.get(), slot));
    if (!address.ok()) return address.status();
    // A listening instance takes one client into its backlog and refuses the next (EAGAIN).
    if (::connect(socket->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) ==
        0) {
      return std::make_shared<PipeEnd>(std::move(found->folder.name), found->record, open_mode,
                                       std::make_shared<Socket>(std::move(*socket)));
    }
  }
  // Any failed connect moves on to the next slot, so a pipe with no listening instance ends here
  // too.
  return ERROR_PIPE_BUSY;
}

// Whether an instance of the pipe listens, without taking it.
Status Probe(std::string_view name) {
  // Looks for socket files instead of connecting, as a connection would use up an instance's
  // place. NO_ERROR reserves nothing: another client may take the instance first.
  Result<FoundPipe> found = FindServed(name);
  if (!found.ok()) return found.status();
  const uint32_t slots = MaxInstances(found->record.pipe_mode);
  for (uint32_t slot = 0; slot < slots; ++slot) {
    struct stat info {};
    if (::fstatat(found->folder_fd.get(), Format("i%u", slot).c_str(), &info,
                  AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISSOCK(info.st_mode)) {
      return NO_ERROR;
    }
  }
  return ERROR_PIPE_BUSY;
}

}  // namespace

bool IsPipeName(std::string_view path) { return StartsWithIgnoreCase(path, "\\PIPE\\"); }

// The first instance of a name sets up the folder, the record and the hold; further ones only take
// a free slot. The new instance is disconnected, so clients cannot reach it before
// DosConnectNPipe.
Status DosCreateNPipe(std::string_view name, HPIPE* pipe, uint32_t open_mode, uint32_t pipe_mode,
                      uint32_t out_size, uint32_t in_size, uint32_t timeout_ms) {
  Result<PipeFolder> folder = FolderOf(name);
  if (!folder.ok()) return folder.status();
  if ((open_mode & NP_ACCESS_MASK) > NP_ACCESS_DUPLEX ||
      (open_mode & ~(NP_ACCESS_MASK | NP_NOINHERIT | NP_NOWRITEBEHIND)) != 0 ||
      (pipe_mode & ~(NP_ICOUNT_MASK | NP_READMODE_MESSAGE | NP_TYPE_MESSAGE | NP_NOWAIT)) != 0 ||
      (pipe_mode & NP_ICOUNT_MASK) == 0 ||
      ((pipe_mode & NP_READMODE_MESSAGE) != 0 && (pipe_mode & NP_TYPE_MESSAGE) == 0)) {
    return ERROR_INVALID_PARAMETER;
  }

  Served& served = ServedNames();
  const std::lock_guard lock(served.mutex);
  std::shared_ptr<ServedName>& entry = served.names[folder->name];
  if (!entry) {
    // The lookup above has already inserted an empty entry. Every early return below must remove
    // it again, until the finished one is in place and Dismiss is called.
    ScopeExit forget([&] { served.names.erase(folder->name); });
    Result<std::string> directory = RunDirectory("pipes");
    if (!directory.ok()) return directory.status();
    Result<DirectoryLock> folder_lock = DirectoryLock::Take(*directory);
    if (!folder_lock.ok()) return folder_lock.status();
    if (::mkdir(folder->path.c_str(), 0700) != 0 && errno != EEXIST) {
      return host::StatusFromErrno();
    }
    auto fresh = std::make_shared<ServedName>();
    fresh->name = folder->name;
    fresh->folder = folder->path;
    fresh->folder_fd =
        host::Fd(::open(folder->path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fresh->folder_fd) return host::StatusFromErrno();
    fresh->record_fd = host::Fd(
        ::openat(fresh->folder_fd.get(), "pipe", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fresh->record_fd) return host::StatusFromErrno();
    // Another process serves the name; a process that ended holds nothing.
    if (!Abandoned(fresh->record_fd.get())) return ERROR_PIPE_BUSY;
    // Done before the hold is taken, while clients still see the name as not served and do not try
    // the old sockets.
    RemoveSockets(*fresh);
    fresh->record.magic = kRecordMagic;
    // The first creator fixes type, limit and direction for all instances. Waiting and read mode
    // stay out of the record because they belong to each handle.
    fresh->record.pipe_mode = pipe_mode & (NP_ICOUNT_MASK | NP_TYPE_MESSAGE);
    fresh->record.open_mode = open_mode & NP_ACCESS_MASK;
    fresh->record.out_size = out_size;
    fresh->record.in_size = in_size;
    fresh->record.timeout_ms = timeout_ms;
    fresh->slots.assign(MaxInstances(pipe_mode), false);
    if (Status status = HoldShared(fresh->record_fd.get())) return status;
    entry = std::move(fresh);
    forget.Dismiss();
  }
  // The lowest free slot is reused. With slots 0 and 2 taken, the new instance gets 1.
  const auto free_slot = std::find(entry->slots.begin(), entry->slots.end(), false);
  if (free_slot == entry->slots.end()) return ERROR_PIPE_BUSY;
  *free_slot = true;
  Ignore(WriteInstanceCount(*entry));
  const auto slot = static_cast<uint32_t>(free_slot - entry->slots.begin());
  *pipe = AddHandle(std::make_shared<PipeEnd>(entry, slot, pipe_mode));
  return NO_ERROR;
}

Status DosConnectNPipe(HPIPE pipe) {
  Result<std::shared_ptr<PipeEnd>> end = FindPipe(pipe);
  return end.ok() ? (*end)->Connect() : end.status();
}

Status DosDisConnectNPipe(HPIPE pipe) {
  Result<std::shared_ptr<PipeEnd>> end = FindPipe(pipe);
  return end.ok() ? (*end)->Disconnect() : end.status();
}

Status DosTransactNPipe(HPIPE pipe, Bytes request, MutableBytes reply, uint32_t* count) {
  Result<std::shared_ptr<PipeEnd>> end = FindPipe(pipe);
  return end.ok() ? (*end)->Transact(request, reply, count, std::nullopt) : end.status();
}

// Opens, transacts and closes in one call, and repeats the whole while the pipe is busy. The
// client end never enters the handle table, so it is closed directly.
Status DosCallNPipe(std::string_view name, Bytes request, MutableBytes reply, uint32_t* count,
                    uint32_t timeout_ms) {
  *count = 0;
  const Deadline deadline = DeadlineAfter(timeout_ms);
  for (;;) {
    Result<std::shared_ptr<PipeEnd>> end = OpenClientEnd(name, kAccessReadWrite);
    if (end.ok()) {
      std::shared_ptr<PipeEnd> client = std::move(*end);
      Status status = client->SetHandleState(NP_READMODE_MESSAGE);
      if (status == NO_ERROR) status = client->Transact(request, reply, count, deadline);
      Ignore(client->Close());
      // Turned away by an instance that another client took first: the request was not seen.
      if (status != ERROR_PIPE_BUSY) return status;
    } else if (end.status() != ERROR_PIPE_BUSY) {
      return end.status();
    }
    // Checked after an attempt, so even a timeout of 0 makes one.
    if (deadline && Clock::now() >= *deadline) return ERROR_PIPE_BUSY;
    std::this_thread::sleep_for(kWaitStep);
  }
}

// Repeats Probe until an instance listens or the pipe is gone. A timeout of 0 looks once and
// reports ERROR_PIPE_BUSY; a longer one that runs out reports ERROR_SEM_TIMEOUT.
Status DosWaitNPipe(std::string_view name, uint32_t timeout_ms) {
  const Deadline deadline = DeadlineAfter(timeout_ms);
  for (;;) {
    const Status status = Probe(name);
    if (status != ERROR_PIPE_BUSY) return status;
    if (timeout_ms == 0) return ERROR_PIPE_BUSY;
    if (deadline && Clock::now() >= *deadline) return ERROR_SEM_TIMEOUT;
    std::this_thread::sleep_for(kWaitStep);
  }
}

Status DosPeekNPipe(HPIPE pipe, MutableBytes buffer, uint32_t* count, AvailData* available,
                    uint32_t* state) {
  Result<std::shared_ptr<PipeEnd>> end = FindPipe(pipe);
  return end.ok() ? (*end)->Peek(buffer, count, available, state) : end.status();
}

Status DosQueryNPHState(HPIPE pipe, uint32_t* state) {
  Result<std::shared_ptr<PipeEnd>> end = FindPipe(pipe);
  if (!end.ok()) return end.status();
  *state = (*end)->HandleState();
  return NO_ERROR;
}

Status DosSetNPHState(HPIPE pipe, uint32_t state) {
  Result<std::shared_ptr<PipeEnd>> end = FindPipe(pipe);
  return end.ok() ? (*end)->SetHandleState(state) : end.status();
}

Status DosQueryNPipeInfo(HPIPE pipe, uint32_t level, MutableBytes buffer) {
  Result<std::shared_ptr<PipeEnd>> end = FindPipe(pipe);
  return end.ok() ? (*end)->Info(level, buffer) : end.status();
}

// Unlike DosCallNPipe it does not retry: a busy pipe is reported at once, and the caller may use
// DosWaitNPipe before trying again.
Result<HPIPE> OpenPipeClient(std::string_view name, uint32_t open_mode) {
  Result<std::shared_ptr<PipeEnd>> end = OpenClientEnd(name, open_mode);
  if (!end.ok()) return end.status();
  return AddHandle(std::move(*end));
}

}  // namespace qm::os2
