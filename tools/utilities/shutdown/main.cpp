// NSDOWN: shuts the system down, as the server asks when it was told to stop and to turn the
// computer off afterwards. It has no window, reads no arguments, shows and logs nothing, and
// ends with 0 whatever happened.

#include "platform/pm/shutdown.h"

int main() {
  static_cast<void>(qm::pm::WinShutdownSystem());
  return 0;
}
