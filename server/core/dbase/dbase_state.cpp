#include "server/core/dbase/dbase_state.h"

#include "base/text.h"
#include "formats/control_dir.h"
#include "server/core/dbase/dbase.h"

namespace qm::core {

DbaseState& Dbase() {
  static DbaseState state;
  return state;
}

uint16_t NextSequence(uint16_t DbaseState::*counter) {
  DbaseState& state = Dbase();
  const std::lock_guard lock(state.mutex);
  uint16_t& next = state.*counter;
  if (next == 0) next = 1;
  return next++;
}

std::string CtrlPath(std::string_view relative) { return Concat(Dbase().ctrl_dir, "\\", relative); }

void DbaseInitModule(std::string_view ctrl_dir, uint32_t options, std::string_view spool_path) {
  DbaseState& state = Dbase();
  while (ctrl_dir.size() > 1 && ctrl_dir.back() == '\\') ctrl_dir.remove_suffix(1);
  const std::lock_guard lock(state.mutex);
  state.ctrl_dir = std::string(ctrl_dir);
  state.accounts = CtrlPath(ControlDirMemberPath(kMemberAccountsFile));
  state.aliases = CtrlPath(ControlDirMemberPath(kMemberAliasesFile));
  state.groups = CtrlPath(ControlDirMemberPath(kMemberAclGroupFile));
  state.config = CtrlPath(ControlDirMemberPath(kMemberConfigFile));
  state.options = options;
  state.next_account_sequence = 1;
  state.next_group_sequence = 1;
  state.seen = false;
  state.times = {};
  state.times.spool_path = std::string(spool_path);
}

void DbaseSetOptions(uint32_t options) { Dbase().options = options; }
uint32_t DbaseOptions() { return Dbase().options; }

}  // namespace qm::core
