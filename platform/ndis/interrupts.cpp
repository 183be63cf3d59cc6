#include <mutex>

#include "platform/ndis/ndis.h"

namespace qm::ndis {

namespace {

// One lock for every driver of the process, as one processor has one interrupt flag.
std::recursive_mutex& InterruptLock() {
  static std::recursive_mutex lock;
  return lock;
}

}  // namespace

InterruptGuard::InterruptGuard() : lock_(InterruptLock()) {}
InterruptGuard::~InterruptGuard() = default;

}  // namespace qm::ndis
