// PMQMSRV: the server control panel, which shares this computer's resources by running the
// server in the background.

#include "platform/pm/application.h"
#include "tools/common/tool.h"
#include "tools/utilities/server_panel/identity.h"
#include "tools/utilities/server_panel/panel.h"

int main(int argc, char** argv) {
  const qm::server_panel::PanelOptions options = qm::server_panel::ParseSwitches(argc, argv);
  qm::tools::SetTool(qm::server_panel::ServerPanelIdentity());
  qm::pm::PmApplication application(argc, argv);
  qm::server_panel::ServerPanel panel(options);
  if (!panel.Open()) return 0;
  return application.exec();
}
