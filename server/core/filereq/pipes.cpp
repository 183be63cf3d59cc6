/*
 * Passes named-pipe requests on to the system's pipe calls. Calls, waits and creation use the FILE
 * object's path as the pipe's name, while the others load the handle that was stored in the object
 * when the pipe was created or opened. Results return in the request block, partly in fields and
 * buffers that also brought the input.
 */
#include "platform/os2/pipes.h"

#include "server/core/filereq/file_requests.h"
#include "server/core/filereq/request.h"
#include "server/core/kernel/kernel_info.h"

// Named pipes: calls and waits by name, the server ends that clients create, and the calls on
// pipe handles.
namespace qm::core::filereq {
namespace {

os2::HPIPE PipeOf(const Request& request) { return request.file.body().handle.load(); }

// The direction is seen from the end that is being created: inbound data is what its holder reads.
// Values other than the two one-way modes count as both ways.
uint32_t OpenedAccessOf(uint32_t pipe_open_mode) {
  switch (pipe_open_mode & os2::NP_ACCESS_MASK) {
    case os2::NP_ACCESS_INBOUND:
      return opened_access::kRead;
    case os2::NP_ACCESS_OUTBOUND:
      return opened_access::kWrite;
    default:
      return opened_access::kRead | opened_access::kWrite;
  }
}

// Holds large counts at the limit instead of wrapping: 70000 becomes 65535, where a plain cut to
// 16 bits would give 4464.
uint32_t Clip16(uint32_t value) { return std::min<uint32_t>(value, 0xFFFF); }

}  // namespace

Status PipeCall(Request& request) {
  SxbFileParams& params = request.sxb.file;
  // The answer comes into the buffer that holds the question.
  const Bytes in = BytesAt(params.ioBuffer, params.length);
  const ByteVector question(in.begin(), in.end());
  return os2::DosCallNPipe(request.file.body().path, question,
                           BufferAt(params.ioBuffer, params.outputSize), &params.done,
                           params.timeoutMs);
}

Status PipeConnect(Request& request) { return os2::DosConnectNPipe(PipeOf(request)); }

Status PipeCreate(Request& request) {
  SXB& sxb = request.sxb;
  SxbFileParams& params = sxb.file;
  FileBody& file = request.file.body();
  os2::HPIPE pipe = os2::kNoHandle;
  if (Status status =
          os2::DosCreateNPipe(file.path, &pipe, params.pipeOpenMode, params.pipeMode,
                              params.outBufferSize, params.inBufferSize, params.timeoutMs)) {
    return status;
  }
  file.processId = sxb.dwProcessID;
  file.openedAccess = OpenedAccessOf(params.pipeOpenMode);
  // Stored after the owner and the access, since a request that finds the handle may rely on both.
  file.handle.store(pipe);
  // Balanced by Close, which handles pipes as well as files.
  pKernInfo->dwOpenFiles.fetch_add(1);
  params.hFile = request.file.Keep();
  return NO_ERROR;
}

Status PipeDisconnect(Request& request) { return os2::DosDisConnectNPipe(PipeOf(request)); }

Status PipePeek(Request& request) {
  SxbFileParams& params = request.sxb.file;
  os2::AvailData available;
  uint32_t state = 0;
  params.done = 0;
  if (Status status =
          os2::DosPeekNPipe(PipeOf(request), BufferAt(params.ioBuffer, params.outputSize),
                            &params.done, &available, &state)) {
    return status;
  }
  // Message bytes go in the high half and pipe bytes in the low: 300 and 500 give 300 * 65536 +
  // 500 = 19661300. Without the clipping, a large pipe count would spill into the message half.
  params.available = Clip16(available.message_bytes) << 16 | Clip16(available.pipe_bytes);
  params.pipeState = state;
  return NO_ERROR;
}

Status PipeQueryInfo(Request& request) {
  SxbFileParams& params = request.sxb.file;
  const MutableBytes buffer = BufferAt(params.ioBuffer, params.done);
  if (Status status = os2::DosQueryNPipeInfo(PipeOf(request), params.level, buffer)) {
    return status;
  }
  // Level 1 is the record, the name and its NUL.
  constexpr uint32_t kLevel2Size = 2;
  // `done` was the buffer's size until here and now becomes the answer's. Byte 6 holds the name's
  // length: 12 there gives the header plus 13 bytes.
  params.done = params.level == 1 ? sizeof(os2::PipeInfoHeader) + buffer[6] + 1 : kLevel2Size;
  return NO_ERROR;
}

Status PipeQueryState(Request& request) {
  return os2::DosQueryNPHState(PipeOf(request), &request.sxb.file.handleState);
}

Status PipeSetState(Request& request) {
  return os2::DosSetNPHState(PipeOf(request), request.sxb.file.handleState);
}

Status PipeTransact(Request& request) {
  SxbFileParams& params = request.sxb.file;
  const Bytes in = BytesAt(params.ioBuffer, params.length);
  // Copied first, because the answer is written over the same buffer.
  const ByteVector question(in.begin(), in.end());
  return os2::DosTransactNPipe(PipeOf(request), question,
                               BufferAt(params.ioBuffer, params.outputSize), &params.done);
}

Status PipeWait(Request& request) {
  return os2::DosWaitNPipe(request.file.body().path, request.sxb.file.timeoutMs);
}

}  // namespace qm::core::filereq
