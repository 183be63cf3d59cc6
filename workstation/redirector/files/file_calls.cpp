/*
 * Turns a program's calls on an open file into requests on the server session that opened it. Open
 * resolves the path, lets OnPath find the serving session and registers an OpenFile under a new
 * id; the other calls look that id up and build a request around the server's handle. Calls of one
 * request go through OnFile, while Read, Write and Close hold the file's `sending` lock themselves
 * because they send and wait in separate steps. A write failure is also kept in the OpenFile, and
 * the next Flush or Close takes it and reports it.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "formats/snb/wire.h"
#include "platform/os2/files.h"
#include "workstation/redirector/files/drives_state.h"

// The calls on open files: opens, transfers, information and locks.
namespace qm::redirector {
namespace {

using os2::Caller;
using os2::FileStatus3;
using Reply = ServerSession::Reply;
using State = Drives::State;

// The shared bit of a lock request's flags.
constexpr uint32_t kLockShared = 0x1;
// Waiting for a lock: the first pause and the longest.
constexpr std::chrono::milliseconds kFirstLockPause{5};
constexpr std::chrono::milliseconds kLongestLockPause{200};
// As a lock timeout this value means no deadline: Lock tries until the server gives another answer
// or the call is cancelled.
constexpr uint32_t kForever = 0xFFFFFFFF;
// Positions on the wire have 32 bits, so sums with them are made in 64 bits to keep them from
// wrapping. A read at 0xFFFFFFFE is cut to 0x100000000 - 0xFFFFFFFE = 2 bytes.
constexpr uint64_t kLargestPosition = 0xFFFFFFFF;

// The record holds a single date and time, so creation and access repeat those of the last write,
// and the allocation repeats the size. QueryFile asks the server for the full status instead.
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

// Keeps the first failure until it is taken; later ones are dropped. It needs the file's own mutex
// because several writes may run at once, `sending` being only shared among them.
void NoteFailedWrite(OpenFile& file, Status status) {
  const std::lock_guard lock(file.mutex);
  if (file.failed_write == NO_ERROR) file.failed_write = status;
}

// Reading the failure clears it, so it is reported once, by whichever of Flush and Close comes
// first.
Status TakeFailedWrite(OpenFile& file) {
  const std::lock_guard lock(file.mutex);
  return std::exchange(file.failed_write, NO_ERROR);
}

}  // namespace

// Until the file is in the table, a failure after TakeProcessId must give the process id's count
// back here; from then on Close does it.
Result<os2::RemoteOpened> Drives::Open(const Caller& caller, std::string_view path,
                                       uint32_t open_flags, uint32_t open_mode, uint32_t attributes,
                                       uint32_t size) {
  Result<Target> target = state_->Resolve(path, false);
  if (!target.ok()) return target.status();
  // SetSize and Close below enter scopes of their own, which only raise the count of this caller's
  // entry. A cancel that ends SetSize also renews the stop source, so the Close after it starts
  // with a fresh token.
  const State::Scope scope(*state_, caller);
  const uint16_t process = state_->TakeProcessId(caller.process_id);
  // Runs once for each server tried, so after an alias the request is built anew with the other
  // server's path but the same process id.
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
    // The path and its NUL must end before byte 314, or they would overwrite the EA list's size
    // word. A path of 20 characters takes 21 bytes.
    if (wire.size() + 1 > snb::kPathFixed314 - sizeof(fixed)) return ERROR_FILENAME_EXCED_RANGE;
    PutText(message, sizeof(fixed), wire);
    return message;
  };
  Result<State::Exchange> exchange =
      state_->OnPath(target->where, false, target->printer, build, ReplyShape::kOne, scope.token());
  // Covers both a request that got no reply and a server that refused the open.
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
  // This is the session that served the open, after any alias. The handle has meaning on it alone,
  // so later requests must not look the server up again.
  file->session = exchange->session;
  file->handle = reply->handle;
  file->process = caller.process_id;
  os2::RemoteOpened opened;
  opened.action = reply->action;
  opened.status = StatusOf(reply->record);
  // NewId locks the drives' mutex itself, and that mutex is not recursive, so the id is taken
  // before the lock below.
  opened.file = state_->NewId();
  {
    const std::lock_guard lock(state_->mutex);
    state_->files.emplace(opened.file, file);
  }
  // A created or replaced file of a given size.
  if (size != 0 && opened.action != os2::kFileExisted) {
    // The caller gets no id when this fails, so the file is closed here, and the status of SetSize
    // is returned rather than that of the close.
    if (Status status = SetSize(caller, opened.file, size)) {
      Ignore(Close(caller, opened.file));
      return status;
    }
    // The server's record dates from before the size was set.
    opened.status.size = size;
  }
  return opened;
}

// Taking the file out of the table first makes a second close of the id fail with
// ERROR_INVALID_HANDLE. The local pointer keeps the object alive for this call, as do those of
// calls already running.
Status Drives::Close(const Caller& caller, uint64_t id) {
  std::shared_ptr<OpenFile> file;
  {
    const std::lock_guard lock(state_->mutex);
    const auto found = state_->files.find(id);
    if (found == state_->files.end()) return ERROR_INVALID_HANDLE;
    file = std::move(found->second);
    state_->files.erase(found);
  }
  // The count was raised for the process that opened the file, which need not be the one that
  // closes it.
  state_->DropProcessId(file->process);
  const State::Scope scope(*state_, caller);
  const snb::HandleRequest request{HeaderOf(snb::SNB_CLOSE_FILE), file->handle};
  // The close goes out after every request of the file that went before it, and before none.
  Result<ServerSession::Ticket> ticket = [&]() -> Result<ServerSession::Ticket> {
    const std::unique_lock sending(file->sending);
    // Read before `closed` is set, since usable() tests that flag.
    const bool usable = file->usable();
    // A call that fetched the file before it left the table may still be waiting for its shared
    // lock; it then finds the file unusable and sends nothing. The flag stays set even when the
    // close cannot be sent.
    file->closed = true;
    if (!usable) return ERROR_INVALID_HANDLE;
    return file->session->Send(BytesOf(request));
  }();
  if (!ticket.ok()) return ticket.status();
  Result<Reply> reply = file->session->Wait(*ticket, scope.token());
  const Status failed = TakeFailedWrite(*file);
  if (!reply.ok()) return reply.status();
  // An earlier failed write outranks the status of the close itself: a kept ERROR_DISK_FULL is
  // returned even if the close succeeds.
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
  // The pieces go out at once; the server answers them in order.
  std::shared_lock sending(file->sending);
  // The shared lock is held until the last piece is sent, so a close cannot slip in between two
  // pieces.
  if (!file->usable()) return ERROR_INVALID_HANDLE;
  std::vector<std::pair<ServerSession::Ticket, uint32_t>> pieces;
  // A read of two and a half times kLargestTransfer goes out as three pieces, the last of half the
  // size. When nothing is wanted, no piece goes out and the call succeeds with a count of 0.
  for (size_t done = 0; done < wanted; done += ServerSession::kLargestTransfer) {
    const auto piece =
        static_cast<uint32_t>(std::min<size_t>(wanted - done, ServerSession::kLargestTransfer));
    snb::TransferRequest request{};
    request.header = HeaderOf(snb::SNB_FILE_READ);
    request.handle = file->handle;
    request.position = static_cast<uint32_t>(position + done);
    // Relies on kLargestTransfer fitting into 16 bits.
    request.count = static_cast<uint16_t>(piece);
    Result<ServerSession::Ticket> ticket =
        file->session->Send(BytesOf(request), ReplyShape::kReadStream);
    if (!ticket.ok()) {
      // With pieces already on their way, a failed send only shortens the read; their data is
      // still collected below.
      if (pieces.empty()) return ticket.status();
      break;
    }
    pieces.emplace_back(std::move(*ticket), piece);
  }
  // Released before the waits, so that a close from another thread can be sent without waiting for
  // these replies.
  sending.unlock();
  Status result = NO_ERROR;
  bool short_read = false;
  for (auto& [ticket, piece] : pieces) {
    Result<Reply> reply = file->session->Wait(ticket, scope.token());
    // Bytes after a short piece would leave a gap. If the second of three pieces comes short, the
    // count ends inside it and the third piece's data is ignored, though its ticket is still
    // waited for.
    if (short_read || result != NO_ERROR) continue;  // the rest are dropped
    if (!reply.ok()) {
      result = reply.status();
      continue;
    }
    const size_t got = std::min<size_t>(reply->more.size(), piece);
    // `*count` is also this piece's offset in the buffer, because every piece before it was full.
    // The limit on `got` keeps an overlong reply out of the next piece's space.
    CopyBytes(Bytes(reply->more).first(got), buffer.subspan(*count, got));
    *count += static_cast<uint32_t>(got);
    // An error reply may carry data too. That data has been copied and counted by now, and the
    // status matters only if the count is still 0.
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

// Sends in pieces as Read does. The call succeeds when some bytes were written before a failure,
// so the failure is noted on the file for a later Flush or Close.
Status Drives::Write(const Caller& caller, uint64_t id, uint32_t position, Bytes bytes,
                     uint32_t* count) {
  *count = 0;
  const std::shared_ptr<OpenFile> file = state_->FileOf(id);
  if (!file) return ERROR_INVALID_HANDLE;
  std::shared_lock sending(file->sending);
  // Checked before the empty case, so even a write of no bytes fails on a closed file.
  if (!file->usable()) return ERROR_INVALID_HANDLE;
  // A write of no bytes would set the file's size: nothing is sent.
  if (bytes.empty()) return NO_ERROR;
  // The last byte must lie at or below the largest position: at 0xFFFFFFFE two bytes pass and
  // three are refused whole, with nothing sent.
  if (uint64_t{position} + bytes.size() - 1 > kLargestPosition) return ERROR_DISK_FULL;
  // Scope locks the drives' mutex while `sending` is held, which is the order that OpenFile lays
  // down; the reverse order could deadlock.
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
  sending.unlock();
  Status result = NO_ERROR;
  bool stopped = false;
  for (auto& [ticket, piece] : pieces) {
    Result<Reply> reply = file->session->Wait(ticket, scope.token());
    // The count must describe one unbroken run from `position`, so pieces after the first that
    // failed or fell short are not added, whatever the server did with them.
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
    // The count from the server is limited to what was sent, so the caller never sees more bytes
    // written than it gave.
    const uint32_t done = std::min<uint32_t>(written->value, piece);
    *count += done;
    if (done < piece) stopped = true;  // the disk is full: the rest is not counted
  }
  if (result != NO_ERROR) NoteFailedWrite(*file, result);
  // If the third of three pieces fails, the caller gets the count of the first two and NO_ERROR,
  // and the error surfaces at Flush or Close. ERROR_INTERRUPT is returned even with bytes counted.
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
  // To set a size of 100, position 100 goes out with a count of 0.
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
  // Takes the kept failure of earlier writes, which then outranks the commit's own status; a later
  // Close does not report it again.
  const Status failed = TakeFailedWrite(*file);
  if (!reply.ok()) return reply.status();
  return failed != NO_ERROR ? failed : reply->status;
}

// Only the request and the resulting count cross the network, not the data.
Result<uint32_t> Drives::CopyFile(const Caller& caller, uint64_t source, uint32_t source_position,
                                  uint64_t target, uint32_t target_position, uint32_t count) {
  const std::shared_ptr<OpenFile> from = state_->FileOf(source);
  const std::shared_ptr<OpenFile> to = state_->FileOf(target);
  if (!from || !to) return ERROR_INVALID_HANDLE;
  // The server copies between the handles of one connection.
  if (from->session != to->session) return ERROR_NOT_SAME_DEVICE;
  const State::Scope scope(*state_, caller);
  snb::CopyRequest request{};
  request.header = HeaderOf(snb::SNB_COPY_FILE);
  request.source = from->handle;
  request.source_position = source_position;
  request.target = to->handle;
  request.target_position = target_position;
  request.count = count;
  Result<Reply> reply = state_->OnFile(*from, BytesOf(request), ReplyShape::kOne, scope.token());
  if (!reply.ok()) return reply.status();
  if (reply->status != NO_ERROR) return reply->status;
  Result<snb::LongReply> copied = Layout<snb::LongReply>(*reply);
  if (!copied.ok()) return copied.status();
  return copied->value.value();
}

Status Drives::SetQueueEntry(const Caller& caller, uint64_t job, const QUEUE_ENTRY& entry) {
  const std::shared_ptr<OpenFile> file = state_->FileOf(job);
  if (!file) return ERROR_INVALID_HANDLE;
  // Only an open print job has a queue entry.
  if (!(file->handle & snb::kPrintJobHandleBit)) return ERROR_INVALID_HANDLE;
  const State::Scope scope(*state_, caller);
  snb::SetQueueRequest request{};
  request.header = HeaderOf(snb::SNB_SET_QUEUE_ENTRY);
  // The bit marks a handle as a print job's; the request carries the job number without it.
  request.job = static_cast<uint16_t>(file->handle & ~snb::kPrintJobHandleBit);
  request.entry = entry;
  Result<Reply> reply = state_->OnFile(*file, BytesOf(request), ReplyShape::kOne, scope.token());
  if (!reply.ok()) return reply.status();
  return reply->status;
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
  // Message fills with zeros whatever lies between the struct's end and the fixed length of the
  // request.
  const ByteVector request = Message(fixed, snb::kQueryFileInfoFixed);
  Result<Reply> reply = state_->OnFile(*file, request, ReplyShape::kOne, scope.token());
  if (!reply.ok()) return reply.status();
  if (reply->status != NO_ERROR) return reply->status;
  ByteReader reader(reply->message);
  const auto head = reader.Read<snb::ExtendedLengthReply>();
  const auto status = reader.Read<FileStatus3>();
  // The reply must hold a whole FileStatus3 and also claim at least that length; a longer claim is
  // accepted and the excess ignored.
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
  // The status follows the fixed part byte for byte, so the layout of FileStatus3 in memory must
  // be the one on the wire.
  std::memcpy(request.data() + snb::kSetFileInfoFixed, &status, sizeof status);
  Result<Reply> reply = state_->OnFile(*file, request, ReplyShape::kOne, scope.token());
  if (!reply.ok()) return reply.status();
  return reply->status;
}

// Unlocks in one request, then asks for the lock again and again until it is granted, fails
// otherwise, times out or is cancelled. The unlock is not undone if the lock fails.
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
    // With both lengths 0 this request still goes out, and its error, if any, is the result of the
    // call.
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
    // OnFile checks the file at each try, so a close from another thread ends the loop with
    // ERROR_INVALID_HANDLE.
    Result<Reply> reply = state_->OnFile(*file, BytesOf(fixed), ReplyShape::kOne, stop);
    if (!reply.ok()) return reply.status();
    if (reply->status != ERROR_LOCK_VIOLATION) return reply->status;
    const auto waited = std::chrono::steady_clock::now() - start;
    // Tested after a try, so a timeout of 0 still makes one attempt.
    if (timeout_ms != kForever && waited >= std::chrono::milliseconds(timeout_ms)) {
      return ERROR_LOCK_VIOLATION;
    }
    // A short pause that a cancel cuts short.
    const auto left = std::chrono::milliseconds(timeout_ms) -
                      std::chrono::duration_cast<std::chrono::milliseconds>(waited);
    // The last pause is cut to the time left, so a final try falls at the deadline. With 20 ms and
    // quick replies, tries come at about 0, 5, 15 and 20 ms.
    const auto nap = timeout_ms == kForever ? pause : std::min(pause, left);
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // Nobody notifies this local condition and its predicate stays false, so only the end of the
    // pause or the stop token ends the wait.
    wake.wait_for(lock, stop, nap, [] { return false; });
    if (stop.stop_requested()) return ERROR_INTERRUPT;
    // The pauses run 5, 10, 20, 40, 80, 160 and then 200 ms, which answers short conflicts quickly
    // and spares the server during long ones.
    pause = std::min(pause * 2, kLongestLockPause);
  }
}

}  // namespace qm::redirector
