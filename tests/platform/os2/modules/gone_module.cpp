// A library that another test module needs and that the loader cannot find.
#include "base/export.h"

QM_EXPORT int GoneValue() { return 7; }
