/*
 * Finds the directory of the installed data files once in a process and opens single files in it
 * as ordinary handles. DosOpenDataFile checks the name, opens the file, verifies its type and
 * claims sharing before it adds the handle, so a failure on the way leaves no handle behind.
 */
#include "platform/os2/data_files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "base/text.h"
#include "platform/os2/environment.h"
#include "platform/os2/file_system.h"

namespace qm::os2 {
namespace {

// Appended to a directory without a trailing slash: "/opt/q/bin" leads to
// "/opt/q/bin/../share/quillmesh", which Resolved shortens to "/opt/q/share/quillmesh" if no links
// are involved.
constexpr std::string_view kDataBelowPrefix = "/../share/quillmesh";

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string LibraryDirectory() {
  // The address of this very function makes dladdr name the binary that contains this code,
  // wherever it was loaded from.
  Dl_info own{};
  if (::dladdr(reinterpret_cast<void*>(&LibraryDirectory), &own) == 0 || !own.dli_fname) return {};
  const std::string_view library = own.dli_fname;
  const size_t slash = library.rfind('/');
  return slash == std::string_view::npos ? "." : std::string(library.substr(0, slash));
}

}  // namespace

const std::string& DataHostDirectory() {
  static const std::string* directory = [] {
    const std::string beside_program = Concat(ProgramHostDirectory(), kDataBelowPrefix);
    if (IsDirectory(beside_program)) return new std::string(Resolved(beside_program));
    const std::string beside_library = Concat(LibraryDirectory(), kDataBelowPrefix);
    if (IsDirectory(beside_library)) return new std::string(Resolved(beside_library));
    // With neither directory present the program's path is still returned, so opens fail with
    // ERROR_FILE_NOT_FOUND.
    return new std::string(beside_program);
  }();
  return *directory;
}

Result<Opened> DosOpenDataFile(std::string_view name) {
  // The explicit length 3 keeps the NUL in the search set; without it the view would end before
  // the NUL.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return ERROR_INVALID_NAME;
  }
  std::string path = Concat(DataHostDirectory(), "/", name);
  host::Fd fd(host::Retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (fd.get() < 0) {
    return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : host::StatusFromErrno();
  }
  // A read-only open succeeds on a directory too, so the type is checked, on the descriptor rather
  // than the path, so that it is the opened file that is judged.
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return ERROR_FILE_NOT_FOUND;
  const uint32_t mode = kAccessRead | kShareDenyNone;
  if (Status claim = ClaimSharing(fd.get(), mode)) return claim;
  auto object = std::make_shared<FileObject>(std::move(fd), mode, std::move(path));
  return Opened{AddHandle(std::move(object)), kFileExisted};
}

}  // namespace qm::os2
