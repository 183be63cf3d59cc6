#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/status.h"
#include "base/text.h"
#include "formats/snb/wire.h"
#include "platform/os2/driver.h"
#include "workstation/redirector/files/drives.h"
#include "workstation/redirector/files/remote_path.h"
#include "workstation/redirector/session/servers.h"
#include "workstation/redirector/session/session.h"

// What the file calls of the drives share: the requests as they are built and their replies
// read, the open files and searches, and the drives' state with the one gate through which a
// request on a path goes.
namespace qm::redirector {

using SessionPtr = std::shared_ptr<ServerSession>;

// How often a request may be sent on to the server that an alias names.
constexpr int kMostAliasHops = 4;
// The request flags word of the extended commands: 32-bit records.
constexpr uint32_t kRequestFlags = snb::request_flag::kPresent;

// ---- building requests

template <Record T>
ByteVector Message(const T& fixed, size_t size = sizeof(T)) {
  ByteVector message(std::max(size, sizeof(T)), 0);
  std::memcpy(message.data(), &fixed, sizeof(T));
  return message;
}

inline snb::SnbRequestHeader HeaderOf(uint8_t command) {
  snb::SnbRequestHeader header{};
  header.signature = snb::kSignature;
  header.command = command;
  return header;
}

// Puts `text` and its NUL at `offset`, growing the message as needed.
inline void PutText(ByteVector& message, size_t offset, std::string_view text) {
  if (message.size() < offset + text.size() + 1) message.resize(offset + text.size() + 1, 0);
  std::memcpy(message.data() + offset, text.data(), text.size());
  message[offset + text.size()] = 0;
}

// A message of a fixed part and a path behind it.
template <Record T>
ByteVector PathMessage(const T& fixed, std::string_view path, size_t offset = sizeof(T),
                       size_t size = 0) {
  ByteVector message = Message(fixed, size);
  PutText(message, offset, path);
  return message;
}

// ---- reading replies

// A reply whose layout is shorter than it must be breaks the protocol.
template <Record T>
Result<T> Layout(const ServerSession::Reply& reply) {
  ByteReader reader(reply.message);
  const T fixed = reader.Read<T>();
  if (!reader.ok()) return ERROR_BAD_NET_RESP;
  return fixed;
}

// A path on another server: error 18 and, at 14, its network path.
std::optional<std::string> AliasOf(const ServerSession::Reply& reply);

// A caller's waiting calls, which Cancel ends.
struct CallerStops {
  std::stop_source source;
  uint32_t calls = 0;
};

// The 16-bit process id that the server knows a caller by.
struct ProcessEntry {
  uint16_t id = 0;
  uint32_t files = 0;
};

// A file open on a server: the session that opened it, whose end ends the file.
struct OpenFile {
  SessionPtr session;
  uint16_t handle = 0;
  int32_t process = 0;
  std::mutex mutex;  // guards failed_write
  Status failed_write = NO_ERROR;
  // Requests of the file go out with `sending` shared, its close with it alone: no request of
  // the file follows the close on the wire, where the handle may be another file's by then.
  // Taken before the drives' mutex and the session's.
  std::shared_mutex sending;
  bool closed = false;  // guarded by sending

  // Whether requests may go out; with `sending` held.
  bool usable() const { return !closed && session->alive(); }
};

struct OpenSearch {
  SessionPtr session;
  uint32_t handle = 0;
  std::mutex mutex;     // one batch at a time; guards the rest
  bool ended = false;   // the server has closed it: the last batch came
  bool closed = false;  // by the program
};

// Where a path of a program leads.
struct Target {
  RemotePath where;
  bool printer = false;  // a print job's open ("LPT1", "\DEV\LPT1", "\\SERVER\@RES")
};

class Drives::State {
 public:
  explicit State(Servers& servers) : servers_(servers) {}

  Servers& servers_;

  mutable std::mutex mutex;  // guards everything below; never held across a network wait
  std::map<std::string, RemotePath> drives;                 // "X:" in letter order
  std::vector<std::pair<std::string, RemotePath>> devices;  // in the order of attachment
  std::unordered_map<uint64_t, std::shared_ptr<OpenFile>> files;
  std::unordered_map<uint64_t, std::shared_ptr<OpenSearch>> searches;
  std::unordered_map<int32_t, CallerStops> stops;
  std::unordered_map<int32_t, ProcessEntry> processes;
  uint16_t next_process = 1;
  uint64_t next_id = 1;

  // ---- the caller's stop

  class Scope {
   public:
    Scope(State& state, const os2::Caller& caller) : state_(state), process_(caller.process_id) {
      const std::lock_guard lock(state_.mutex);
      CallerStops& entry = state_.stops[process_];
      ++entry.calls;
      token_ = entry.source.get_token();
    }
    ~Scope() {
      const std::lock_guard lock(state_.mutex);
      const auto found = state_.stops.find(process_);
      if (found != state_.stops.end() && --found->second.calls == 0) state_.stops.erase(found);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    std::stop_token token() const { return token_; }

   private:
    State& state_;
    int32_t process_;
    std::stop_token token_;
  };

  void Cancel(const os2::Caller& caller) {
    const std::lock_guard lock(mutex);
    const auto found = stops.find(caller.process_id);
    if (found == stops.end()) return;
    found->second.source.request_stop();
    // Calls that begin from now on are not cancelled; those running keep their token.
    found->second.source = std::stop_source();
  }

  // ---- process ids

  uint16_t TakeProcessId(int32_t process) {
    const std::lock_guard lock(mutex);
    ProcessEntry& entry = processes[process];
    if (entry.id == 0) {
      // Ids in use by open files are passed over; there are fewer files than ids.
      for (;;) {
        const uint16_t id = next_process++;
        if (next_process == 0) next_process = 1;
        const bool used = std::any_of(processes.begin(), processes.end(),
                                      [id](const auto& other) { return other.second.id == id; });
        if (!used) {
          entry.id = id;
          break;
        }
      }
    }
    ++entry.files;
    return entry.id;
  }

  void DropProcessId(int32_t process) {
    const std::lock_guard lock(mutex);
    const auto found = processes.find(process);
    if (found != processes.end() && --found->second.files == 0) processes.erase(found);
  }

  // ---- names

  Result<Target> Resolve(std::string_view path, bool pattern) const {
    const std::string device = DeviceName(path);
    if (!device.empty() && !IsDrive(device)) {
      const std::lock_guard lock(mutex);
      for (const auto& [name, where] : devices) {
        if (name == device) return Target{where, true};
      }
      return ERROR_PATH_NOT_FOUND;
    }
    if (path.size() >= 2 && path[1] == ':' && IsLetter(path[0])) {
      RemotePath where;
      {
        const std::lock_guard lock(mutex);
        const auto found = drives.find(std::string{ToUpper(path[0]), ':'});
        if (found == drives.end()) return ERROR_INVALID_DRIVE;
        where = found->second;
      }
      Result<std::string> rest = BelowResource(path.substr(2), pattern);
      if (!rest.ok()) return rest.status();
      where.rest = std::move(*rest);
      return Target{std::move(where), false};
    }
    Result<RemotePath> where = ParseUncPath(path, pattern);
    if (!where.ok()) {
      return where.status() == ERROR_BAD_NETPATH ? ERROR_PATH_NOT_FOUND : where.status();
    }
    const bool printer =
        where->resource.starts_with('@') && where->rest.empty() && !where->resources;
    return Target{std::move(*where), printer};
  }

  // ---- requests

  struct Exchange {
    SessionPtr session;
    ServerSession::Reply reply;
    RemotePath where;  // where the request was served, after any alias
  };

  // One request on the server of `where`, built for it by `build`, and repeated on the server
  // that an alias names. `build` gets the path as the server takes it.
  template <typename Build>
  Result<Exchange> OnPath(RemotePath where, bool pattern, bool printer, const Build& build,
                          ReplyShape shape, const std::stop_token& stop) {
    for (int hop = 0; hop <= kMostAliasHops; ++hop) {
      Result<std::string> path =
          printer ? Result<std::string>(Concat("\\", where.resource)) : WirePath(where);
      if (!path.ok()) return path.status();
      Result<SessionPtr> session = servers_.SessionOf(where.server, stop);
      if (!session.ok()) return session.status();
      Result<ByteVector> request = build(*path, where);
      if (!request.ok()) return request.status();
      Result<ServerSession::Reply> reply = (*session)->Call(*request, shape, {}, stop);
      if (!reply.ok()) return reply.status();
      if (std::optional<std::string> alias = AliasOf(*reply)) {
        // The other server gets its own session, with its own login or the default one.
        Result<RemotePath> next = ParseUncPath(*alias, pattern);
        if (!next.ok()) return ERROR_BAD_NET_RESP;
        where = std::move(*next);
        continue;
      }
      return Exchange{std::move(*session), std::move(*reply), std::move(where)};
    }
    return ERROR_BAD_NETPATH;
  }

  // A request on one file's session. The file's id is no good once its session has ended.
  Result<ServerSession::Reply> OnFile(OpenFile& file, Bytes request, ReplyShape shape,
                                      std::stop_token stop, Bytes data = {}) {
    Result<ServerSession::Ticket> ticket = [&]() -> Result<ServerSession::Ticket> {
      const std::shared_lock sending(file.sending);
      if (!file.usable()) return ERROR_INVALID_HANDLE;
      return file.session->Send(request, shape, data);
    }();
    if (!ticket.ok()) return ticket.status();
    return file.session->Wait(*ticket, std::move(stop));
  }

  std::shared_ptr<OpenFile> FileOf(uint64_t id) const {
    const std::lock_guard lock(mutex);
    const auto found = files.find(id);
    return found == files.end() ? nullptr : found->second;
  }

  std::shared_ptr<OpenSearch> SearchOf(uint64_t id) const {
    const std::lock_guard lock(mutex);
    const auto found = searches.find(id);
    return found == searches.end() ? nullptr : found->second;
  }

  uint64_t NewId() {
    const std::lock_guard lock(mutex);
    return next_id++;
  }
};

}  // namespace qm::redirector
