/*
 * Answers questions about the running process from the host: its environment through the C
 * library, its command line and program file through /proc. The command line, path and directory
 * are worked out on first use and kept for the life of the process. The drive and directory are
 * derived from the path, and the drive is searched anew on each call.
 */
#include "platform/os2/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/text.h"
#include "platform/host/fd.h"
#include "platform/os2/files.h"

extern char** environ;

namespace qm::os2 {

Result<std::string> DosScanEnv(std::string_view name) {
  // A NUL would cut the name short in c_str() and look up a different variable.
  if (name.empty() || name.find('=') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return ERROR_ENVVAR_NOT_FOUND;
  }
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return ERROR_ENVVAR_NOT_FOUND;
  return std::string(value);
}

std::string EnvironmentBlock() {
  std::string block;
  // With A=1 and B=2 the block is A=1, NUL, B=2, NUL, NUL; an empty environment gives a single
  // NUL.
  for (char** variable = environ; variable && *variable; ++variable) {
    block += *variable;
    block += '\0';
  }
  block += '\0';
  return block;
}

const std::string& CommandLine() {
  static const std::string* line = [] {
    Result<std::string> raw = host::ReadFile("/proc/self/cmdline");
    const std::vector<std::string_view> words =
        Split(raw.ok() ? std::string_view(*raw) : std::string_view(), '\0');
    std::string text = words.empty() ? std::string() : std::string(words.front());
    text += '\0';
    std::string tail;
    // The last piece is empty: the file ends with a NUL.
    for (size_t i = 1; i + 1 < words.size(); ++i) {
      if (!tail.empty()) tail += ' ';
      const std::string_view word = words[i];
      // An empty argument is quoted too, or it would vanish between the blanks.
      if (!word.empty() && word.find_first_of(" \t\"") == std::string_view::npos) {
        tail += word;
        continue;
      }
      tail += '"';
      for (const char c : word) tail += c == '"' ? std::string("\\\"") : std::string(1, c);
      tail += '"';
    }
    text += tail;
    text += '\0';
    text += '\0';
    return new std::string(std::move(text));
  }();
  return *line;
}

const std::string& ProgramHostPath() {
  static const std::string* path = [] {
    char program[4096];
    // readlink adds no NUL, so the returned length alone ends the path.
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
    // The slash test keeps a root /srv/c from claiming /srv/cd/prog.
    if (!root.empty() && path.starts_with(root) && path.size() > root.size() &&
        path[root.size()] == '/') {
      return letter;
    }
  }
  return 'C';
}

}  // namespace qm::os2
