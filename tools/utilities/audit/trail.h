#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"

// The audit trail of a control directory (SYSTEM.NET\LOGS), as the viewer reads, clears and
// saves it. No windows here.
namespace qm::audit {

// The longest control directory that the viewer keeps.
constexpr size_t kCtrlDirMax = 259;
// The largest trail that the pane takes in; a larger one is refused as not fitting in memory.
constexpr uint32_t kTrailMax = 64U << 20;

// The control directory that a typed name stands for: a bare server path means the server's own
// control directory; another name is resolved as the workstation resolves it. None when it is
// no valid control directory name.
std::optional<std::string> ResolveControlDir(std::string_view typed);

std::string TrailPath(std::string_view control_dir);
// Whether the control directory holds a trail file.
bool TrailExists(std::string_view control_dir);

// Where reading the trail failed.
enum class TrailStep { kOpen, kSize, kMemory, kRead };
struct TrailFailure {
  TrailStep step;
  Status status;
};
// The whole trail, opened for reading with sharing allowed, so that the server goes on writing
// it meanwhile.
Result<ByteVector> ReadTrail(std::string_view control_dir, TrailFailure* failure);

// Removes the trail file.
Status ClearTrail(std::string_view control_dir);

// Where writing a saved copy failed.
enum class SaveStep { kOpen, kWrite };
// Creates or replaces the file, write-only with sharing allowed, and writes the bytes.
Status WriteTextFile(std::string_view path, Bytes text, SaveStep* failed);

}  // namespace qm::audit
