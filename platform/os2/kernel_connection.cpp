/*
 * Carries requests to qmeshd over one socket and brings each reply back to the thread that asked.
 * A call registers a waiter under a fresh tag, sends its request, and then either reads replies
 * for everyone or sleeps until another caller has read its own; there is no dedicated reader
 * thread. A failed send or read breaks the connection for good and ends the waiting calls, and the
 * next request for the process's connection opens a new one. The process id kept with each
 * connection lets a forked child recognise its parent's.
 */
#include "platform/os2/kernel_connection.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>

#include "base/text.h"
#include "platform/host/unix_socket.h"
#include "platform/os2/machine.h"

namespace qm::os2::kernel {

Connection::Connection(host::Fd socket) : socket_(std::move(socket)), process_(::getpid()) {}

Status Connection::Send(uint32_t tag, const Request& request) {
  wire::RequestHeader header{};
  header.tag = tag;
  header.operation = static_cast<uint16_t>(request.operation);
  header.name_length = static_cast<uint16_t>(request.name.size());
  header.instance = request.instance;
  header.function = request.function;
  header.category = request.category;
  header.parameter_length = static_cast<uint32_t>(request.parameters.size());
  // The announced capacity is never below what is sent: 16 bytes with a capacity of 0 announce 16,
  // with a capacity of 64 they announce 64.
  header.parameter_capacity = std::max<uint32_t>(request.parameter_capacity,
                                                 static_cast<uint32_t>(request.parameters.size()));
  header.data_length = static_cast<uint32_t>(request.data.size());
  header.data_capacity =
      std::max<uint32_t>(request.data_capacity, static_cast<uint32_t>(request.data.size()));
  ByteVector message;
  message.reserve(sizeof header + request.name.size() + request.parameters.size() +
                  request.data.size());
  Append(message, BytesOf(header));
  Append(message, AsBytes(request.name));
  Append(message, request.parameters);
  Append(message, request.data);
  // The whole message goes out under this lock, so that requests of two threads cannot interleave
  // on the stream. Replies can still be handed out meanwhile, as mutex_ is not held.
  const std::lock_guard lock(write_mutex_);
  return host::SendAll(socket_.get(), message);
}

Status Connection::ReadOne() {
  wire::ReplyHeader header{};
  if (Status status = host::ReceiveAll(socket_.get(), MutableBytesOf(header))) return status;
  // Checked before the buffers are sized, so that a bad length cannot cause a huge allocation.
  if (header.parameter_length > wire::kMaxBuffer || header.data_length > wire::kMaxBuffer) {
    return ERROR_BAD_NET_RESP;
  }
  Reply reply;
  reply.status = static_cast<Status>(header.status.value());
  reply.value = header.value;
  reply.name.resize(header.name_length);
  reply.parameters.resize(header.parameter_length);
  reply.data.resize(header.data_length);
  if (Status status = host::ReceiveAll(
          socket_.get(), {reinterpret_cast<uint8_t*>(reply.name.data()), reply.name.size()})) {
    return status;
  }
  if (Status status = host::ReceiveAll(socket_.get(), reply.parameters)) return status;
  if (Status status = host::ReceiveAll(socket_.get(), reply.data)) return status;
  // Taken only after the blocking reads, so that other threads can register calls while this one
  // waits for bytes.
  const std::lock_guard lock(mutex_);
  const auto found = waiters_.find(header.tag);
  // A tag without a waiter belongs to a posted request. Its reply has been read in full, so the
  // stream stands at the next header.
  if (found != waiters_.end()) {
    found->second->reply = std::move(reply);
    found->second->done = true;
    waiters_.erase(found);
  }
  return NO_ERROR;
}

void Connection::Break() {
  broken_ = true;
  for (auto& [tag, waiter] : waiters_) {
    waiter->reply = ERROR_NOT_READY;
    waiter->done = true;
  }
  // The pointers lead to waiters on the stacks of calls that are about to return, so none may stay
  // behind.
  waiters_.clear();
}

Result<Reply> Connection::Call(const Request& request) {
  if (request.name.size() > wire::kMaxName || request.parameters.size() > wire::kMaxBuffer ||
      request.data.size() > wire::kMaxBuffer || request.parameter_capacity > wire::kMaxBuffer ||
      request.data_capacity > wire::kMaxBuffer) {
    return ERROR_BUFFER_OVERFLOW;
  }
  Waiter waiter;
  uint32_t tag = 0;
  {
    const std::lock_guard lock(mutex_);
    // Tested under the same lock that registers the waiter, so that none can be added after
    // Break() has emptied the map.
    if (broken_) return ERROR_NOT_READY;
    tag = next_tag_++;
    // Registered before sending, because another thread may read the reply before Send() returns
    // and would drop it if the tag were unknown.
    waiters_[tag] = &waiter;
  }
  if (Send(tag, request) != NO_ERROR) {
    const std::lock_guard lock(mutex_);
    Break();
    return ERROR_NOT_READY;
  }
  std::unique_lock lock(mutex_);
  // Say A reads while B sleeps. If B's reply comes first, A stores it, wakes B and reads on; if
  // A's own comes first, A leaves and B, woken, takes over the reading.
  while (!waiter.done) {
    if (reading_) {
      arrived_.wait(lock);
      continue;
    }
    reading_ = true;
    // ReadOne() locks mutex_ itself; reading_ keeps other callers off the socket meanwhile.
    lock.unlock();
    const Status read = ReadOne();
    lock.lock();
    reading_ = false;
    if (read != NO_ERROR) Break();
    arrived_.notify_all();
  }
  return std::move(waiter.reply);
}

void Connection::PostWhileCallsWait(const Request& request) {
  uint32_t tag = 0;
  {
    const std::lock_guard lock(mutex_);
    if (broken_ || waiters_.empty()) return;
    // Drawn from the counter that Call() uses, so the answer cannot be taken for that of a waiting
    // call.
    tag = next_tag_++;
  }
  if (Send(tag, request) != NO_ERROR) {
    const std::lock_guard lock(mutex_);
    Break();
  }
}

const std::vector<std::string>& Connection::DeviceNames() {
  // A failed request also counts as the one time, leaving the list empty for this connection. The
  // list does not change afterwards, so the reference can be read without a lock while the
  // connection lives.
  std::call_once(devices_once_, [this] {
    Result<Reply> reply = Call({.operation = wire::Operation::kListDevices});
    if (!reply.ok() || reply->status != NO_ERROR) return;
    for (std::string_view name : Split(AsText(reply->data), '\0')) {
      if (!name.empty()) devices_.emplace_back(name);
    }
  });
  return devices_;
}

namespace {

// The one connection of this process. A child of fork() makes its own: the parent's belongs to
// the parent, and qmeshd knows callers by their process.
std::mutex connection_mutex;
std::shared_ptr<Connection>* connection = nullptr;

// Held across fork() so that the child does not inherit the mutex locked by a thread it lacks;
// parent and child each unlock their copy.
void LockForFork() { connection_mutex.lock(); }
void UnlockAfterFork() { connection_mutex.unlock(); }

}  // namespace

Result<std::shared_ptr<Connection>> TheConnection() {
  static const int registered = pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork);
  static_cast<void>(registered);
  const std::lock_guard lock(connection_mutex);
  if (!connection) connection = new std::shared_ptr<Connection>();
  // Moving the pointer out leaves it empty, so the next test makes the child's own connection.
  if (*connection && (*connection)->process() != ::getpid()) {
    // Inherited from the parent; its state is the parent's, so it is left untouched.
    new std::shared_ptr<Connection>(std::move(*connection));
  }
  // broken() takes mutex_ while connection_mutex is held, so the two must never be locked the
  // other way round.
  if (!*connection || (*connection)->broken()) {
    Result<host::Fd> socket = host::ConnectUnix(MachinePath(wire::kSocketName));
    if (!socket.ok()) return socket.status();
    *connection = std::make_shared<Connection>(std::move(*socket));
  }
  return *connection;
}

std::shared_ptr<Connection> ExistingConnection() {
  const std::lock_guard lock(connection_mutex);
  if (!connection || !*connection) return nullptr;
  if ((*connection)->process() != ::getpid() || (*connection)->broken()) return nullptr;
  return *connection;
}

// A call on the process's connection; a failure to reach qmeshd is ERROR_NOT_READY.
Result<Reply> Call(const Request& request) {
  // This copy keeps the connection alive through the call, even if another thread replaces it
  // after a break.
  Result<std::shared_ptr<Connection>> link = TheConnection();
  if (!link.ok()) return link.status();
  return (*link)->Call(request);
}

}  // namespace qm::os2::kernel
