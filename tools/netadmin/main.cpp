// PMADMIN: the network manager, which edits a server's control directory.

#include <string>

#include "platform/os2/profile.h"
#include "platform/pm/application.h"
#include "tools/common/tool.h"
#include "tools/netadmin/app/admin.h"
#include "tools/netadmin/app/identity.h"
#include "tools/netadmin/app/main_window.h"

namespace {

constexpr size_t kControlDirMax = 260;

// The control directory named on the command line, else the machine's default.
std::string StartingControlDir(int argc, char** argv) {
  std::string path;
  if (argc > 1) {
    path = argv[1];
  } else if (qm::Result<std::string> stored =
                 qm::os2::PrfQueryProfileString(qm::os2::kUserProfile, "Quillmesh", "ControlDir");
             stored.ok()) {
    path = *stored;
  }
  return path.substr(0, kControlDirMax);
}

}  // namespace

int main(int argc, char** argv) {
  qm::tools::SetTool(qm::netadmin::NetworkManagerIdentity());
  qm::pm::PmApplication application(argc, argv);
  qm::netadmin::Admin admin;
  qm::netadmin::MainWindow window(admin, StartingControlDir(argc, argv));
  window.show();
  return application.exec();
}
