// PMQMCFG: the configuration tool, which sets up the workstation's installation profile.

#include "platform/pm/application.h"
#include "tools/common/tool.h"
#include "tools/utilities/config/config_window.h"
#include "tools/utilities/config/identity.h"

int main(int argc, char** argv) {
  qm::tools::SetTool(qm::config::ConfigurationIdentity());
  qm::pm::PmApplication application(argc, argv);
  qm::config::ConfigWindow window;
  window.show();
  return application.exec();
}
