#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/api/records.h"
#include "dos/net/jobs/start_time.h"
#include "dos/net/system/dos.h"

// Ins in the print job list: a new job on the server, from text typed in the built-in editor,
// from a file edited with the user's own editor, or from an existing file.
namespace qm::net {

struct Net;
struct SelectedServer;

// The menu " Creating a Print Job...", the job's printer, start, comment and copies, and the
// job sent. `menu` is a block of at least 512 bytes for the menu's texts. True when the job
// went out whole.
bool CreatePrintJob(Net& net, const SelectedServer& server, FarPointer menu);

// Where a job's data comes from: the editor's text, or a file.
struct JobData {
  std::string text;
  std::string file;
};

// The queue entry that a new job asks for: its copies, its comment (46 characters, or 38 with
// a start) and its requested start.
QUEUE_ENTRY PreparedEntry(uint16_t copies, std::string_view comment,
                          const std::optional<StartTime>& start);

// Sends a job to the printer resource `target` ("\\SERVER\@LASER"): the source file opened
// first, so that a missing file makes no job; the job file created new, switched to raw mode
// and given `entry` (5FA1h); the data written; both closed. Every step is checked, a short
// write too, and a failure is shown. True only when the job went out whole.
bool SendPrintJob(Net& net, std::string_view target, const QUEUE_ENTRY& entry, const JobData& data);

}  // namespace qm::net
