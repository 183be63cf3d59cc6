/*
 * Makes the process's one window application on the first call and keeps it; later calls change
 * nothing.
 */
#include "tests/support/pm_app.h"

#include <cstdlib>

#include "platform/pm/application.h"

namespace qm::test {

void EnsurePmApplication() {
  // Static, so that the arguments outlive the call.
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static pm::PmApplication* application = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
    return new pm::PmApplication(argc, argv);
  }();
  (void)application;
}

}  // namespace qm::test
