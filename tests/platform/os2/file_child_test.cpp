// The child side of FileChild: when $QM_FILES_CHILD is set, the test program does that one
// thing before any test starts, and exits.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/os2/files.h"

namespace qm::os2 {
namespace {

// Writes straight to the descriptor: the process leaves through _exit, which would drop text left
// in a stdio buffer. The newline ends what FileChild::Line reads.
void Say(const std::string& line) {
  const std::string text = line + "\n";
  static_cast<void>(::write(1, text.data(), text.size()));
}

// Blocks until the parent closes its end of the pipe in Finish, or dies; what the command opened
// stays open until then.
void WaitForEnd() {
  char c = 0;
  while (::read(0, &c, 1) > 0) {
  }
}

// Numbers are hexadecimal.
uint32_t Number(std::string_view text) { return ParseUnsigned(text, 16).value_or(0); }

// Checks what a file system without extended attributes gives; one line "name status" each.
int WithoutXattrs(const std::string& directory) {
  // The order matters: first a mount namespace of its own, then private propagation for the whole
  // tree, and then the mount, which therefore cannot spread to the host.
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("none", directory.c_str(), "ramfs", 0, nullptr) != 0) {
    // The parent looks for the words "mount failed" at the start of the first line, so they must
    // stay as they are.
    Say(Format("mount failed %d", errno));
    return 1;
  }
  if (MapDrive('R', directory) != NO_ERROR) return 1;
  Result<Opened> opened = DosOpen("R:\\F.TXT", kCreateIfNew, kAccessReadWrite | kShareDenyNone);
  Say(Format("create %u", opened.status()));
  if (!opened.ok()) return 1;
  Ignore(DosClose(opened->handle));
  Result<FileStatus3> status = QueryPathStatus("R:\\F.TXT");
  // 999 keeps a line in the output when the query fails; the parent reads by position and would
  // lose step without it.
  Say(Format("attributes %u", status.ok() ? uint32_t{status->attributes} : 999u));
  Say(Format("readonly %u", SetPathAttributes("R:\\F.TXT", kAttrReadOnly | kAttrArchived)));
  status = QueryPathStatus("R:\\F.TXT");
  Say(Format("attributes %u", status.ok() ? uint32_t{status->attributes} : 999u));
  Say(Format("hidden %u", SetPathAttributes("R:\\F.TXT", kAttrHidden | kAttrArchived)));
  ExtendedAttribute ea;
  ea.name = ".TYPE";
  ea.value = {1, 2};
  Say(Format("setea %u", SetPathEa("R:\\F.TXT", ea)));
  Result<std::vector<ExtendedAttribute>> eas = QueryPathEas("R:\\F.TXT");
  Say(Format("eas %u %zu", eas.status(), eas.ok() ? eas->size() : 999));
  return 0;
}

// Runs one tab-separated command. The result is 0 when it was carried out, 2 when T: could not be
// mapped, 3 when a file did not open, and 4 for an unknown command or a wrong number of words.
int RunFileChild(const std::string& command) {
  const std::vector<std::string_view> words = Split(command, '\t');
  if (const char* drive = std::getenv("QM_FILES_CHILD_DRIVE")) {
    if (MapDrive('T', drive) != NO_ERROR) return 2;
  }
  if (words[0] == "hold" && words.size() == 3) {
    Result<Opened> opened =
        DosOpen(std::string(words[1]), kOpenIfExists | kCreateIfNew, Number(words[2]));
    // The status is reported even when the open failed, since a sharing conflict can be the very
    // answer wanted. The line also tells the parent that the file is now held.
    Say(Format("%u", opened.status()));
    WaitForEnd();
    return 0;
  }
  if (words[0] == "lock" && words.size() == 5) {
    Result<Opened> opened = DosOpen(std::string(words[1]), kOpenIfExists | kCreateIfNew,
                                    kAccessReadWrite | kShareDenyNone);
    if (!opened.ok()) return 3;
    // Both numbers of the range are hexadecimal, so "10" means 16. Nothing is unlocked, and a
    // timeout of 0 means that a conflict is reported at once.
    Say(Format("%u", DosSetFileLocks(opened->handle, {}, {Number(words[2]), Number(words[3])}, 0,
                                     words[4] == "shared")));
    WaitForEnd();
    return 0;
  }
  if (words[0] == "write" && words.size() == 3) {
    Result<Opened> opened = DosOpen(std::string(words[1]), kReplaceIfExists | kCreateIfNew,
                                    kAccessWrite | kShareDenyNone);
    if (!opened.ok()) return 3;
    uint32_t count = 0;
    const Status status = DosWrite(opened->handle, AsBytes(words[2]), &count);
    Say(Format("%u %u", status, count));
    return 0;
  }
  if (words[0] == "drives") {
    for (const char letter : {'C', 'D', 'E', 'F'})
      Say(Concat(letter, "=", DriveHostDirectory(letter)));
    return 0;
  }
  if (words[0] == "noxattr" && words.size() == 2) return WithoutXattrs(std::string(words[1]));
  return 4;
}

// The initializer runs before main, so no test starts in a child. _exit ends the process there,
// without running destructors or exit handlers of the half-started program.
[[maybe_unused]] const bool child = [] {
  if (const char* command = std::getenv("QM_FILES_CHILD")) ::_exit(RunFileChild(command));
  return false;
}();

}  // namespace
}  // namespace qm::os2
