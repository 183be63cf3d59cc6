#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/host/fd.h"

// Objects that the processes of one machine share by name (semaphores, queues, pipes, shared
// memory) live as files under the machine's run/ directory, one folder a kind, mode 0700 so
// that only the machine's user reaches them.
//
// Each process that has such an object open holds a shared lock on its file. So a file that
// nobody holds is left over from a process that ended without closing it, and the next creator
// takes its name. Creating, opening and the last close are serialised among processes by an
// exclusive flock on the folder's lock file (DirectoryLock), which makes "is anybody holding
// it" a question with a stable answer. Asking takes no lock, so clients may ask without the
// folder's lock.
namespace qm::os2 {

// run/<kind>, made with mode 0700 (run/ too) when it is missing. Thread-safe.
Result<std::string> RunDirectory(std::string_view kind);

// A file name that stands for an object name: upper-cased, with every byte but letters,
// digits, '.', '_' and '-' written as %XX. ERROR_FILENAME_EXCED_RANGE for a name too long for
// the host.
Result<std::string> EscapedName(std::string_view name);

// Holds the folder's lock for the life of the object. Blocks other processes' (and threads')
// creates, opens and last closes of the same kind.
class DirectoryLock {
 public:
  static Result<DirectoryLock> Take(const std::string& directory);

 private:
  explicit DirectoryLock(host::Fd fd) : fd_(std::move(fd)) {}
  host::Fd fd_;
};

// Takes the shared hold of an open object's file.
Status HoldShared(int fd);
// Whether nobody but the caller holds the file: drops the caller's own hold, and takes it again
// when others hold the file too. Call under the DirectoryLock, which keeps the answer true until
// it is released.
bool HeldByNobodyElse(int fd);
// Whether a file that the caller does not hold is held by nobody: new, or left by a process
// that ended. Under the DirectoryLock the answer stays true until the lock is released.
bool Abandoned(int fd);

}  // namespace qm::os2
