#include "workstation/redirector/files/drives.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "formats/snb/wire.h"
#include "platform/os2/driver.h"
#include "platform/os2/files.h"
#include "workstation/redirector/files/remote_path.h"

namespace qm::redirector {
namespace {

using os2::Caller;
using os2::FileStatus3;
using Reply = ServerSession::Reply;
using SessionPtr = std::shared_ptr<ServerSession>;

// How often a request may be sent on to the server that an alias names.
constexpr int kMostAliasHops = 4;
// The request flags word of the extended commands: 32-bit records.
constexpr uint32_t kRequestFlags = snb::request_flag::kPresent;
// A search asks for as many entries as fit this much of a reply.
constexpr uint32_t kSearchBuffer = 60 * 1024;
// The attributes that a rename moves: every kind of file and directory.
constexpr uint32_t kRenameAttributes = 0x37;
// The shared bit of a lock request's flags.
constexpr uint32_t kLockShared = 0x1;
// Waiting for a lock: the first pause and the longest.
constexpr std::chrono::milliseconds kFirstLockPause{5};
constexpr std::chrono::milliseconds kLongestLockPause{200};
constexpr uint32_t kForever = 0xFFFFFFFF;
constexpr uint64_t kLargestPosition = 0xFFFFFFFF;

// ---- building requests

template <Record T>
ByteVector Message(const T& fixed, size_t size = sizeof(T)) {
  ByteVector message(std::max(size, sizeof(T)), 0);
  std::memcpy(message.data(), &fixed, sizeof(T));
  return message;
}

snb::SnbRequestHeader HeaderOf(uint8_t command) {
  snb::SnbRequestHeader header{};
  header.signature = snb::kSignature;
  header.command = command;
  return header;
}

// Puts `text` and its NUL at `offset`, growing the message as needed.
void PutText(ByteVector& message, size_t offset, std::string_view text) {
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
Result<T> Layout(const Reply& reply) {
  ByteReader reader(reply.message);
  const T fixed = reader.Read<T>();
  if (!reader.ok()) return ERROR_BAD_NET_RESP;
  return fixed;
}

// A path on another server: error 18 and, at 14, its network path.
std::optional<std::string> AliasOf(const Reply& reply) {
  if (reply.status != ERROR_NO_MORE_FILES) return std::nullopt;
  ByteReader reader(reply.message);
  reader.Skip(snb::kBareReplySize);
  const Bytes rest = reader.TakeRest();
  if (rest.size() < 3 || rest[0] != '\\' || rest[1] != '\\') return std::nullopt;
  ByteReader text(rest);
  const std::string_view where = text.CString();
  if (!text.ok()) return std::nullopt;
  return std::string(where);
}

// The entries of a level-1 search behind a reply's fixed part: each a FindEntry3, a length, the
// name and a NUL, chained by offsets. Entries with names that cannot be used are dropped.
Status ReadEntries(Bytes entries, uint32_t count, std::vector<os2::RemoteEntry>* into) {
  size_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (offset >= entries.size()) return ERROR_BAD_NET_RESP;
    ByteReader reader(entries.subspan(offset));
    const auto entry = reader.Read<os2::FindEntry3>();
    const uint8_t length = reader.U8();
    const std::string_view name = reader.Text(length);
    if (!reader.ok()) return ERROR_BAD_NET_RESP;
    if (UsableListedName(name) && name.find('\0') == std::string_view::npos) {
      FileStatus3 status{};
      status.times = entry.times;
      status.size = entry.size;
      status.allocated = entry.allocated;
      status.attributes = entry.attributes;
      into->push_back({std::string(name), status});
    }
    const uint32_t next = entry.next_entry;
    if (next == 0) break;
    if (next < sizeof(os2::FindEntry3) + 1u + length) return ERROR_BAD_NET_RESP;
    offset += next;
  }
  return NO_ERROR;
}

FileStatus3 StatusOf(const snb::FileRecord& record) {
  FileStatus3 status{};
  status.times.write_date.bits = record.date;
  status.times.write_time.bits = record.time;
  status.times.creation_date = status.times.write_date;
  status.times.creation_time = status.times.write_time;
  status.times.access_date = status.times.write_date;
  status.times.access_time = status.times.write_time;
  status.size = record.size;
  status.allocated = record.size;
  status.attributes = record.attribute;
  return status;
}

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

}  // namespace

// A file open on a server: the session that opened it, whose end ends the file.
struct OpenFile {
  SessionPtr session;
  uint16_t handle = 0;
  int32_t process = 0;
  std::mutex mutex;  // guards failed_write
  Status failed_write = NO_ERROR;
};

struct OpenSearch {
  SessionPtr session;
  uint32_t handle = 0;
  bool ended = false;  // the server has closed it: the last batch came
  std::mutex mutex;    // one batch at a time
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
    Scope(State& state, const Caller& caller) : state_(state), process_(caller.process_id) {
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

  void Cancel(const Caller& caller) {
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
    const bool printer = where->resource.starts_with('@') && where->rest.empty();
    return Target{std::move(*where), printer};
  }

  // ---- requests

  struct Exchange {
    SessionPtr session;
    Reply reply;
    RemotePath where;  // where the request was served, after any alias
  };

  // One request on the server of `where`, built for it by `build`, and repeated on the server
  // that an alias names. `build` gets the path as the server takes it.
  template <typename Build>
  Result<Exchange> OnPath(RemotePath where, bool pattern, bool printer, const Build& build,
                          ReplyShape shape, std::stop_token stop) {
    for (int hop = 0; hop <= kMostAliasHops; ++hop) {
      Result<std::string> path =
          printer ? Result<std::string>(Concat("\\", where.resource)) : WirePath(where);
      if (!path.ok()) return path.status();
      Result<SessionPtr> session = servers_.SessionOf(where.server, stop);
      if (!session.ok()) return session.status();
      Result<ByteVector> request = build(*path, where);
      if (!request.ok()) return request.status();
      Result<Reply> reply = (*session)->Call(*request, shape, {}, stop);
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
  Result<Reply> OnFile(OpenFile& file, Bytes request, ReplyShape shape, std::stop_token stop,
                       Bytes data = {}) {
    if (!file.session->alive()) return ERROR_INVALID_HANDLE;
    return file.session->Call(request, shape, data, stop);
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

namespace {

using State = Drives::State;

void NoteFailedWrite(OpenFile& file, Status status) {
  const std::lock_guard lock(file.mutex);
  if (file.failed_write == NO_ERROR) file.failed_write = status;
}

Status TakeFailedWrite(OpenFile& file) {
  const std::lock_guard lock(file.mutex);
  return std::exchange(file.failed_write, NO_ERROR);
}

}  // namespace

Drives::Drives(Servers& servers) : state_(std::make_unique<State>(servers)) {}
Drives::~Drives() = default;

// ---- attachments

Status Drives::Attach(std::string_view device_name, Bytes attach_data) {
  const std::string device = DeviceName(device_name);
  if (device.empty()) return ERROR_INVALID_DRIVE;
  ByteReader reader(attach_data);
  const std::string_view network_path = reader.CString();
  if (!reader.ok()) return ERROR_INVALID_PARAMETER;
  std::string_view password = reader.CString();
  if (!reader.ok()) password = {};
  Result<RemotePath> where = ParseNetworkPath(network_path);
  if (!where.ok()) return where.status();
  const bool printer = where->resource.starts_with('@');
  if (printer == IsDrive(device)) return ERROR_BAD_DEV_TYPE;
  {
    const std::lock_guard lock(state_->mutex);
    const bool used = IsDrive(device)
                          ? state_->drives.contains(device)
                          : std::any_of(state_->devices.begin(), state_->devices.end(),
                                        [&](const auto& entry) { return entry.first == device; });
    if (used) return ERROR_ALREADY_ASSIGNED;
  }
  Servers& servers = state_->servers_;
  // A password logs in as the user of the server's login, or else as the default user.
  if (!password.empty()) {
    std::string user;
    uint8_t adapter = 255;
    for (const Servers::LoginEntry& login : servers.Logins()) {
      if (login.server == where->server) {
        user = login.user;
        adapter = login.adapter;
      }
    }
    if (user.empty()) user = servers.default_login().user;
    if (user.empty()) return ERROR_INVALID_PASSWORD;
    if (Status status = servers.Login(where->server, user, password, adapter)) return status;
  }
  // The resource must exist: the server tells what it is.
  Result<SessionPtr> session = servers.SessionOf(where->server);
  if (!session.ok()) return session.status();
  snb::NamedResourceRequest fixed{HeaderOf(snb::SNB_GET_LINK_INFO), 1};
  Result<Reply> reply = (*session)->Call(PathMessage(fixed, where->resource));
  if (!reply.ok()) return reply.status();
  switch (reply->status) {
    case NO_ERROR:
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NET_NAME:
      return ERROR_BAD_NET_NAME;
    default:
      return reply->status;
  }
  const std::lock_guard lock(state_->mutex);
  if (IsDrive(device)) {
    if (!state_->drives.emplace(device, *where).second) return ERROR_ALREADY_ASSIGNED;
  } else {
    for (const auto& entry : state_->devices) {
      if (entry.first == device) return ERROR_ALREADY_ASSIGNED;
    }
    state_->devices.emplace_back(device, *where);
  }
  return NO_ERROR;
}

Status Drives::Detach(std::string_view device_name) {
  const std::string device = DeviceName(device_name);
  const std::lock_guard lock(state_->mutex);
  if (IsDrive(device)) return state_->drives.erase(device) ? NO_ERROR : ERROR_INVALID_DRIVE;
  auto& devices = state_->devices;
  const auto found = std::find_if(devices.begin(), devices.end(),
                                  [&](const auto& entry) { return entry.first == device; });
  if (device.empty() || found == devices.end()) return ERROR_INVALID_DRIVE;
  devices.erase(found);
  return NO_ERROR;
}

Result<std::string> Drives::NetworkPathOf(std::string_view device_name) const {
  const std::string device = DeviceName(device_name);
  const std::lock_guard lock(state_->mutex);
  const RemotePath* where = nullptr;
  if (IsDrive(device)) {
    const auto found = state_->drives.find(device);
    if (found != state_->drives.end()) where = &found->second;
  } else {
    for (const auto& entry : state_->devices) {
      if (entry.first == device) where = &entry.second;
    }
  }
  if (where == nullptr) return ERROR_INVALID_DRIVE;
  return Concat("\\\\", where->server, "\\", where->resource);
}

std::vector<Drives::Attached> Drives::List() const {
  const std::lock_guard lock(state_->mutex);
  std::vector<Attached> list;
  auto add = [&](const std::string& device, const RemotePath& where) {
    list.push_back({device, Concat("\\\\", where.server, "\\", where.resource)});
  };
  for (const auto& [device, where] : state_->drives) add(device, where);
  for (const auto& [device, where] : state_->devices) add(device, where);
  return list;
}

bool Drives::Owns(std::string_view path) {
  if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
      (path[1] == '\\' || path[1] == '/')) {
    return true;
  }
  const std::string device = DeviceName(
      path.size() >= 2 && path[1] == ':' && IsLetter(path[0]) ? path.substr(0, 2) : path);
  if (device.empty()) return false;
  const std::lock_guard lock(state_->mutex);
  if (IsDrive(device)) return state_->drives.contains(device);
  return std::any_of(state_->devices.begin(), state_->devices.end(),
                     [&](const auto& entry) { return entry.first == device; });
}

// ---- files

Result<os2::RemoteOpened> Drives::Open(const Caller& caller, std::string_view path,
                                       uint32_t open_flags, uint32_t open_mode, uint32_t attributes,
                                       uint32_t size) {
  Result<Target> target = state_->Resolve(path, false);
  if (!target.ok()) return target.status();
  const State::Scope scope(*state_, caller);
  const uint16_t process = state_->TakeProcessId(caller.process_id);
  auto build = [&](std::string_view wire, const RemotePath&) -> Result<ByteVector> {
    snb::OpenEaRequest fixed{};
    fixed.header = HeaderOf(snb::SNB_OPEN_EA);
    fixed.flags = kRequestFlags;
    fixed.ea_length = 0;
    fixed.process_id = process;
    fixed.mode = open_mode;
    fixed.attribute = attributes;
    fixed.open_flags = open_flags;
    // The fixed part of 314 bytes, and an empty EA list's size word behind it.
    ByteVector message = Message(fixed, snb::kPathFixed314 + sizeof(Le32));
    if (wire.size() + 1 > snb::kPathFixed314 - sizeof(fixed)) return ERROR_FILENAME_EXCED_RANGE;
    PutText(message, sizeof(fixed), wire);
    return message;
  };
  Result<State::Exchange> exchange =
      state_->OnPath(target->where, false, target->printer, build, ReplyShape::kOne, scope.token());
  if (!exchange.ok() || exchange->reply.status != NO_ERROR) {
    state_->DropProcessId(caller.process_id);
    return exchange.ok() ? exchange->reply.status : exchange.status();
  }
  Result<snb::OpenEaReply> reply = Layout<snb::OpenEaReply>(exchange->reply);
  if (!reply.ok()) {
    state_->DropProcessId(caller.process_id);
    return reply.status();
  }
  auto file = std::make_shared<OpenFile>();
  file->session = exchange->session;
  file->handle = reply->handle;
  file->process = caller.process_id;
  os2::RemoteOpened opened;
  opened.action = reply->action;
  opened.status = StatusOf(reply->record);
  opened.file = state_->NewId();
  {
    const std::lock_guard lock(state_->mutex);
    state_->files.emplace(opened.file, file);
  }
  // A created or replaced file of a given size.
  if (size != 0 && opened.action != os2::kFileExisted) {
    if (Status status = SetSize(caller, opened.file, size)) {
      Ignore(Close(caller, opened.file));
      return status;
    }
    opened.status.size = size;
  }
  return opened;
}

Status Drives::Close(const Caller& caller, uint64_t id) {
  std::shared_ptr<OpenFile> file;
  {
    const std::lock_guard lock(state_->mutex);
    const auto found = state_->files.find(id);
    if (found == state_->files.end()) return ERROR_INVALID_HANDLE;
    file = std::move(found->second);
    state_->files.erase(found);
  }
  state_->DropProcessId(file->process);
  const State::Scope scope(*state_, caller);
  const snb::HandleRequest request{HeaderOf(snb::SNB_CLOSE_FILE), file->handle};
  Result<Reply> reply = state_->OnFile(*file, BytesOf(request), ReplyShape::kOne, scope.token());
  const Status failed = TakeFailedWrite(*file);
  if (!reply.ok()) return reply.status();
  return failed != NO_ERROR ? failed : reply->status;
}

Status Drives::Read(const Caller& caller, uint64_t id, uint32_t position, MutableBytes buffer,
                    uint32_t* count) {
  *count = 0;
  const std::shared_ptr<OpenFile> file = state_->FileOf(id);
  if (!file) return ERROR_INVALID_HANDLE;
  const State::Scope scope(*state_, caller);
  // Nothing lies past the largest position.
  const size_t wanted =
      std::min<uint64_t>(buffer.size(), kLargestPosition + 1 - uint64_t{position});
  if (!file->session->alive()) return ERROR_INVALID_HANDLE;
  // The pieces go out at once; the server answers them in order.
  std::vector<std::pair<ServerSession::Ticket, uint32_t>> pieces;
  for (size_t done = 0; done < wanted; done += ServerSession::kLargestTransfer) {
    const auto piece =
        static_cast<uint32_t>(std::min<size_t>(wanted - done, ServerSession::kLargestTransfer));
    snb::TransferRequest request{};
    request.header = HeaderOf(snb::SNB_FILE_READ);
    request.handle = file->handle;
    request.position = static_cast<uint32_t>(position + done);
    request.count = static_cast<uint16_t>(piece);
    Result<ServerSession::Ticket> ticket =
        file->session->Send(BytesOf(request), ReplyShape::kReadStream);
    if (!ticket.ok()) {
      if (pieces.empty()) return ticket.status();
      break;
    }
    pieces.emplace_back(std::move(*ticket), piece);
  }
  Status result = NO_ERROR;
  bool short_read = false;
  for (auto& [ticket, piece] : pieces) {
    Result<Reply> reply = file->session->Wait(ticket, scope.token());
    if (short_read || result != NO_ERROR) continue;  // the rest are dropped
    if (!reply.ok()) {
      result = reply.status();
      continue;
    }
    const size_t got = std::min<size_t>(reply->more.size(), piece);
    CopyBytes(Bytes(reply->more).first(got), buffer.subspan(*count, got));
    *count += static_cast<uint32_t>(got);
    if (reply->status != NO_ERROR) {
      if (*count == 0) result = reply->status;
      short_read = true;
    } else if (got < piece) {
      short_read = true;
    }
  }
  // What was read counts; a failure only when nothing was.
  return *count != 0 ? NO_ERROR : result;
}

Status Drives::Write(const Caller& caller, uint64_t id, uint32_t position, Bytes bytes,
                     uint32_t* count) {
  *count = 0;
  const std::shared_ptr<OpenFile> file = state_->FileOf(id);
  if (!file) return ERROR_INVALID_HANDLE;
  if (!file->session->alive()) return ERROR_INVALID_HANDLE;
  // A write of no bytes would set the file's size: nothing is sent.
  if (bytes.empty()) return NO_ERROR;
  if (uint64_t{position} + bytes.size() - 1 > kLargestPosition) return ERROR_DISK_FULL;
  const State::Scope scope(*state_, caller);
  std::vector<std::pair<ServerSession::Ticket, uint32_t>> pieces;
  for (size_t done = 0; done < bytes.size(); done += ServerSession::kLargestTransfer) {
    const auto piece = static_cast<uint32_t>(
        std::min<size_t>(bytes.size() - done, ServerSession::kLargestTransfer));
    snb::TransferRequest request{};
    request.header = HeaderOf(snb::SNB_FILE_WRITE);
    request.handle = file->handle;
    request.position = static_cast<uint32_t>(position + done);
    request.count = static_cast<uint16_t>(piece);
    Result<ServerSession::Ticket> ticket =
        file->session->Send(BytesOf(request), ReplyShape::kWriteStream, bytes.subspan(done, piece));
    if (!ticket.ok()) {
      if (pieces.empty()) return ticket.status();
      break;
    }
    pieces.emplace_back(std::move(*ticket), piece);
  }
  Status result = NO_ERROR;
  bool stopped = false;
  for (auto& [ticket, piece] : pieces) {
    Result<Reply> reply = file->session->Wait(ticket, scope.token());
    if (stopped) continue;
    if (!reply.ok()) {
      result = reply.status();
      stopped = true;
      continue;
    }
    if (reply->status != NO_ERROR) {
      result = reply->status;
      stopped = true;
      continue;
    }
    Result<snb::LongReply> written = Layout<snb::LongReply>(*reply);
    if (!written.ok()) {
      result = written.status();
      stopped = true;
      continue;
    }
    const uint32_t done = std::min<uint32_t>(written->value, piece);
    *count += done;
    if (done < piece) stopped = true;  // the disk is full: the rest is not counted
  }
  if (result != NO_ERROR) NoteFailedWrite(*file, result);
  return *count != 0 && result != ERROR_INTERRUPT ? NO_ERROR : result;
}

Status Drives::SetSize(const Caller& caller, uint64_t id, uint32_t size) {
  const std::shared_ptr<OpenFile> file = state_->FileOf(id);
  if (!file) return ERROR_INVALID_HANDLE;
  const State::Scope scope(*state_, caller);
  // A write of no bytes sets the file's size to its position.
  snb::TransferRequest request{};
  request.header = HeaderOf(snb::SNB_FILE_WRITE);
  request.handle = file->handle;
  request.position = size;
  request.count = 0;
  Result<Reply> reply = state_->OnFile(*file, BytesOf(request), ReplyShape::kOne, scope.token());
  if (!reply.ok()) return reply.status();
  return reply->status;
}

Status Drives::Flush(const Caller& caller, uint64_t id) {
  const std::shared_ptr<OpenFile> file = state_->FileOf(id);
  if (!file) return ERROR_INVALID_HANDLE;
  const State::Scope scope(*state_, caller);
  const snb::HandleRequest request{HeaderOf(snb::SNB_COMMIT_FILE), file->handle};
  Result<Reply> reply = state_->OnFile(*file, BytesOf(request), ReplyShape::kOne, scope.token());
  const Status failed = TakeFailedWrite(*file);
  if (!reply.ok()) return reply.status();
  return failed != NO_ERROR ? failed : reply->status;
}

Result<FileStatus3> Drives::QueryFile(const Caller& caller, uint64_t id) {
  const std::shared_ptr<OpenFile> file = state_->FileOf(id);
  if (!file) return ERROR_INVALID_HANDLE;
  const State::Scope scope(*state_, caller);
  snb::QueryFileInfoRequest fixed{};
  fixed.header = HeaderOf(snb::SNB_QUERY_FILE_INFO);
  fixed.handle = file->handle;
  fixed.flags = kRequestFlags;
  fixed.buffer_size = sizeof(FileStatus3);
  fixed.level = os2::kLevelStandard;
  const ByteVector request = Message(fixed, snb::kQueryFileInfoFixed);
  Result<Reply> reply = state_->OnFile(*file, request, ReplyShape::kOne, scope.token());
  if (!reply.ok()) return reply.status();
  if (reply->status != NO_ERROR) return reply->status;
  ByteReader reader(reply->message);
  const auto head = reader.Read<snb::ExtendedLengthReply>();
  const auto status = reader.Read<FileStatus3>();
  if (!reader.ok() || head.length < sizeof(FileStatus3)) return ERROR_BAD_NET_RESP;
  return status;
}

Status Drives::SetFile(const Caller& caller, uint64_t id, const FileStatus3& status) {
  const std::shared_ptr<OpenFile> file = state_->FileOf(id);
  if (!file) return ERROR_INVALID_HANDLE;
  const State::Scope scope(*state_, caller);
  snb::SetFileInfoRequest fixed{};
  fixed.header = HeaderOf(snb::SNB_SET_FILE_INFO);
  fixed.handle = file->handle;
  fixed.flags = kRequestFlags;
  fixed.data_length = sizeof(FileStatus3);
  fixed.level = os2::kLevelStandard;
  ByteVector request = Message(fixed, snb::kSetFileInfoFixed + sizeof(FileStatus3));
  std::memcpy(request.data() + snb::kSetFileInfoFixed, &status, sizeof status);
  Result<Reply> reply = state_->OnFile(*file, request, ReplyShape::kOne, scope.token());
  if (!reply.ok()) return reply.status();
  return reply->status;
}

Status Drives::Lock(const Caller& caller, uint64_t id, uint32_t unlock_offset,
                    uint32_t unlock_length, uint32_t lock_offset, uint32_t lock_length,
                    uint32_t timeout_ms, bool shared) {
  const std::shared_ptr<OpenFile> file = state_->FileOf(id);
  if (!file) return ERROR_INVALID_HANDLE;
  const State::Scope scope(*state_, caller);
  auto request = [&](uint32_t u_offset, uint32_t u_length, uint32_t l_offset, uint32_t l_length) {
    snb::LockTimeoutRequest fixed{};
    fixed.header = HeaderOf(snb::SNB_LOCK_RANGE_TIMEOUT);
    fixed.handle = file->handle;
    fixed.timeout_ms = 0;  // the server never waits: a session is never held up
    fixed.unlock_offset = u_offset;
    fixed.unlock_length = u_length;
    fixed.lock_offset = l_offset;
    fixed.lock_length = l_length;
    fixed.flags = shared ? kLockShared : 0;
    return fixed;
  };
  // The unlock first, alone, so that a lock that must be tried again does not unlock again.
  if (unlock_length != 0 || lock_length == 0) {
    const auto fixed = request(unlock_offset, unlock_length, 0, 0);
    Result<Reply> reply = state_->OnFile(*file, BytesOf(fixed), ReplyShape::kOne, scope.token());
    if (!reply.ok()) return reply.status();
    if (reply->status != NO_ERROR) return reply->status;
  }
  if (lock_length == 0) return NO_ERROR;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::milliseconds pause = kFirstLockPause;
  const std::stop_token stop = scope.token();
  for (;;) {
    const auto fixed = request(0, 0, lock_offset, lock_length);
    Result<Reply> reply = state_->OnFile(*file, BytesOf(fixed), ReplyShape::kOne, stop);
    if (!reply.ok()) return reply.status();
    if (reply->status != ERROR_LOCK_VIOLATION) return reply->status;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (timeout_ms != kForever && waited >= std::chrono::milliseconds(timeout_ms)) {
      return ERROR_LOCK_VIOLATION;
    }
    // A short pause that a cancel cuts short.
    const auto left = std::chrono::milliseconds(timeout_ms) -
                      std::chrono::duration_cast<std::chrono::milliseconds>(waited);
    const auto nap = timeout_ms == kForever ? pause : std::min(pause, left);
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, nap, [] { return false; });
    if (stop.stop_requested()) return ERROR_INTERRUPT;
    pause = std::min(pause * 2, kLongestLockPause);
  }
}

// ---- paths

Result<FileStatus3> Drives::QueryPath(const Caller& caller, std::string_view path) {
  Result<Target> target = state_->Resolve(path, false);
  if (!target.ok()) return target.status();
  if (target->printer) return ERROR_NOT_SUPPORTED;
  const State::Scope scope(*state_, caller);
  auto build = [](std::string_view wire, const RemotePath&) -> Result<ByteVector> {
    snb::QueryPathInfoRequest fixed{};
    fixed.header = HeaderOf(snb::SNB_QUERY_PATH_INFO);
    fixed.flags = kRequestFlags;
    fixed.buffer_size = sizeof(FileStatus3);
    fixed.level = os2::kLevelStandard;
    if (wire.size() + 1 > snb::kQueryPathInfoFixed - sizeof(fixed)) {
      return ERROR_FILENAME_EXCED_RANGE;
    }
    return PathMessage(fixed, wire, sizeof(fixed), snb::kQueryPathInfoFixed);
  };
  Result<State::Exchange> exchange =
      state_->OnPath(target->where, false, false, build, ReplyShape::kOne, scope.token());
  if (!exchange.ok()) return exchange.status();
  if (exchange->reply.status != NO_ERROR) return exchange->reply.status;
  ByteReader reader(exchange->reply.message);
  const auto head = reader.Read<snb::ExtendedLengthReply>();
  const auto status = reader.Read<FileStatus3>();
  if (!reader.ok() || head.length < sizeof(FileStatus3)) return ERROR_BAD_NET_RESP;
  return status;
}

Status Drives::SetPath(const Caller& caller, std::string_view path, const FileStatus3& status) {
  Result<Target> target = state_->Resolve(path, false);
  if (!target.ok()) return target.status();
  if (target->printer) return ERROR_NOT_SUPPORTED;
  const State::Scope scope(*state_, caller);
  auto build = [&status](std::string_view wire, const RemotePath&) -> Result<ByteVector> {
    snb::SetPathInfoRequest fixed{};
    fixed.header = HeaderOf(snb::SNB_SET_PATH_INFO);
    fixed.flags = kRequestFlags;
    fixed.data_length = sizeof(FileStatus3);
    fixed.level = os2::kLevelStandard;
    if (wire.size() + 1 > snb::kSetPathInfoFixed - sizeof(fixed)) {
      return ERROR_FILENAME_EXCED_RANGE;
    }
    ByteVector message =
        PathMessage(fixed, wire, sizeof(fixed), snb::kSetPathInfoFixed + sizeof(FileStatus3));
    std::memcpy(message.data() + snb::kSetPathInfoFixed, &status, sizeof status);
    return message;
  };
  Result<State::Exchange> exchange =
      state_->OnPath(target->where, false, false, build, ReplyShape::kOne, scope.token());
  if (!exchange.ok()) return exchange.status();
  return exchange->reply.status;
}

namespace {

// A request of a command whose only field is the path behind the header.
auto PlainPath(uint8_t command) {
  return [command](std::string_view wire, const RemotePath&) -> Result<ByteVector> {
    return PathMessage(HeaderOf(command), wire);
  };
}

}  // namespace

Status Drives::Delete(const Caller& caller, std::string_view path) {
  Result<Target> target = state_->Resolve(path, false);
  if (!target.ok()) return target.status();
  if (target->printer || target->where.rest.empty()) return ERROR_ACCESS_DENIED;
  const State::Scope scope(*state_, caller);
  Result<State::Exchange> exchange =
      state_->OnPath(target->where, false, false, PlainPath(snb::SNB_DELETE_FILE), ReplyShape::kOne,
                     scope.token());
  if (!exchange.ok()) return exchange.status();
  return exchange->reply.status;
}

Status Drives::Move(const Caller& caller, std::string_view from, std::string_view to) {
  Result<Target> source = state_->Resolve(from, false);
  if (!source.ok()) return source.status();
  Result<Target> target = state_->Resolve(to, false);
  if (!target.ok()) return target.status();
  if (source->printer || target->printer) return ERROR_ACCESS_DENIED;
  if (source->where.server != target->where.server ||
      source->where.resource != target->where.resource) {
    return ERROR_NOT_SAME_DEVICE;
  }
  if (source->where.rest.empty() || target->where.rest.empty()) return ERROR_ACCESS_DENIED;
  const State::Scope scope(*state_, caller);
  const std::string target_rest = target->where.rest;
  auto build = [&target_rest](std::string_view wire,
                              const RemotePath& where) -> Result<ByteVector> {
    // The target lies on the same resource as the source, wherever an alias took it.
    Result<std::string> to_wire = WirePath({where.server, where.resource, target_rest});
    if (!to_wire.ok()) return to_wire.status();
    snb::RenameExRequest fixed{};
    fixed.header = HeaderOf(snb::SNB_RENAME_EX);
    fixed.attribute = kRenameAttributes;
    constexpr size_t kRoom = snb::kRenameExTargetOffset - sizeof(fixed);
    if (wire.size() + 1 > kRoom || to_wire->size() + 1 > kRoom) return ERROR_FILENAME_EXCED_RANGE;
    ByteVector message = Message(fixed, snb::kRenameExFixed);
    PutText(message, sizeof(fixed), wire);
    PutText(message, snb::kRenameExTargetOffset, *to_wire);
    return message;
  };
  Result<State::Exchange> exchange =
      state_->OnPath(source->where, false, false, build, ReplyShape::kOne, scope.token());
  if (!exchange.ok()) return exchange.status();
  return exchange->reply.status;
}

Status Drives::CreateDir(const Caller& caller, std::string_view path) {
  Result<Target> target = state_->Resolve(path, false);
  if (!target.ok()) return target.status();
  if (target->printer) return ERROR_ACCESS_DENIED;
  if (target->where.rest.empty()) return ERROR_ACCESS_DENIED;
  const State::Scope scope(*state_, caller);
  Result<State::Exchange> exchange = state_->OnPath(
      target->where, false, false, PlainPath(snb::SNB_CREATE_DIR), ReplyShape::kOne, scope.token());
  if (!exchange.ok()) return exchange.status();
  return exchange->reply.status;
}

Status Drives::DeleteDir(const Caller& caller, std::string_view path) {
  Result<Target> target = state_->Resolve(path, false);
  if (!target.ok()) return target.status();
  if (target->printer) return ERROR_ACCESS_DENIED;
  if (target->where.rest.empty()) return ERROR_CURRENT_DIRECTORY;
  const State::Scope scope(*state_, caller);
  Result<State::Exchange> exchange = state_->OnPath(
      target->where, false, false, PlainPath(snb::SNB_DELETE_DIR), ReplyShape::kOne, scope.token());
  if (!exchange.ok()) return exchange.status();
  return exchange->reply.status;
}

Result<os2::RemoteSpace> Drives::QuerySpace(const Caller& caller, std::string_view path) {
  Result<Target> target = state_->Resolve(path, false);
  if (!target.ok()) return target.status();
  if (target->printer) return ERROR_NOT_SUPPORTED;
  target->where.rest.clear();  // the drive's, wherever on it
  const State::Scope scope(*state_, caller);
  auto build = [](std::string_view wire, const RemotePath&) -> Result<ByteVector> {
    snb::QueryFsInfoRequest fixed{};
    fixed.header = HeaderOf(snb::SNB_QUERY_FS_INFO);
    fixed.flags = kRequestFlags;
    fixed.buffer_size = sizeof(os2::FsAllocate);
    fixed.level = 1;
    return PathMessage(fixed, wire);
  };
  Result<State::Exchange> exchange =
      state_->OnPath(target->where, false, false, build, ReplyShape::kOne, scope.token());
  if (!exchange.ok()) return exchange.status();
  if (exchange->reply.status != NO_ERROR) return exchange->reply.status;
  ByteReader reader(exchange->reply.message);
  const auto head = reader.Read<snb::ExtendedLengthReply>();
  const auto allocation = reader.Read<os2::FsAllocate>();
  if (!reader.ok() || head.length < sizeof(os2::FsAllocate)) return ERROR_BAD_NET_RESP;
  os2::RemoteSpace space;
  space.sectors_per_unit = allocation.sectors_per_unit;
  space.units = allocation.units;
  space.free_units = allocation.units_free;
  space.bytes_per_sector = allocation.bytes_per_sector;
  return space;
}

// ---- searches

Result<os2::RemoteFiles::Found> Drives::FindFirst(const Caller& caller, std::string_view pattern,
                                                  uint32_t attributes, uint32_t most) {
  Result<Target> target = state_->Resolve(pattern, true);
  if (!target.ok()) return target.status();
  if (target->printer) return ERROR_NOT_SUPPORTED;
  if (target->where.rest.empty()) return ERROR_PATH_NOT_FOUND;  // a root is no pattern
  const State::Scope scope(*state_, caller);
  auto build = [&](std::string_view wire, const RemotePath&) -> Result<ByteVector> {
    snb::FindFirstEaRequest fixed{};
    fixed.header = HeaderOf(snb::SNB_FIND_FIRST_EA);
    fixed.flags = kRequestFlags;
    fixed.buffer_size = kSearchBuffer;
    fixed.attribute = attributes;
    fixed.level = os2::kLevelStandard;
    fixed.wanted = std::max<uint32_t>(most, 1);
    if (wire.size() + 1 > snb::kPathFixed314 - sizeof(fixed)) return ERROR_FILENAME_EXCED_RANGE;
    return PathMessage(fixed, wire, sizeof(fixed), snb::kPathFixed314 + sizeof(Le32));
  };
  Result<State::Exchange> exchange =
      state_->OnPath(target->where, true, false, build, ReplyShape::kOne, scope.token());
  if (!exchange.ok()) return exchange.status();
  const Reply& reply = exchange->reply;
  if (reply.status != NO_ERROR && reply.status != ERROR_NO_MORE_FILES) return reply.status;
  ByteReader reader(reply.message);
  const auto head = reader.Read<snb::FindFirstEaReply>();
  if (!reader.ok()) {
    // A failure may come as a bare status reply.
    return reply.status != NO_ERROR ? reply.status : ERROR_BAD_NET_RESP;
  }
  Found found;
  if (Status status = ReadEntries(reader.TakeRest(), head.count, &found.entries)) return status;
  auto search = std::make_shared<OpenSearch>();
  search->session = exchange->session;
  search->handle = head.search_handle;
  // The server ends a search that it has run to its end.
  search->ended = reply.status == ERROR_NO_MORE_FILES;
  if (search->ended && found.entries.empty()) return ERROR_NO_MORE_FILES;
  found.search = state_->NewId();
  const std::lock_guard lock(state_->mutex);
  state_->searches.emplace(found.search, std::move(search));
  return found;
}

Result<std::vector<os2::RemoteEntry>> Drives::FindNext(const Caller& caller, uint64_t id,
                                                       uint32_t most) {
  const std::shared_ptr<OpenSearch> search = state_->SearchOf(id);
  if (!search) return ERROR_INVALID_HANDLE;
  const State::Scope scope(*state_, caller);
  const std::lock_guard one_batch(search->mutex);
  if (search->ended) return ERROR_NO_MORE_FILES;
  if (!search->session->alive()) return ERROR_INVALID_HANDLE;
  std::vector<os2::RemoteEntry> entries;
  // A batch may come back without usable names; then the next one is asked for.
  while (entries.empty()) {
    snb::FindNextEaRequest fixed{};
    fixed.header = HeaderOf(snb::SNB_FIND_NEXT_EA);
    fixed.search_handle = search->handle;
    fixed.flags = kRequestFlags;
    fixed.buffer_size = kSearchBuffer;
    fixed.level = os2::kLevelStandard;
    fixed.wanted = std::max<uint32_t>(most, 1);
    const ByteVector request = Message(fixed, sizeof(fixed) + sizeof(Le32));
    Result<Reply> reply = search->session->Call(request, ReplyShape::kOne, {}, scope.token());
    if (!reply.ok()) return reply.status();
    if (reply->status != NO_ERROR && reply->status != ERROR_NO_MORE_FILES) return reply->status;
    ByteReader reader(reply->message);
    const auto head = reader.Read<snb::FindNextEaReply>();
    if (!reader.ok()) return reply->status != NO_ERROR ? reply->status : ERROR_BAD_NET_RESP;
    if (Status status = ReadEntries(reader.TakeRest(), head.count, &entries)) return status;
    if (reply->status == ERROR_NO_MORE_FILES || head.count == 0) {
      search->ended = true;
      break;
    }
  }
  if (entries.empty()) return ERROR_NO_MORE_FILES;
  return entries;
}

Status Drives::FindClose(const Caller& caller, uint64_t id) {
  std::shared_ptr<OpenSearch> search;
  {
    const std::lock_guard lock(state_->mutex);
    const auto found = state_->searches.find(id);
    if (found == state_->searches.end()) return ERROR_INVALID_HANDLE;
    search = std::move(found->second);
    state_->searches.erase(found);
  }
  if (!search->session->alive()) return NO_ERROR;  // the server has forgotten it already
  const State::Scope scope(*state_, caller);
  snb::FindCloseRequest fixed{};
  fixed.header = HeaderOf(snb::SNB_FIND_CLOSE);
  fixed.search_handle = search->handle;
  fixed.flags = kRequestFlags;
  Result<Reply> reply = search->session->Call(BytesOf(fixed), ReplyShape::kOne, {}, scope.token());
  if (!reply.ok()) return reply.status();
  // A search that the server ended at its last entry is closed there already.
  if (search->ended && reply->status == ERROR_INVALID_HANDLE) return NO_ERROR;
  return reply->status;
}

void Drives::Cancel(const Caller& caller) { state_->Cancel(caller); }

}  // namespace qm::redirector
