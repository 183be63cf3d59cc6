// The module's entries by ordinal.
#include <iterator>

#include "platform/os2/modules.h"
#include "server/modules/audit/audit.h"

namespace {

const qm::os2::OrdinalEntry kEntries[] = {
    {2, "DoAuditRq", reinterpret_cast<void*>(&qm::audit::DoAuditRq)},
};

}  // namespace

QM_ORDINAL_TABLE(kEntries);
