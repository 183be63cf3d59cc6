// The library's entries by ordinal.
#include <iterator>

#include "platform/os2/modules.h"
#include "server/host/errlog/errlog.h"

namespace {

// The cast drops each function's signature, so a caller by ordinal must supply it; no entry has
// ordinal 1.
const qm::os2::OrdinalEntry kEntries[] = {
    {2, "LogErc", reinterpret_cast<void*>(&qm::errlog::LogErc)},
    {3, "FatalError", reinterpret_cast<void*>(&qm::errlog::FatalError)},
};

}  // namespace

QM_ORDINAL_TABLE(kEntries);
