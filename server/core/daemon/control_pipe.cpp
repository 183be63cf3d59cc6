/*
 * Answers binary requests on a named pipe, one client after another, from a thread of its own.
 * Start creates the pipe and the thread; Serve loops over the connections, and ServeClient reads
 * one message, has ProcessControlRequest build the answer in a buffer that Serve allocated once,
 * writes it and disconnects. An answer is a single 32-bit word or a structure, and its length
 * tells how much of the buffer to send. Two atomics link Stop and the thread: stopping_ asks for
 * the end and ended_ reports it, and Stop closes the pipe only once the thread is gone.
 */
#include "server/core/daemon/control_pipe.h"

#include <algorithm>
#include <new>
#include <vector>

#include "base/text.h"
#include "formats/control_pipe.h"
#include "platform/os2/files.h"
#include "server/core/daemon/daemon.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/bodies.h"
#include "server/core/objects/objects.h"
#include "server/core/security/security.h"

namespace qm::core {
namespace {

constexpr const char* kModule = "OS2THRD";
constexpr uint32_t kLineBuffer = 498;
constexpr uint32_t kLineCreate = 508;
constexpr uint32_t kLinePipe = 539;
constexpr uint32_t kLineException = 451;
constexpr uint32_t kErrorsInARow = 5;
constexpr uint32_t kMaxPriorityLevel = 3;
constexpr uint32_t kReservedFiles = 7;  // the files that the server keeps for itself
constexpr int32_t kPipePriorityDelta = 5;
constexpr uint32_t kStopStepMs = 10;
constexpr uint32_t kRequestWaitMs = 1000;
constexpr uint32_t kRequestPollMs = 5;
constexpr const char* kVersion = "1.00.41";

ControlReply Word(ByteWriter& out, uint32_t value) {
  out.U32(value);
  return {static_cast<uint32_t>(out.written().size())};
}

// Levels 0 to 3 of the tools and the priority classes of request threads.
constexpr uint32_t kClassOfLevel[] = {kPriorityIdle, kPriorityRegular, kPriorityForegroundServer,
                                      kPriorityTimeCritical};

// Reverses kClassOfLevel for the reply to a tool. A class without a case of its own reads back as
// its number less one, so class 2 gives level 1; a change to the table must keep both directions
// in step.
uint32_t LevelOfClass(uint32_t priority_class) {
  switch (priority_class) {
    case kPriorityForegroundServer:
      return kControlPriorityServer;
    case kPriorityTimeCritical:
      return kControlPriorityTimeCritical;
    default:
      return priority_class - 1;
  }
}

ServerStatus CurrentStatus() {
  const KernelInfo& k = *pKernInfo;
  // CancelShutdown clears the flags but leaves dwShutdownSeconds as it was, so the seconds count
  // only while kPending is set.
  const bool pending = (k.dwShutdownFlags.load() & shutdown_flag::kPending) != 0;
  return {.logins = k.dwCurrNumLogins.load(),
          .open_files = k.dwOpenFiles.load(),
          .shutdown_seconds = pending ? k.dwShutdownSeconds.load() : kControlNoShutdown};
}

ServerSettings Settings() {
  const KernelInfo& k = *pKernInfo;
  ServerSettings s{};
  // Loaded once, so that all the option flags in one reply come from the same moment.
  const uint32_t options = k.dwOptions.load();
  const auto on = [options](uint32_t bit) { return (options & bit) != 0 ? 1u : 0u; };
  s.max_logins = k.dwMaxLogins.load();
  // The smaller value is subtracted, since the unsigned result would wrap below zero: a limit of
  // 100 is reported as 93, a limit of 5 as 0.
  s.max_files = k.dwMaxFiles.load() - std::min(k.dwMaxFiles.load(), kReservedFiles);
  s.dir_handles = k.dwDirHandles.load();
  s.lock_wait_ms = k.dwLockWaitMs.load();
  s.remote_control = on(option::kRemoteControl);
  s.auditing = on(option::kAuditing);
  s.notification = on(option::kNotification);
  s.print_server = on(option::kPrintServer);
  s.remote_print_servers = on(option::kRemotePrint);
  s.login_security = on(option::kLoginSecurity);
  s.resource_acls = on(option::kResourceAcls);
  s.file_acls = on(option::kFileAcls);
  s.group_acls = on(option::kGroupAcls);
  // Without the server-to-server module the list stays empty.
  Ignore(Status{DoRmtSvrRequest(s.account_servers.data(), kRmtSvrSettingsList)});
  s.server_name.Assign(k.szServerName.view());
  s.control_dir.AssignTerminated(k.szCtrlDir.view());
  s.version.AssignTerminated(kVersion);
  for (size_t i = 0; i < kAdapterCount; ++i) s.name_numbers[i] = k.abNameNumber[i].load();
  s.snb_buffer_size = k.dwSnbBufferSize.load();
  s.identification = on(option::kIdentification);
  s.version_again.AssignTerminated(kVersion);
  return s;
}

void DescribeConnection(const HandleSlot& slot, HandleDescription& d) {
  const auto& connection = *static_cast<const ConnectionBody*>(slot.body);
  d.session_id = connection.firstSessionId;
  d.second_session_id = connection.secondSessionId;
  d.bytes = connection.bytes.load();
  d.requests = connection.requests.load();
  uint32_t state = 0;
  uint32_t last_command = 0;
  // The second session id is passed first. When the call fails, both session values stay at the
  // zero they got in DescribeHandle.
  if (GetUserInfo(connection.secondSessionId, connection.firstSessionId, &state, &last_command) ==
      0) {
    d.session_value1 = state;
    d.session_value2 = last_command;
  }
  d.minutes_left = connection.minutesLeft.load();
  d.privileges = ObjGetPrivilegesFromObject(slot.body);
  d.machine_name.AssignTerminated(connection.machineName.view());
  d.text.AssignTerminated(SecLoginAccount(slot.body));
}

void DescribeFile(const HandleSlot& slot, HandleDescription& d) {
  const auto& file = *static_cast<const FileBody*>(slot.body);
  // Root "C:\DATA" and path "A.TXT" give "C:\DATA\A.TXT"; without a root the path stands alone.
  d.text.AssignTerminated(file.root.empty() ? file.path : Concat(file.root, "\\", file.path));
}

void DescribeResource(const HandleSlot& slot, HandleDescription& d) {
  const auto& resource = *static_cast<const ResourceBody*>(slot.body);
  d.resource_reserved1 = resource.reserved[0];
  d.resource_reserved2 = resource.reserved[1];
  d.text.AssignTerminated(resource.path);
}

ControlReply DescribeHandle(ByteReader& in, ByteWriter& out, uint32_t start) {
  const uint32_t type = in.U32();
  ControlHandleReply reply{};
  // Stays in force when the request ends before the object type, the third word.
  reply.result = kControlFailed;
  if (in.ok()) {
    HandleSlot slot;
    const Status found = ObjFindHandleOfType(start, type, &slot);
    // Declared ahead of the description, so that the body stays referenced while its fields are
    // read; it holds null when nothing was found.
    const ObjectRef held(found == NO_ERROR ? slot.body : nullptr);
    reply.result = found;
    if (found == NO_ERROR) {
      reply.handle = slot.handle;
      HandleDescription& d = reply.description;
      d.type = type;
      d.reference_count = slot.referenceCount;
      d.handle_count = slot.handleCount;
      d.owner_handle = slot.owner;
      d.name.AssignTerminated(ObjGetObjectNameFromObject(slot.body));
      switch (type) {
        case kObjectConnection:
          DescribeConnection(slot, d);
          break;
        case kObjectFile:
          DescribeFile(slot, d);
          break;
        case kObjectResource:
          DescribeResource(slot, d);
          break;
        default:
          // The common fields are filled by now, but a type without a description of its own still
          // counts as failed, so they are not sent.
          reply.result = kControlFailed;
          break;
      }
    }
  }
  if (reply.result == NO_ERROR) {
    out.Write(reply);
  } else {
    // A failure sends only the leading bytes, which spares the client an empty description.
    out.Put(BytesOf(reply).first(kControlHandleReplyHead));
  }
  return {static_cast<uint32_t>(out.written().size())};
}

// Counts the calling thread busy, or active, while it lives.
class Counted {
 public:
  explicit Counted(std::atomic<uint32_t>& counter) : counter_(counter) { ++counter_; }
  // A copy would count down a second time for a single count up.
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  ~Counted() { --counter_; }

 private:
  std::atomic<uint32_t>& counter_;
};

}  // namespace

ControlReply ProcessControlRequest(Bytes request, MutableBytes reply) {
  KernelInfo& k = *pKernInfo;
  ByteReader in(request);
  ByteWriter out(reply);
  const uint32_t command = in.U32();
  const uint32_t argument = in.U32();
  // Both words are required, even for commands that ignore the argument: a status request of only
  // 4 bytes is answered with kControlFailed.
  if (!in.ok()) return Word(out, kControlFailed);

  switch (command) {
    case kControlStatus:
      out.Write(CurrentStatus());
      return {static_cast<uint32_t>(out.written().size())};
    case kControlSettings:
      out.Write(Settings());
      return {static_cast<uint32_t>(out.written().size())};
    case kControlShutDown:
      RemoveServer(argument);
      return Word(out, 0);
    case kControlCancelShutdown:
      return Word(out, CancelShutdown() ? 0 : kControlFailed);
    case kControlSetPriority:
      // Guards the index below: the table has four entries, for levels 0 to 3.
      if (argument > kMaxPriorityLevel) return Word(out, kControlFailed);
      k.dwPriorityClass = kClassOfLevel[argument];
      return Word(out, 0);
    case kControlGetPriority:
      return Word(out, LevelOfClass(k.dwPriorityClass.load()));
    case kControlServerProcess:
      return Word(out, k.dwServerPid.load());
    case kControlDirectoryChanged: {
      ControlReply answer = Word(out, 0);
      answer.reload = true;
      return answer;
    }
    case kControlHandleTableSize:
      return Word(out, ObjGetHandleTableSize());
    case kControlDescribeHandle:
      return DescribeHandle(in, out, argument);
    default:
      return Word(out, kControlFailed);
  }
}

Status ControlPipe::Start() {
  // The 1 in the pipe mode is the number of instances, so a second client cannot connect until the
  // first is disconnected. Message mode keeps each request in one piece, so no length has to
  // precede it.
  if (Status status = os2::DosCreateNPipe(
          kControlPipeName, &pipe_,
          os2::NP_ACCESS_DUPLEX | os2::NP_NOINHERIT | os2::NP_NOWRITEBEHIND,
          os2::NP_TYPE_MESSAGE | os2::NP_READMODE_MESSAGE | 1, kControlPipeBufferSize,
          kControlPipeBufferSize, kControlPipeTimeoutMs)) {
    return Status{LogError(status, kModule, kLineCreate)};
  }
  // Both are reset before the thread exists. Done later, this could wipe out an ended_ that the
  // thread had already set, and Stop would loop forever.
  stopping_ = false;
  ended_ = false;
  Result<os2::TID> thread = os2::StartThread([this] { Serve(); });
  if (!thread.ok()) {
    Ignore(os2::DosClose(pipe_));
    return thread.status();
  }
  thread_ = *thread;
  started_ = true;
  return NO_ERROR;
}

void ControlPipe::Stop() {
  if (!started_) return;
  stopping_ = true;
  // Disconnecting wakes the thread from its wait for a client, or from a client's request;
  // it may have been about to wait when the first one came.
  while (!ended_) {
    Ignore(os2::DosDisConnectNPipe(pipe_));
    os2::DosSleep(kStopStepMs);
  }
  // The wait is still needed after ended_, because the thread sets that flag shortly before it
  // returns. A copy is passed since the call writes the thread id back through its pointer.
  os2::TID thread = thread_;
  Ignore(os2::DosWaitThread(&thread, os2::kWaitForIt));
  Ignore(os2::DosClose(pipe_));
  started_ = false;
}

void ControlPipe::Serve() {
  const Counted active(pKernInfo->dwActiveThreads);
  Ignore(os2::DosSetPriority(os2::kScopeThread, os2::kPriorityRegular, kPipePriorityDelta, 0));
  std::vector<uint8_t> request;
  std::vector<uint8_t> reply;
  try {
    request.resize(kControlReplyMax);
    reply.resize(kControlReplyMax);
  } catch (const std::bad_alloc&) {
    Ignore(Status{LogError(ERROR_NOT_ENOUGH_MEMORY, kModule, kLineBuffer)});
    // This early exit must report the end too, or Stop would never leave its loop.
    ended_ = true;
    return;
  }
  uint32_t errors = 0;
  // Only failures in a row add up: four failures and then a success start again at 0, while a
  // fifth failure ends the thread. Nothing here restarts it; the pipe then goes unserved until
  // Stop and a new Start.
  while (errors < kErrorsInARow && !stopping_ &&
         (pKernInfo->dwShutdownFlags.load() & shutdown_flag::kTerminating) == 0) {
    Status status = os2::DosConnectNPipe(pipe_);
    // Stop's disconnect may make the connect fail; leaving here keeps that from being logged as a
    // pipe error.
    if (stopping_) break;
    if (status == NO_ERROR) status = ServeClient(request, reply);
    if (status == NO_ERROR) {
      errors = 0;
    } else {
      Ignore(Status{LogError(status, kModule, kLinePipe)});
      ++errors;
    }
  }
  ended_ = true;
}

Status ControlPipe::ReadRequest(MutableBytes request, uint32_t* count) {
  // A tool writes its request as it connects. One that says nothing is dropped before long, so
  // that it cannot keep the others out.
  Ignore(os2::DosSetNPHState(pipe_, os2::NP_NOWAIT | os2::NP_READMODE_MESSAGE));
  // Remains the result when stopping_ is set before the first read, and ServeClient then answers
  // nothing.
  Status read = ERROR_NO_DATA;
  for (uint32_t waited = 0; !stopping_; waited += kRequestPollMs) {
    read = os2::DosRead(pipe_, request, count);
    // Time is counted in sleeps: 200 of 5 ms make up the 1000 ms, with one last read after them.
    if (read != ERROR_NO_DATA || waited >= kRequestWaitMs) break;
    os2::DosSleep(kRequestPollMs);
  }
  // Back to blocking mode, or the next DosConnectNPipe would return at once instead of waiting for
  // a client.
  Ignore(os2::DosSetNPHState(pipe_, os2::NP_READMODE_MESSAGE));
  return read;
}

Status ControlPipe::ServeClient(MutableBytes request, MutableBytes reply) {
  const Counted busy(pKernInfo->dwBusyThreads);
  uint32_t count = 0;
  const Status read = ReadRequest(request, &count);
  ControlReply answer;
  // A client that left before it was answered is its own affair, not the pipe's.
  if (read == NO_ERROR || read == ERROR_MORE_DATA) {
    try {
      // After ERROR_MORE_DATA the request is cut to what fitted the buffer; the disconnect
      // discards the rest.
      answer = ProcessControlRequest(Bytes(request).first(count), reply);
    } catch (...) {
      if ((pKernInfo->dwShutdownFlags.load() & shutdown_flag::kPending) == 0) {
        Ignore(Status{LogError(ERROR_INVALID_FUNCTION, kModule, kLineException)});
      }
      // A new writer starts at the front of the buffer, over whatever the failed request had put
      // there.
      ByteWriter out(reply);
      answer = Word(out, kControlFailed);
    }
    uint32_t written = 0;
    Ignore(os2::DosWrite(pipe_, Bytes(reply).first(answer.length), &written));
  }
  // Only this status reaches Serve, so failed reads and writes do not count towards its limit of
  // errors.
  const Status disconnected = os2::DosDisConnectNPipe(pipe_);
  // Runs while `busy` still counts this thread: PauseServer waits until at most one busy thread is
  // left and takes that one to be its caller.
  if (answer.reload) DbaseProcessChange(0);
  return disconnected;
}

}  // namespace qm::core
