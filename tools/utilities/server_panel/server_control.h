#pragma once

#include <cstdint>
#include <string>

#include "base/endian.h"
#include "base/status.h"
#include "formats/control_pipe.h"

// What the server control panel reads and writes without windows: its profile entry, the
// requests on the local server's control pipe, and the start of the server program.
namespace qm::server_panel {

constexpr const char* kProfileApp = "PMQMSRV";
constexpr const char* kSettingsKey = "SERVER";
constexpr const char* kPositionKey = "POSITION";

// The four positions of the performance slider, from "applications run fastest" to "server
// runs fastest": the levels of the control pipe's priority requests.
constexpr uint32_t kSliderPositions = 4;
// A stored or reported level above 2 counts as the highest.
constexpr uint32_t SliderLevel(uint32_t level) { return level > 2 ? kSliderPositions - 1 : level; }

// "SERVER" of application "PMQMSRV" in the user profile.
struct PanelSettingsRecord {
  Le32 share_on_startup;
  Le32 level;
};
static_assert(sizeof(PanelSettingsRecord) == 8);

struct PanelSettings {
  bool share_on_startup = true;
  uint32_t level = 2;  // as stored: SliderLevel() gives the position
};

// The stored settings; the defaults when the entry is missing or not 8 bytes long.
PanelSettings QueryPanelSettings();
Status StorePanelSettings(const PanelSettings& settings);

// One request on the control pipe whose reply is one word (a result, a level, a process id).
// A reply shorter than its word is ERROR_BAD_LENGTH; the pipe's errors as CallServerPipe gives
// them (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND: no server runs).
Result<uint32_t> ControlWord(ControlCommand command, uint32_t argument = 0);
Result<ServerStatus> QueryServerStatus();
Result<ServerSettings> QueryServerSettings();

// The server program of the installation: "ProgramDir" and "ControlDir" of application
// "Quillmesh", each at most 259 characters.
struct ServerProgram {
  std::string program;      // ProgramDir + "\SERVER.EXE"
  std::string control_dir;  // its argument
};
enum class ProgramFailure { kNone, kNoProgramDir, kNoControlDir };
ProgramFailure FindServerProgram(ServerProgram* found);

// Starts the server in an independent background session titled with its path, with the
// control directory as its one argument (never through a shell). The process id, or the
// session start's error.
Result<uint32_t> StartServerSession(const ServerProgram& server);

}  // namespace qm::server_panel
