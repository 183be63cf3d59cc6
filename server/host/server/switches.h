#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/status.h"
#include "server/core/common/switches.h"

// The command line of the server program. The protocol module parses the same command line
// with switches of its own and passes over these (the table is handed to it at its start).
//
// Used by the main thread only, before the server's other threads run.
namespace qm::server {

// Results of the start that are no failures: help was shown; a running server was told to go.
constexpr Status kServerHelp{0xFFFE};
constexpr Status kServerRemoved{0xFFFD};
// A command line that cannot be parsed, a missing computer name.
constexpr Status kSwitchFailure{0xFFFFFFFF};

enum SwitchPass : uint32_t {
  kPassApply = 0,      // also applies every other switch to the kernel block
  kPassDirectory = 1,  // also takes the control directory
  kPassCheck = 255,    // parses only: help and remove
};

// Parses `arguments` (the program's name first): kServerHelp after printing the help,
// kServerRemoved when /REMOVE is given, kSwitchFailure when the line does not parse or the
// computer has no name (SRV 60), else 0.
Status ParseServerSwitches(std::span<const char* const> arguments, uint32_t pass);

// A directory without its closing backslash ("C:\DIR\" is C:\DIR); a drive's root keeps it.
std::string_view DirectoryWithoutEnd(std::string_view directory);

// The table as the last pass left it.
std::span<const core::Switch> ServerSwitchTable();
// The switches that the protocol module takes from the same command line.
std::span<const core::Switch> PassedOverSwitches();
bool SkipIdleGiven();

// Prints the settings that the kernel block holds, two to a line.
void PrintSettings();

}  // namespace qm::server
