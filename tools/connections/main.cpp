// PMCONN: the workstation user's network drives, printers, print jobs, logins and saved
// connections.

#include "platform/pm/application.h"
#include "tools/common/tool.h"
#include "tools/connections/app/connections.h"
#include "tools/connections/app/identity.h"
#include "tools/connections/app/main_window.h"

int main(int argc, char** argv) {
  qm::tools::SetTool(qm::connections::ConnectionsIdentity());
  const qm::connections::Switches switches = qm::connections::ReadSwitches(argc, argv);
  qm::pm::PmApplication application(argc, argv);
  qm::connections::Connections state;
  qm::connections::MainWindow frame(state, switches);
  // Only the start-up work was wanted, or the workstation does not run (which was shown).
  if (!frame.StartUp()) return 0;
  frame.CreateNotebook();
  QApplication::exec();
  return 0;
}
