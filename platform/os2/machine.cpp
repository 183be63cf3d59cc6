/*
 * Finds the machine's directory on the host and reads the text of its CONFIG.SYS. The directory is
 * settled on first use or by SetMachineDirectory and kept behind machine_mutex for MachinePath to
 * build on. ReadConfigSys feeds the file to ParseConfigSys, which sorts lines into statements and
 * errors; the value parsers work on the value of one statement.
 */
#include "platform/os2/machine.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "base/text.h"
#include "platform/host/fd.h"

namespace qm::os2 {
namespace {

std::mutex machine_mutex;
std::string* machine_directory = nullptr;

std::string DefaultMachineDirectory() {
  // A variable that is set but empty counts as unset, here and below.
  if (const char* chosen = std::getenv("QMESH_MACHINE"); chosen && *chosen) return chosen;
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    data = Concat(home, "/.local/share");
  } else {
    data = "/tmp";
  }
  return Concat(data, "/quillmesh/default");
}

}  // namespace

const std::string& MachineDirectory() {
  const std::lock_guard lock(machine_mutex);
  if (!machine_directory) machine_directory = new std::string(DefaultMachineDirectory());
  // The reference outlives the lock, and SetMachineDirectory assigns to the same string, so the
  // directory must be set before other threads read it.
  return *machine_directory;
}

void SetMachineDirectory(std::string directory) {
  const std::lock_guard lock(machine_mutex);
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (!machine_directory) {
    machine_directory = new std::string(std::move(directory));
  } else {
    *machine_directory = std::move(directory);
  }
}

std::string MachinePath(std::string_view relative) {
  return Concat(MachineDirectory(), "/", relative);
}

ConfigSys ParseConfigSys(std::string_view text) {
  ConfigSys config;
  uint32_t number = 0;
  for (std::string_view line : Split(text, '\n')) {
    ++number;
    line = Trim(line);
    // The blank after REM matters: "REMOTE=1" is a statement.
    if (line.empty() || line.front() == ';' || EqualsIgnoreCase(line, "REM") ||
        StartsWithIgnoreCase(line, "REM ")) {
      continue;
    }
    // "SET NAME=VALUE" is the one statement whose key is followed by a blank.
    if (StartsWithIgnoreCase(line, "SET ") || StartsWithIgnoreCase(line, "SET\t")) {
      const std::string_view variable = Trim(line.substr(4));
      const size_t equals = variable.find('=');
      if (equals == 0 || equals == std::string_view::npos) {
        config.errors.push_back({number, Concat("not of the form SET NAME=VALUE: ", line)});
      } else {
        config.statements.push_back({number, "SET", std::string(variable)});
      }
      continue;
    }
    const size_t equals = line.find('=');
    const std::string_view key =
        equals == std::string_view::npos ? "" : Trim(line.substr(0, equals));
    // "FOO BAR=1" is an error, since a key may not hold a blank.
    if (key.empty() || key.find(' ') != std::string_view::npos) {
      config.errors.push_back({number, Concat("not a statement of the form NAME=VALUE: ", line)});
      continue;
    }
    // The split is at the first "=", so "A=B=C" gives the key A and the value "B=C", and "A=" an
    // empty value.
    config.statements.push_back({number, ToUpper(key), std::string(Trim(line.substr(equals + 1)))});
  }
  return config;
}

Result<ConfigSys> ReadConfigSys() {
  Result<std::string> text = host::ReadFile(MachinePath("CONFIG.SYS"));
  if (!text.ok()) return text.status();
  return ParseConfigSys(*text);
}

Result<DriveStatement> ParseDriveStatement(std::string_view value) {
  value = Trim(value);
  // The min keeps substr from throwing on a value under two characters, as this runs before the
  // size check.
  const std::string_view directory = Trim(value.substr(std::min<size_t>(2, value.size())));
  if (value.size() < 3 || !IsLetter(value[0]) || value[1] != ':' || value[2] != ' ' ||
      directory.empty()) {
    return ERROR_INVALID_PARAMETER;
  }
  // The form is checked first, so a bare "C:" gives ERROR_INVALID_PARAMETER instead.
  if (ToUpper(value[0]) == 'C') return ERROR_INVALID_DRIVE;
  return DriveStatement{ToUpper(value[0]), std::string(directory)};
}

std::vector<std::string> SplitWords(std::string_view value) {
  std::vector<std::string> words;
  for (std::string_view word : Split(value, ' ')) {
    word = Trim(word);
    if (!word.empty()) words.emplace_back(word);
  }
  return words;
}

}  // namespace qm::os2
