/*
 * Moves data through open handles and manages their positions, sizes and locks. Read and Write
 * carry their own position, so on a file they set the pointer before each transfer; CopyRange sets
 * both pointers once and lets the transfers advance them. Lock and LockTimeout also keep the
 * server's counts of granted and refused locks.
 */
#include <algorithm>
#include <array>

#include "platform/os2/pipes.h"
#include "server/core/filereq/file_requests.h"
#include "server/core/filereq/request.h"
#include "server/core/files/files.h"
#include "server/core/kernel/kernel_info.h"

// Reading, writing, positioning, copying, flushing and locking open files.
namespace qm::core::filereq {
namespace {

// A copy whose write came up short.
constexpr Status kCopyCutShort{77};
constexpr uint32_t kUnlockTimeoutMs = 5000;

os2::HFILE HandleOf(const Request& request) { return request.file.body().handle.load(); }

// A transfer on a pipe takes the pipe's state instead of a position.
Status Position(os2::HFILE handle, uint32_t* position, bool* pipe) {
  Result<os2::HandleKind> kind = os2::DosQueryHType(handle);
  if (!kind.ok()) return kind.status();
  *pipe = *kind == os2::HandleKind::kPipe;
  if (*pipe) {
    uint32_t state = 0;
    // The state is dropped; only the status matters, and an error here stops the transfer.
    return os2::DosQueryNPHState(handle, &state);
  }
  // Method 0 counts from the start of the file, and the resulting position replaces the one passed
  // in.
  return os2::DosSetFilePtr(handle, *position, 0, position);
}

uint32_t FlushOne(void* body, void* context, void* extra) {
  static_cast<void>(context), static_cast<void>(extra);
  if (ObjGetObjectType(body) != kObjectFile) return 0;
  const os2::HFILE handle = static_cast<FileBody*>(body)->handle.load();
  // An object has no handle before its open is complete or once Close has taken it. A failed flush
  // is ignored, so that it does not hold up the other files.
  if (handle != FileBody::kNoHandle) Ignore(os2::DosResetBuffer(handle));
  return 0;
}

// Any error counts as a refusal, a timeout included.
void CountLock(Status status) {
  (status == NO_ERROR ? pKernInfo->dwLocksGranted : pKernInfo->dwLocksRefused).fetch_add(1);
}

}  // namespace

Status Flush(Request& request) {
  if (!request.file) {
    // Every file of the connection; what one of them answers does not matter.
    static_cast<void>(ObjDoPerOwnedObject(request.sxb.hConnection, nullptr, nullptr, FlushOne));
    return NO_ERROR;
  }
  return os2::DosResetBuffer(HandleOf(request));
}

Status Read(Request& request) {
  SxbFileParams& params = request.sxb.file;
  const os2::HFILE handle = HandleOf(request);
  bool pipe = false;
  if (Status status = Position(handle, &params.position, &pipe)) return status;
  params.done = 0;
  if (Status status = GenReadFile(handle, BufferAt(params.data, params.length), &params.done)) {
    return status;
  }
  // Counts what arrived, not what was asked for: a read of 512 bytes that meets the end after 200
  // adds 200.
  CountTransfer(request.sxb, params.done);
  return NO_ERROR;
}

Status Write(Request& request) {
  SXB& sxb = request.sxb;
  SxbFileParams& params = sxb.file;
  const os2::HFILE handle = HandleOf(request);
  params.done = 0;
  bool pipe = false;
  if (params.length == 0) {
    Result<os2::HandleKind> kind = os2::DosQueryHType(handle);
    if (!kind.ok()) return kind.status();
    // Writing nothing at a position makes the file end there.
    if (*kind != os2::HandleKind::kPipe) return os2::DosSetFileSize(handle, params.position);
  }
  if (Status status = Position(handle, &params.position, &pipe)) return status;
  if (Status status = GenWriteFile(handle, BytesAt(params.data, params.length), &params.done)) {
    return status;
  }
  CountTransfer(sxb, params.length);
  // The commit's status becomes the answer, so an error here can follow a write that has already
  // been counted.
  if (sxb.dwFlags & sxb_flag::kCommit) return os2::DosResetBuffer(handle);
  return NO_ERROR;
}

Status Seek(Request& request) {
  SxbFileParams& params = request.sxb.file;
  // The cast allows moves backwards: 0xFFFFFFF0 becomes -16, which from the end of the file is 16
  // bytes before it. The new position returns in the same field.
  return os2::DosSetFilePtr(HandleOf(request), static_cast<int32_t>(params.position),
                            params.seekOrigin, &params.position);
}

Status CopyRange(Request& request) {
  SXB& sxb = request.sxb;
  SxbFileParams& params = sxb.file;
  const os2::HFILE source = HandleOf(request);
  const os2::HFILE target = request.target.body().handle.load();
  uint32_t position = 0;
  if (Status status = os2::DosSetFilePtr(source, params.position, 0, &position)) return status;
  if (Status status = os2::DosSetFilePtr(target, params.targetPosition, 0, &position)) {
    return status;
  }
  params.done = 0;
  std::array<uint8_t, kScratchSize> own{};
  // The request's scratch buffer is used only if it has a size. An empty piece would read 0 bytes,
  // which the loop takes for the end of the source.
  MutableBytes piece =
      sxb.pScratch && sxb.cbScratch ? BufferAt(sxb.pScratch, sxb.cbScratch) : MutableBytes(own);
  uint32_t remaining = params.length;
  while (remaining > 0) {
    uint32_t read = 0;
    // With a piece of 4096 bytes, a copy of 10000 runs as 4096, 4096 and 1808.
    if (Status status =
            GenReadFile(source, piece.first(std::min<size_t>(remaining, piece.size())), &read)) {
      return status;
    }
    // A source that ends early is no error; the client sees the shorter count in `done`.
    if (read == 0) return NO_ERROR;
    uint32_t written = 0;
    if (Status status = GenWriteFile(target, piece.first(read), &written)) return status;
    // Added before the test for a short write, so `done` includes the part that did get written.
    params.done += written;
    if (written < read) return kCopyCutShort;
    remaining -= read;
  }
  return NO_ERROR;
}

Status Lock(Request& request) {
  const SxbFileParams& params = request.sxb.file;
  // The first range is the one to unlock and the second the one to lock; an empty range means
  // none. Unlock makes the same call with the two exchanged.
  const Status status = LockFile(HandleOf(request), {}, {params.lockOffset, params.lockLength},
                                 pKernInfo->dwLockWaitMs.load());
  CountLock(status);
  return status;
}

Status Unlock(Request& request) {
  const SxbFileParams& params = request.sxb.file;
  return LockFile(HandleOf(request), {params.lockOffset, params.lockLength}, {}, kUnlockTimeoutMs);
}

Status CancelLockRange(Request& request) {
  const SxbFileParams& params = request.sxb.file;
  return CancelLock(HandleOf(request), {params.lockOffset, params.lockLength});
}

Status LockTimeout(Request& request) {
  const SxbFileParams& params = request.sxb.file;
  constexpr uint32_t kShared = 0x1;
  // Gives up one range and takes another in a single call, waiting as long as the client asks and
  // not for the server's dwLockWaitMs.
  const Status status = os2::DosSetFileLocks(
      HandleOf(request), {params.unlockOffset, params.unlockLength},
      {params.lockOffset, params.lockLength}, params.timeoutMs, (params.lockFlags & kShared) != 0);
  // A request that only unlocks has a lock length of 0 and must not count as a lock granted or
  // refused.
  if (params.lockLength != 0) CountLock(status);
  return status;
}

}  // namespace qm::core::filereq
