/*
 * Supplies the connections tool's identity as one static object, built at the first call and
 * returned by reference. Its help ids come from help_panels.h, so they follow the panel constants.
 */
#include "tools/connections/app/identity.h"

#include "tools/connections/app/help_panels.h"

namespace qm::connections {

const tools::ToolIdentity& ConnectionsIdentity() {
  static const tools::ToolIdentity identity{
      .title = "Network Connections",
      .log_file = "pmconn.log",
      .log_backup = "pmconn.bak",
      .open_failure = "ERRORLOG.C file open failure.\r\n",
      .profile_app = "PMCONN",
      .program = "PMCONN.C",
      .help_title = 8021,
      .help_contents = kContentsHelpPanel,
      .help_keys = kKeysHelpPanel,
  };
  return identity;
}

}  // namespace qm::connections
