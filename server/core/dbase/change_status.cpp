#include "platform/os2/files.h"
#include "server/core/dbase/dbase.h"
#include "server/core/dbase/dbase_state.h"
#include "server/core/dbase/resource_files.h"

namespace qm::core {
namespace {

// The time a file was last written; 0 for a file that is not there, so that its coming and
// going count as changes.
int64_t Modified(const std::string& path) { return os2::QueryPathModified(path).value_or(0); }

FileTimes Survey(std::string_view spool_path) {
  const DbaseState& state = Dbase();
  FileTimes now;
  now.groups = Modified(state.groups);
  now.aliases = Modified(state.aliases);
  now.config = Modified(state.config);
  if (Result<std::vector<std::string>> names = DbaseResourceNames(); names.ok()) {
    for (const std::string& name : *names) {
      const std::optional<std::string> path = ResourceFilePath(name);
      now.resources[name] = path ? Modified(*path) : 0;
    }
  }
  now.spool_path = std::string(spool_path);
  return now;
}

}  // namespace

uint32_t DbaseGetStatus(std::string_view spool_path) {
  FileTimes now = Survey(spool_path);
  DbaseState& state = Dbase();
  const std::lock_guard lock(state.mutex);
  const FileTimes& before = state.times;
  uint32_t changes = 0;
  if (state.seen) {
    if (now.groups != before.groups) changes |= kChangedGroups;
    if (now.aliases != before.aliases) changes |= kChangedAliases;
    if (now.config != before.config) changes |= kChangedConfig;
    // A resource added, removed, renamed or rewritten, or a new spool area.
    if (now.resources != before.resources || now.spool_path != before.spool_path) {
      changes |= kChangedResources;
    }
  }
  state.times = std::move(now);
  state.seen = true;
  return changes;
}

}  // namespace qm::core
