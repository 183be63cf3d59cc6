#pragma once

#include "platform/dos/registers.h"

// The DOS kernel at the end of a session's INT 21h chain.
namespace qm::dos {

class Session;

class Kernel {
 public:
  // Serves one INT 21h call: AH selects the function. An unknown one gives carry and AX = 1.
  static void Serve(Session& session, Registers& registers);
};

}  // namespace qm::dos
