// A library that a broken test module needs and that the loader cannot find.
#include "base/export.h"

QM_EXPORT int LostValue() { return 7; }
