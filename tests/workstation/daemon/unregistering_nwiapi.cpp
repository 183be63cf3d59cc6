// A stand-in of NWIAPI without NetworkRegisterNetwork, for the daemon's start that cannot find
// it.

#include "base/export.h"

QM_EXPORT int NetworkEnumNetwork() { return 0; }
