// A module without an ordinal table of its own that needs one which has a table.
#include "base/export.h"
#include "platform/os2/modules.h"

extern "C" const qm::os2::OrdinalTable QmOrdinals;

QM_EXPORT int BorrowedCount() { return static_cast<int>(QmOrdinals.count); }
