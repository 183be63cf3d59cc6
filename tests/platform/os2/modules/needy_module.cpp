// A module that needs a library which is not there when it is loaded.
#include "base/export.h"

extern "C" int GoneValue();

QM_EXPORT int NeedyValue() { return GoneValue() + 1; }
