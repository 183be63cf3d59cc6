// A module without an ordinal table, bound by name.
#include "base/export.h"

QM_EXPORT int PlainAnswer() { return 42; }
