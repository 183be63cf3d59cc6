/*
 * Builds the one record that PMQMCFG's main gives to SetTool before the application object exists;
 * the position of saved settings and the help ids hang on it.
 */
#include "tools/utilities/config/identity.h"

namespace qm::config {

const tools::ToolIdentity& ConfigurationIdentity() {
  static const tools::ToolIdentity identity{
      .title = "Quillmesh Configuration",
      .log_file = "pmqmcfg.log",
      .log_backup = "pmqmcfg.bak",
      .open_failure = "ERRORLOG file open failure.\r\n",
      .profile_app = "PMQMCFG",
      .program = "PMQMCFG",
      .help_title = 502,
      .help_contents = kContentsHelpPanel,
      .help_keys = kKeysHelpPanel,
  };
  return identity;
}

}  // namespace qm::config
