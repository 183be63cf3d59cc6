/*
 * Builds the one record that PMQMSEND's main gives to SetTool first; main later reads its title
 * back through Tool() for the box shown on failure.
 */
#include "tools/utilities/send/identity.h"

namespace qm::send {

const tools::ToolIdentity& SendMessageIdentity() {
  static const tools::ToolIdentity identity{
      .title = "Quillmesh Send Message",
      .log_file = "pmqmsend.log",
      .log_backup = "pmqmsend.bak",
      .open_failure = "ERRORLOG file open failure.\r\n",
      .profile_app = "PMQMSEND",
      .program = "PMQMSEND",
      .help_title = 502,
      .help_contents = kContentsHelpPanel,
      .help_keys = kKeysHelpPanel,
  };
  return identity;
}

}  // namespace qm::send
