#include <array>

#include "client/api/nos.h"
#include "platform/os2/clock.h"
#include "platform/os2/environment.h"
#include "server/core/gen/gen.h"

namespace qm::core {

Status GenScanEnv(std::string_view name, std::string* value) {
  Result<std::string> found = os2::DosScanEnv(name);
  if (!found.ok()) return found.status();
  *value = std::move(*found);
  return NO_ERROR;
}

void GenGetEnv(std::string* environment, std::string* command_line) {
  if (environment) *environment = os2::EnvironmentBlock();
  if (command_line) *command_line = os2::CommandLine();
}

os2::DateTime GetDateTime() { return os2::DosGetDateTime(); }

Status SetDateTime(const os2::DateTime& date_time) {
  os2::DateTime wanted = date_time;
  wanted.time_zone = os2::DosGetDateTime().time_zone;
  return os2::DosSetDateTime(wanted);
}

std::string LocateCtrlDir() {
  std::string directory = os2::DosScanEnv("LAN_DIR").value_or("\\QUILLMES.NET");
  if (directory.size() < 2 || directory[1] != ':') {
    directory.insert(0, std::string{os2::ProgramDrive(), ':'});
  }
  return directory;
}

Status GetDefaultServerName(std::string* name) {
  // The workstation's name has at most 15 characters, blank-padded.
  std::array<char, 16> machine{};
  uint8_t number = 0;
  bool started = false;
  if (NOSGetMachineName(machine.data(), machine.size(), &number, &started) != NO_ERROR) {
    return ERROR_NOT_READY;
  }
  std::string_view text(machine.data());
  text = text.substr(0, text.find(' '));
  if (text.empty()) return ERROR_NOT_READY;
  *name = std::string(text);
  return NO_ERROR;
}

}  // namespace qm::core
