// PMQMAUD: the audit viewer, which shows the audit trail of a server's control directory.

#include <string>

#include "platform/os2/profile.h"
#include "platform/pm/application.h"
#include "tools/common/tool.h"
#include "tools/utilities/audit/trail.h"
#include "tools/utilities/audit/viewer.h"

namespace {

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
  return path.substr(0, qm::audit::kCtrlDirMax);
}

}  // namespace

int main(int argc, char** argv) {
  qm::tools::SetTool(qm::audit::AuditViewerIdentity());
  qm::pm::PmApplication application(argc, argv);
  qm::audit::AuditViewer viewer(StartingControlDir(argc, argv));
  if (!viewer.created()) return 1;
  viewer.show();
  return application.exec();
}
