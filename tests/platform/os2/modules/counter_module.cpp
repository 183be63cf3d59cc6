// A module bound by ordinal: it keeps a count, so that a test can tell one loaded instance
// from another.
#include <iterator>

#include "base/export.h"
#include "platform/os2/modules.h"

namespace {

int count = 0;

int Increment(int by) { return count += by; }
const char* Describe() { return "counter"; }

const qm::os2::OrdinalEntry kEntries[] = {
    {1, "Increment", reinterpret_cast<void*>(&Increment)},
    {2, "Describe", reinterpret_cast<void*>(&Describe)},
};

}  // namespace

QM_ORDINAL_TABLE(kEntries);

// Reached by name only, through the host's symbols.
QM_EXPORT int CounterValue() { return count; }
