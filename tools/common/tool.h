#pragma once

#include <cstdint>

// What distinguishes one tool from another in the routines that all tools share: its title in
// message boxes, its error log, its profile application and its help. Each program sets it once,
// first thing in main, before any window exists.
namespace qm::tools {

struct ToolIdentity {
  const char* title;         // "Quillmesh Network Manager"
  const char* log_file;      // "pmadmin.log", in the current directory
  const char* log_backup;    // "pmadmin.bak"
  const char* open_failure;  // "ERRORLOG.C file open failure.\r\n"
  const char* profile_app;   // "PMADMIN"
  const char* program;       // "PMADMIN.C": the source named by Msg's own log line
  uint16_t help_title;       // string id of the help window's title (7009)
  uint32_t help_contents;    // help panel of the contents
  uint32_t help_keys;        // help panel of keys help
};

void SetTool(const ToolIdentity& tool);
const ToolIdentity& Tool();

}  // namespace qm::tools
