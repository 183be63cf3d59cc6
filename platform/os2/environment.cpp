#include "platform/os2/environment.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/os2/files.h"

namespace qm::os2 {

Result<std::string> DosScanEnv(std::string_view name) {
  if (name.empty() || name.find('=') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return ERROR_ENVVAR_NOT_FOUND;
  }
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return ERROR_ENVVAR_NOT_FOUND;
  return std::string(value);
}

const std::string& ProgramHostPath() {
  static const std::string* path = [] {
    char program[4096];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    return new std::string(length > 0 ? std::string(program, static_cast<size_t>(length)) : "");
  }();
  return *path;
}

const std::string& ProgramHostDirectory() {
  static const std::string* directory = [] {
    const std::string& path = ProgramHostPath();
    const size_t slash = path.rfind('/');
    return new std::string(slash == std::string::npos ? "." : path.substr(0, slash));
  }();
  return *directory;
}

char ProgramDrive() {
  const std::string& path = ProgramHostPath();
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string root = DriveHostDirectory(letter);
    if (!root.empty() && path.starts_with(root) && path.size() > root.size() &&
        path[root.size()] == '/') {
      return letter;
    }
  }
  return 'C';
}

}  // namespace qm::os2
