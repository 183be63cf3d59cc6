/*
 * Answers the requests that processes send over the machine's Unix socket. Service accepts
 * connections, checks the user behind each, and keeps a Session for it until that session reports
 * itself finished. In a Session one reader thread receives and checks requests and queues them;
 * workers take them in order, run Handle, and send back answers that carry the request's tag,
 * since calls running side by side may finish in another order. When the connection ends, the
 * reader tells the drivers, joins the workers, closes the devices and sets finished_ as its last
 * step.
 */
#include "machine/qmeshd/service.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/text.h"
#include "machine/qmeshd/calls.h"
#include "machine/qmeshd/file_calls.h"
#include "machine/qmeshd/kernel.h"
#include "platform/host/unix_socket.h"
#include "platform/os2/kernel_wire.h"

namespace qm::machine {

using os2::wire::Operation;

namespace {

// Calls of one process that may run at once; more wait for a free worker.
constexpr size_t kMaxWorkers = 64;

}  // namespace

// One connected process. Lock order: queue_mutex_, then instances_mutex_; write_mutex_ alone.
class Session {
 public:
  Session(Kernel& kernel, host::Fd socket, os2::Caller caller,
          const std::function<std::string()>& status)
      : kernel_(kernel),
        socket_(std::move(socket)),
        caller_(caller),
        status_(status),
        file_calls_(kernel, caller) {
    // The reader starts in the body, when all members exist, because it uses them at once.
    reader_ = std::thread([this] { Read(); });
  }
  ~Session() {
    // This waits until Read has finished, so a session whose connection is still open must be shut
    // down first.
    if (reader_.joinable()) reader_.join();
  }

  bool finished() const { return finished_; }
  // Shutting down wakes a blocked receive but leaves the descriptor open, so threads that still
  // use it cannot hit a reused number.
  void Shutdown() { ::shutdown(socket_.get(), SHUT_RDWR); }

 private:
  void Read();
  void Work();
  Answer Handle(Call& call);
  void Send(uint32_t tag, const Answer& answer);
  std::shared_ptr<os2::DeviceInstance> FindInstance(uint32_t instance);

  Kernel& kernel_;
  const host::Fd socket_;
  const os2::Caller caller_;
  // A reference to the function that Service holds, so the Service must outlive its running
  // sessions. Workers call it, possibly several at once.
  const std::function<std::string()>& status_;
  std::thread reader_;
  // Written by the reader thread and polled by the thread that owns the Service.
  std::atomic<bool> finished_ = false;

  std::mutex queue_mutex_;
  std::condition_variable queued_;
  std::deque<Call> queue_;
  std::vector<std::thread> workers_;
  // Workers waiting on queued_; like the queue, workers' wake-ups and closed_, it is guarded by
  // queue_mutex_.
  size_t idle_ = 0;
  bool closed_ = false;

  std::mutex instances_mutex_;
  std::map<uint32_t, std::shared_ptr<os2::DeviceInstance>> instances_;
  uint32_t next_instance_ = 1;
  // Entries stay after a device is closed, as a call on it may still be running. A set makes each
  // driver hear of the process's end once, however often it was opened.
  std::set<os2::Device*> devices_used_;
  std::set<os2::FileSystem*> file_systems_used_;

  FileCalls file_calls_;

  // Held for a whole reply, so the bytes of two workers' answers never mix.
  std::mutex write_mutex_;
};

void Session::Read() {
  for (;;) {
    Call call;
    if (host::ReceiveAll(socket_.get(), MutableBytesOf(call.header)) != NO_ERROR) break;
    const os2::wire::RequestHeader& header = call.header;
    // The lengths come from the other process and are checked before anything is allocated. From
    // here on each length is within its capacity and each capacity within kMaxBuffer, which Handle
    // relies on when it copies input into buffers of the full capacity.
    if (header.name_length > os2::wire::kMaxName ||
        header.parameter_length > header.parameter_capacity ||
        header.data_length > header.data_capacity ||
        header.parameter_capacity > os2::wire::kMaxBuffer ||
        header.data_capacity > os2::wire::kMaxBuffer) {
      kernel_.Log(Format("process %d sent a damaged request; its connection is closed",
                         caller_.process_id));
      break;
    }
    // The three parts follow the header in this order: name, parameters, data.
    call.name.resize(header.name_length);
    call.parameters.resize(header.parameter_length);
    call.data.resize(header.data_length);
    if (host::ReceiveAll(socket_.get(), {reinterpret_cast<uint8_t*>(call.name.data()),
                                         call.name.size()}) != NO_ERROR ||
        host::ReceiveAll(socket_.get(), call.parameters) != NO_ERROR ||
        host::ReceiveAll(socket_.get(), call.data) != NO_ERROR) {
      break;
    }
    const std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(call));
    // An idle worker that was woken but has not yet taken its call still counts as idle, so
    // each idle worker stands for one queued call.
    if (queue_.size() > idle_ && workers_.size() < kMaxWorkers) {
      // With two idle workers a third queued call gives 3 > 2 and starts another thread, so a call
      // that blocks in a driver does not hold up those behind it until all 64 workers are busy.
      workers_.emplace_back([this] { Work(); });
    } else {
      // With no worker waiting this wakes nobody, and the call is not lost: a worker looks at the
      // queue before it waits.
      queued_.notify_one();
    }
  }

  // The process has gone. Its drivers hear of it first, so that a call of its that waits in a
  // driver is let go; then its workers end and its open devices close.
  Shutdown();
  // The sets are copied under the lock and the drivers called without it, because the workers they
  // release need both mutexes to finish.
  std::set<os2::Device*> devices;
  std::set<os2::FileSystem*> file_systems;
  {
    const std::lock_guard lock(queue_mutex_);
    closed_ = true;
    // Calls that no worker has begun are dropped; nobody is left to read their answers.
    queue_.clear();
    queued_.notify_all();
    const std::lock_guard instances_lock(instances_mutex_);
    devices = devices_used_;
    file_systems = file_systems_used_;
  }
  for (os2::Device* device : devices) device->ProcessEnded(caller_);
  for (os2::FileSystem* file_system : file_systems) file_system->ProcessEnded(caller_);
  // Its calls that wait in a file system end, and then what it left open is closed.
  file_calls_.End();
  // Only this thread adds workers, so the list needs no lock here. Holding queue_mutex_ would
  // block the very workers being joined, as they take it again after each call.
  for (std::thread& worker : workers_) worker.join();
  {
    const std::lock_guard lock(instances_mutex_);
    // The workers and their references are gone, so clearing the map destroys the remaining
    // instances now.
    instances_.clear();
  }
  // This must come last: once it is true, Service::Reap may destroy the session, whose destructor
  // joins this thread.
  finished_ = true;
}

void Session::Work() {
  std::unique_lock lock(queue_mutex_);
  for (;;) {
    // The loop covers wake-ups without work and calls that another worker took first.
    while (queue_.empty() && !closed_) {
      ++idle_;
      queued_.wait(lock);
      --idle_;
    }
    if (closed_) return;
    Call call = std::move(queue_.front());
    queue_.pop_front();
    // Handle and Send run unlocked, so the reader can go on queueing and other workers can take
    // calls meanwhile.
    lock.unlock();
    const Answer answer = Handle(call);
    Send(call.header.tag, answer);
    lock.lock();
  }
}

void Session::Send(uint32_t tag, const Answer& answer) {
  os2::wire::ReplyHeader header{};
  header.tag = tag;
  header.status = answer.status;
  header.value = answer.value;
  header.name_length = static_cast<uint16_t>(answer.name.size());
  header.parameter_length = static_cast<uint32_t>(answer.parameters.size());
  header.data_length = static_cast<uint32_t>(answer.data.size());
  // The reply is put together before write_mutex_ is taken, so the lock covers only the sending.
  ByteVector message;
  Append(message, BytesOf(header));
  Append(message, AsBytes(answer.name));
  Append(message, answer.parameters);
  Append(message, answer.data);
  const std::lock_guard lock(write_mutex_);
  Ignore(host::SendAll(socket_.get(), message));  // a process that has gone needs no answer
}

// The returned reference keeps the instance alive through a call, even if another worker closes
// its handle meanwhile.
std::shared_ptr<os2::DeviceInstance> Session::FindInstance(uint32_t instance) {
  const std::lock_guard lock(instances_mutex_);
  const auto found = instances_.find(instance);
  return found == instances_.end() ? nullptr : found->second;
}

// Runs on several workers at once, so it reaches the session's maps and sets only under
// instances_mutex_ and calls drivers without it.
Answer Session::Handle(Call& call) {
  const os2::wire::RequestHeader& header = call.header;
  const auto operation = static_cast<Operation>(header.operation.value());
  if (FileCalls::IsFileCall(operation)) return file_calls_.Serve(call);
  Answer answer;
  switch (operation) {
    case Operation::kPing:
      break;

    case Operation::kFsCtl: {
      os2::FileSystem* file_system = kernel_.FindFileSystem(call.name);
      if (!file_system) {
        answer.status = ERROR_INVALID_FSD_NAME;
        break;
      }
      {
        const std::lock_guard lock(instances_mutex_);
        file_systems_used_.insert(file_system);
      }
      // The driver reads its input from this buffer and writes its output over it. With 10 bytes
      // of input and a capacity of 256 it gets 256 bytes and a length of 10, which it replaces
      // with the length of its output.
      ByteVector buffer(header.data_capacity);
      CopyBytes(call.data, buffer);
      uint32_t length = header.data_length;
      os2::Caller caller = caller_;
      caller.files = &file_calls_;
      answer.status = file_system->FsCtl(caller, header.function, buffer, &length);
      // A driver may report more than the buffer holds; a length of 300 for 256 bytes is cut to
      // 256, since resizing upwards would append bytes it never wrote.
      buffer.resize(std::min<size_t>(length, buffer.size()));
      answer.data = std::move(buffer);
      break;
    }

    case Operation::kFsAttach: {
      // The name field holds two strings parted by a zero byte: the device first, then the file
      // system. Without that byte the request is refused before nul + 1 is used.
      const size_t nul = call.name.find('\0');
      const std::string device = os2::wire::DeviceKey(std::string_view(call.name).substr(0, nul));
      if (nul == std::string::npos || device.empty()) {
        answer.status = ERROR_INVALID_DRIVE;
        break;
      }
      const std::string_view name = std::string_view(call.name).substr(nul + 1);
      if (os2::FileSystem* file_system = kernel_.FindFileSystem(name)) {
        const std::lock_guard lock(instances_mutex_);
        // Noted before Attach runs, so the file system is already in the set if the connection
        // ends during the attach. An unknown name is still passed on, and Attach decides its
        // status.
        file_systems_used_.insert(file_system);
      }
      answer.status = kernel_.Attach(caller_, device, name, call.data,
                                     static_cast<os2::AttachMode>(header.category.value()));
      break;
    }

    case Operation::kQueryFsAttach: {
      const std::string device = os2::wire::DeviceKey(call.name);
      if (device.empty()) {
        answer.status = ERROR_INVALID_DRIVE;
        break;
      }
      Result<Kernel::Attachment> attachment = kernel_.QueryAttach(device);
      if (!attachment.ok()) {
        answer.status = attachment.status();
        break;
      }
      answer.value = static_cast<uint32_t>(attachment->type);
      answer.name = std::move(attachment->file_system);
      answer.data = std::move(attachment->data);
      break;
    }

    case Operation::kOpenDevice: {
      os2::Device* device = kernel_.FindDevice(call.name);
      if (!device) {
        answer.status = ERROR_FILE_NOT_FOUND;
        break;
      }
      // The instance may name the process's files in its calls: they stay until the device has
      // heard that the process ended.
      os2::Caller caller = caller_;
      caller.files = &file_calls_;
      Result<std::unique_ptr<os2::DeviceInstance>> opened = device->Open(caller, header.category);
      if (!opened.ok()) {
        answer.status = opened.status();
        break;
      }
      // A device with a part in the caller's process names its library and what the part needs.
      if (std::optional<std::string> argument = device->ProcessPartArgument()) {
        answer.name = kernel_.LibraryOf(device);
        // The argument is sent only together with a library name.
        if (!answer.name.empty()) answer.data = ByteVector(argument->begin(), argument->end());
      }
      const std::lock_guard lock(instances_mutex_);
      devices_used_.insert(device);
      // A failed open returned above, so it uses up no number. Numbers count up from 1 instead of
      // filling the gaps left by closed devices.
      answer.value = next_instance_++;
      instances_[answer.value] = std::move(*opened);
      break;
    }

    case Operation::kCloseDevice: {
      // Declared outside the locked block so that, if this is the last reference, the instance is
      // destroyed after the mutex is released.
      std::shared_ptr<os2::DeviceInstance> instance;
      {
        const std::lock_guard lock(instances_mutex_);
        const auto found = instances_.find(header.instance);
        if (found == instances_.end()) {
          answer.status = ERROR_INVALID_HANDLE;
          break;
        }
        instance = std::move(found->second);
        instances_.erase(found);
      }
      break;  // the instance closes when its last running call has ended
    }

    case Operation::kDevIoCtl: {
      const std::shared_ptr<os2::DeviceInstance> instance = FindInstance(header.instance);
      if (!instance) {
        answer.status = ERROR_INVALID_HANDLE;
        break;
      }
      // Both buffers carry input and output, so they get the full capacity while the lengths start
      // at what was sent.
      ByteVector parameters(header.parameter_capacity);
      ByteVector data(header.data_capacity);
      CopyBytes(call.parameters, parameters);
      CopyBytes(call.data, data);
      uint32_t parameter_length = header.parameter_length;
      uint32_t data_length = header.data_length;
      answer.status = instance->IoCtl(header.category, header.function, parameters,
                                      &parameter_length, data, &data_length);
      parameters.resize(std::min<size_t>(parameter_length, parameters.size()));
      data.resize(std::min<size_t>(data_length, data.size()));
      answer.parameters = std::move(parameters);
      answer.data = std::move(data);
      break;
    }

    case Operation::kDeviceRead: {
      const std::shared_ptr<os2::DeviceInstance> instance = FindInstance(header.instance);
      if (!instance) {
        answer.status = ERROR_INVALID_HANDLE;
        break;
      }
      ByteVector buffer(header.data_capacity);
      uint32_t count = 0;
      answer.status = instance->Read(buffer, &count);
      buffer.resize(std::min<size_t>(count, buffer.size()));
      answer.data = std::move(buffer);
      break;
    }

    case Operation::kDeviceWrite: {
      const std::shared_ptr<os2::DeviceInstance> instance = FindInstance(header.instance);
      if (!instance) {
        answer.status = ERROR_INVALID_HANDLE;
        break;
      }
      uint32_t count = 0;
      answer.status = instance->Write(call.data, &count);
      // The count of bytes written travels in value; a write returns no data.
      answer.value = count;
      break;
    }

    case Operation::kListDevices:
      // The names go out one after another, each ended by a zero byte: "NUL" and "COM1" take 4 + 5
      // = 9 bytes.
      for (const std::string& name : kernel_.DeviceNames()) {
        Append(answer.data, AsBytes(name));
        answer.data.push_back(0);
      }
      break;

    case Operation::kStatus: {
      const std::string text = Concat(kernel_.Describe(), status_());
      Append(answer.data, AsBytes(text));
      break;
    }

    default:
      // An unknown operation gets an error answer and the connection stays open.
      answer.status = ERROR_INVALID_FUNCTION;
      break;
  }
  return answer;
}

Service::Service(Kernel& kernel, host::Fd listener, std::function<std::string()> status)
    : kernel_(kernel), listener_(std::move(listener)), status_(std::move(status)) {}

Service::~Service() {
  // A call that hangs in a driver keeps its session; the process is ending, so it is let be.
  if (!Stop(0)) {
    // Destroying such a session would join its reader, which itself waits for the hanging worker,
    // and qmeshd would never end.
    for (auto& session : sessions_) static_cast<void>(session.release());
  }
}

void Service::Accept() {
  // Finished sessions are freed here, so their threads and sockets do not pile up while
  // connections come and go.
  Reap();
  host::Fd socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!socket) return;
  struct ucred peer {};
  socklen_t size = sizeof peer;
  // The kernel supplies these credentials, so the process cannot state an identity of its own.
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return;
  // run/ is the owner's alone; a process of another user that reaches the socket is refused.
  if (peer.uid != ::getuid()) {
    kernel_.Log(Format("refused a connection of user %u", peer.uid));
    return;
  }
  sessions_.push_back(
      std::make_unique<Session>(kernel_, std::move(socket),
                                os2::Caller{.process_id = peer.pid, .user_id = peer.uid}, status_));
}

void Service::Reap() {
  // Destroying a session joins its reader, which is brief because finished_ is the last thing the
  // reader sets.
  sessions_.remove_if([](const std::unique_ptr<Session>& session) { return session->finished(); });
}

bool Service::Stop(int milliseconds) {
  // The listener goes first, so no new connection can arrive while the sessions end.
  listener_.reset();
  for (const auto& session : sessions_) session->Shutdown();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    Reap();
    if (sessions_.empty()) return true;
    // Checked after Reap, so a wait of 0 milliseconds still looks once for finished sessions.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace qm::machine
