#include "tools/netadmin/app/identity.h"

#include "tools/netadmin/app/help_panels.h"

namespace qm::netadmin {

const tools::ToolIdentity& NetworkManagerIdentity() {
  static const tools::ToolIdentity identity{
      .title = "Quillmesh Network Manager",
      .log_file = "pmadmin.log",
      .log_backup = "pmadmin.bak",
      .open_failure = "ERRORLOG.C file open failure.\r\n",
      .profile_app = "PMADMIN",
      .program = "PMADMIN.C",
      .help_title = 7009,
      .help_contents = app::kContentsHelpPanel,
      .help_keys = app::kKeysHelpPanel,
  };
  return identity;
}

}  // namespace qm::netadmin
