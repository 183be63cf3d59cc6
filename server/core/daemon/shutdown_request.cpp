#include "server/core/daemon/shutdown_request.h"

#include <atomic>
#include <new>

#include "base/endian.h"
#include "platform/os2/memory.h"
#include "platform/os2/threads.h"

namespace qm::core {

// The segment as every process of the machine sees it. The request word is changed only with
// atomic operations, so it needs no lock: bit 63 marks a request, bit 62 an announced one, the
// low 32 bits are the minutes. It is a word of the host's own order, as only processes of the
// same host share it.
struct ShutdownSegment {
  Le32 magic;
  Le32 serverPid;
  alignas(8) uint64_t request;
};

namespace {

constexpr uint32_t kMagic = 0x44535051;  // "QPSD"
constexpr uint64_t kRequested = uint64_t{1} << 63;
constexpr uint64_t kAnnounced = uint64_t{1} << 62;
constexpr uint64_t kMinutesMask = 0xFFFFFFFF;
constexpr int kOpenTries = 20;
constexpr uint32_t kOpenRetryMs = 50;

using RequestWord = std::atomic_ref<uint64_t>;
static_assert(RequestWord::is_always_lock_free);

constexpr uint32_t kAccess = os2::PAG_READ | os2::PAG_WRITE;

}  // namespace

ShutdownMailbox::~ShutdownMailbox() {
  // The semaphore goes first, so that whoever still opens it finds the segment.
  event_.reset();
  if (segment_ != nullptr) Ignore(os2::DosFreeMem(segment_));
}

Status ShutdownMailbox::Open() {
  Status status = NO_ERROR;
  for (int attempt = 0; attempt < kOpenTries && segment_ == nullptr; ++attempt) {
    void* base = nullptr;
    status = os2::DosAllocSharedMem(&base, kShutdownSegmentName, sizeof(ShutdownSegment),
                                    kAccess | os2::PAG_COMMIT);
    if (status == NO_ERROR) {
      segment_ = new (base) ShutdownSegment{};
    } else if (status == ERROR_ALREADY_EXISTS) {
      // A client maps it for a moment, or the segment of a server that ended is still mapped
      // by one.
      os2::DosSleep(kOpenRetryMs);
    } else {
      return status;
    }
  }
  if (segment_ == nullptr) return status;
  segment_->magic = kMagic;
  segment_->serverPid = os2::CurrentProcessId();
  RequestWord(segment_->request).store(0);

  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    os2::HEV event = 0;
    status = os2::DosCreateEventSem(kTimerEventName, &event, os2::DC_SEM_SHARED, false);
    if (status == NO_ERROR) {
      event_.reset(event);
      return NO_ERROR;
    }
    if (status != ERROR_DUPLICATE_NAME) return status;
    os2::DosSleep(kOpenRetryMs);
  }
  return status;
}

std::optional<ShutdownRequest> ShutdownMailbox::Take() {
  if (segment_ == nullptr) return std::nullopt;
  const uint64_t word = RequestWord(segment_->request).exchange(0);
  if ((word & kRequested) == 0) return std::nullopt;
  return ShutdownRequest{static_cast<uint32_t>(word & kMinutesMask), (word & kAnnounced) != 0};
}

Status SendShutdownRequest(const ShutdownRequest& request) {
  os2::HEV opened = 0;
  if (Status status = os2::DosOpenEventSem(kTimerEventName, &opened)) return status;
  const os2::OwnedEventSem event(opened);

  void* base = nullptr;
  if (Status status = os2::DosGetNamedSharedMem(&base, kShutdownSegmentName, kAccess)) {
    // The loop is ending: it closes the semaphore first.
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SEM_NOT_FOUND : status;
  }
  auto* segment = static_cast<ShutdownSegment*>(base);
  if (segment->magic != kMagic) {
    Ignore(os2::DosFreeMem(base));
    return ERROR_SEM_NOT_FOUND;
  }
  RequestWord word(segment->request);
  uint64_t old = word.load();
  uint64_t wanted = 0;
  do {
    wanted =
        kRequested | request.minutes | (old & kAnnounced) | (request.announced ? kAnnounced : 0);
  } while (!word.compare_exchange_weak(old, wanted));
  Ignore(os2::DosFreeMem(base));

  const Status posted = os2::DosPostEventSem(event.get());
  return posted == ERROR_ALREADY_POSTED || posted == ERROR_TOO_MANY_POSTS ? NO_ERROR : posted;
}

}  // namespace qm::core
