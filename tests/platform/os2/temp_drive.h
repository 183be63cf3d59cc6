/*
 * Gives a test a private host directory that is also reachable as a drive, so that files can be
 * written on one side and checked on the other. The constructor creates and maps it, the helpers
 * turn relative names into host or drive paths, and the destructor undoes both steps.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/text.h"
#include "platform/host/fd.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"

namespace qm::os2 {

// A fresh host directory mapped as a drive letter for one test, removed afterwards.
class TempDrive {
 public:
  explicit TempDrive(char letter = 'T') : letter_(letter) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-files-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and it creates the
    // directory under the resulting unique name.
    directory_ = ::mkdtemp(pattern.data());
    Ignore(MapDrive(letter_, directory_));
  }
  ~TempDrive() {
    // The letter goes first, so it never stands for a directory that is already deleted.
    UnmapDrive(letter_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  // A copy would unmap the same letter and delete the same directory a second time.
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  const std::string& host() const { return directory_; }
  std::string HostPath(std::string_view relative) const {
    return Concat(directory_, "/", relative);
  }
  // "T:\" followed by `path`.
  std::string operator()(std::string_view path) const {
    return Concat(std::string{letter_, ':', '\\'}, path);
  }

  void Write(std::string_view relative, std::string_view contents) const {
    const std::string path = HostPath(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const host::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    Ignore(host::WriteAll(fd.get(), AsBytes(contents)));
  }
  std::string Read(std::string_view relative) const {
    return host::ReadFile(HostPath(relative)).value_or("<missing>");
  }
  bool Exists(std::string_view relative) const {
    struct stat status {};
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return ::lstat(HostPath(relative).c_str(), &status) == 0;
  }

 private:
  char letter_;
  std::string directory_;
};

// Opens a file that must open; the test fails otherwise.
inline HFILE MustOpen(PathIn path, uint32_t flags, uint32_t mode) {
  Result<Opened> opened = DosOpen(path, flags, mode);
  return opened.ok() ? opened->handle : kNoHandle;
}

}  // namespace qm::os2
