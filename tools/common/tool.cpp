#include "tools/common/tool.h"

namespace qm::tools {
namespace {

// Until a program names itself, the routines speak as the network manager, the first tool.
ToolIdentity& Identity() {
  static ToolIdentity identity{
      .title = "Quillmesh Network Manager",
      .log_file = "pmadmin.log",
      .log_backup = "pmadmin.bak",
      .open_failure = "ERRORLOG.C file open failure.\r\n",
      .profile_app = "PMADMIN",
      .program = "PMADMIN.C",
      .help_title = 7009,
      .help_contents = 0,
      .help_keys = 95,
  };
  return identity;
}

}  // namespace

void SetTool(const ToolIdentity& tool) { Identity() = tool; }

const ToolIdentity& Tool() { return Identity(); }

}  // namespace qm::tools
