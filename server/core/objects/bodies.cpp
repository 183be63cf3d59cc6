/*
 * Defines the shared modules handle, which starts at zero, meaning none.
 */
#include "server/core/objects/bodies.h"

namespace qm::core {

std::atomic<uint32_t> hModuleDir{0};

}  // namespace qm::core
