#include "tools/utilities/chat/window/identity.h"

#include "tools/utilities/chat/window/ids.h"

namespace qm::chat {

const tools::ToolIdentity& ChatIdentity() {
  static const tools::ToolIdentity identity{
      .title = "Quillmesh Chat",
      .log_file = "pmqmchat.log",
      .log_backup = "pmqmchat.bak",
      .open_failure = "ERRORLOG.C file open failure.\r\n",
      .profile_app = "PMQMCHAT",
      .program = "PMQMCHAT.C",
      .help_title = 8001,
      .help_contents = ids::kGeneralHelp,
      .help_keys = ids::kKeysHelp,
  };
  return identity;
}

}  // namespace qm::chat
