#include "platform/os2/semaphores.h"
#include "platform/os2/threads.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/forwarders.h"

namespace qm::core {
namespace {

constexpr std::string_view kModule = "GENOS";
// The lines under which the mutex calls report, as the server's error log has always shown them.
constexpr uint32_t kLineCreate = 156;
constexpr uint32_t kLineEnter = 174;
constexpr uint32_t kLineExit = 210;
constexpr uint32_t kLineClose = 229;

Status Logged(Status status, uint32_t line) {
  if (status != NO_ERROR) LogError(status, kModule, line);
  return status;
}

}  // namespace

Status GenInitMutexLock(GenMutex& mutex) {
  os2::HMTX handle = 0;
  if (Status status = os2::DosCreateMutexSem({}, &handle, 0, false)) {
    return Logged(status, kLineCreate);
  }
  mutex.handle.store(handle);
  return NO_ERROR;
}

Status GenMutexEnter(GenMutex& mutex) {
  const Status status = os2::DosRequestMutexSem(mutex.handle.load(), os2::SEM_INDEFINITE_WAIT);
  if (status == ERROR_SEM_OWNER_DIED) {
    // The caller holds it now and must release it as usual, so the entry counts as made.
    Ignore(Logged(status, kLineEnter));
    return NO_ERROR;
  }
  return Logged(status, kLineEnter);
}

Status GenMutexWait(GenMutex& mutex) {
  while (mutex.handle.load() == 0) os2::DosSleep(100);
  return GenMutexEnter(mutex);
}

Status GenMutexExit(GenMutex& mutex) {
  return Logged(os2::DosReleaseMutexSem(mutex.handle.load()), kLineExit);
}

Status GenMutexClose(GenMutex& mutex) {
  if (Status status = os2::DosCloseMutexSem(mutex.handle.load())) {
    return Logged(status, kLineClose);
  }
  mutex.handle.store(0);
  return NO_ERROR;
}

void GenEnterCritical() { Ignore(os2::DosEnterCritSec()); }
void GenExitCritical() { Ignore(os2::DosExitCritSec()); }

void GenIdle(uint32_t milliseconds) { os2::DosSleep(milliseconds); }

void GenSetPriority(uint32_t scope, uint32_t priority_class, int32_t delta) {
  Ignore(os2::DosSetPriority(scope, priority_class, delta, 0));
}

}  // namespace qm::core
