#include "tests/client/redirector_rig.h"
