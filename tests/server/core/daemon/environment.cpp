#include "tests/server/core/daemon/daemon_rig.h"

namespace {

const auto* const kMachine =
    ::testing::AddGlobalTestEnvironment(new qm::core::test::MachineEnvironment);

}  // namespace
