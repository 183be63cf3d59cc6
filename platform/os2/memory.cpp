/*
 * Hands out memory as mmap regions and records each one in a process-wide table, keyed by base
 * address and guarded by one mutex. Anonymous regions need no more than that entry. A named
 * segment is a file in the sharemem folder, mapped shared, and its table entry keeps the file open
 * so that the shared lock on it tells other processes the segment lives. Creating, getting and
 * last freeing a segment take the table's mutex first and the folder's lock second. The free that
 * brings the use count to zero unmaps the region, and removes the file if no other process holds
 * it.
 */
#include "platform/os2/memory.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "base/text.h"
#include "platform/os2/named_objects.h"

namespace qm::os2 {
namespace {

// A request must name at least one of these bits. DosGetNamedSharedMem accepts no others.
constexpr uint32_t kAccess = PAG_READ | PAG_WRITE | PAG_EXECUTE;
constexpr uint32_t kKnown =
    kAccess | PAG_GUARD | PAG_COMMIT | OBJ_TILE | OBJ_GETTABLE | OBJ_GIVEABLE;

// Holds what DosFreeMem needs to undo an allocation. For a named segment, `file` carries the
// shared hold, so the hold lasts as long as the entry does. Unnamed objects leave the strings and
// the descriptor empty.
struct Mapping {
  size_t size = 0;
  uint32_t flags = 0;
  uint32_t uses = 1;
  std::string name;  // upper-cased; named segments only
  std::string path;
  host::Fd file;  // named segments: the held file
};

// Lock order: mutex, then a DirectoryLock.
struct Table {
  std::mutex mutex;
  std::map<void*, Mapping> mappings;
};
Table* memory_table = nullptr;
Table& Memory() {
  static const bool once = [] {
    memory_table = new Table;
    // A child process owns none of its parent's objects: the named ones would share the
    // parent's holds on their files. What the child inherited stays mapped. The old table is
    // left as it is, its mutex held since the fork.
    pthread_atfork([] { memory_table->mutex.lock(); }, [] { memory_table->mutex.unlock(); },
                   [] { memory_table = new Table; });
    return true;
  }();
  static_cast<void>(once);
  return *memory_table;
}

// Write and execute access each bring read access with them, so PAG_WRITE alone maps as PROT_READ
// | PROT_WRITE. The other flags do not change the protection.
int Protection(uint32_t flags) {
  int protection = PROT_NONE;
  if ((flags & PAG_READ) != 0) protection |= PROT_READ;
  if ((flags & PAG_WRITE) != 0) protection |= PROT_READ | PROT_WRITE;
  if ((flags & PAG_EXECUTE) != 0) protection |= PROT_READ | PROT_EXEC;
  return protection;
}

// The prefix is 10 characters long, so a name of exactly 10 has nothing after it and is refused.
// The whole name is escaped, prefix included: "\sharemem\a" becomes the file "%5CSHAREMEM%5CA".
Result<std::string> SegmentPath(std::string_view name) {
  if (!StartsWithIgnoreCase(name, "\\SHAREMEM\\") || name.size() <= 10 || name.size() > 255) {
    return ERROR_INVALID_NAME;
  }
  Result<std::string> escaped = EscapedName(name);
  if (!escaped.ok()) return ERROR_INVALID_NAME;
  Result<std::string> directory = RunDirectory("sharemem");
  if (!directory.ok()) return directory.status();
  return Concat(*directory, "/", *escaped);
}

// A shared mapping lets a forked child and its parent see each other's writes; a private one gives
// the child copy-on-write pages.
Result<void*> MapAnonymous(uint32_t size, uint32_t flags, bool shared) {
  void* base = ::mmap(nullptr, size, Protection(flags),
                      (shared ? MAP_SHARED : MAP_PRIVATE) | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
  return base;
}

bool BadRequest(uint32_t size, uint32_t flags) {
  return size == 0 || (flags & kAccess) == 0 || (flags & ~kKnown) != 0;
}

}  // namespace

Status DosAllocMem(void** base, uint32_t size, uint32_t flags) {
  if (BadRequest(size, flags) || (flags & (OBJ_GETTABLE | OBJ_GIVEABLE)) != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  Result<void*> mapped = MapAnonymous(size, flags, false);
  if (!mapped.ok()) return mapped.status();
  Table& table = Memory();
  const std::lock_guard lock(table.mutex);
  table.mappings[*mapped] = Mapping{size, flags, 1, {}, {}, {}};
  *base = *mapped;
  return NO_ERROR;
}

Status DosAllocSharedMem(void** base, std::string_view name, uint32_t size, uint32_t flags) {
  if (BadRequest(size, flags)) return ERROR_INVALID_PARAMETER;
  Table& table = Memory();
  if (name.empty()) {
    Result<void*> mapped = MapAnonymous(size, flags, true);
    if (!mapped.ok()) return mapped.status();
    const std::lock_guard lock(table.mutex);
    table.mappings[*mapped] = Mapping{size, flags, 1, {}, {}, {}};
    *base = *mapped;
    return NO_ERROR;
  }
  Result<std::string> path = SegmentPath(name);
  if (!path.ok()) return path.status();

  const std::lock_guard lock(table.mutex);
  // The lock covers everything from the open to HoldShared. Without it another process could find
  // the new file not yet held and take it for a leftover.
  Result<DirectoryLock> folder_lock = DirectoryLock::Take(path->substr(0, path->rfind('/')));
  if (!folder_lock.ok()) return folder_lock.status();
  host::Fd file(::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file) return host::StatusFromErrno();
  // Held: a process of the machine has the segment. Not held: it is new, or left over.
  if (!Abandoned(file.get())) return ERROR_ALREADY_EXISTS;
  // Cutting the file to 0 first drops what a leftover contained, and growing it then yields zeros.
  // Going straight from 8192 to 4096 bytes would keep the first 4096 old ones.
  if (::ftruncate(file.get(), 0) != 0 || ::ftruncate(file.get(), size) != 0) {
    ::unlink(path->c_str());
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  void* mapped = ::mmap(nullptr, size, Protection(flags), MAP_SHARED, file.get(), 0);
  if (mapped == MAP_FAILED) {
    ::unlink(path->c_str());
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (Status status = HoldShared(file.get())) {
    ::munmap(mapped, size);
    return status;
  }
  // Moving the descriptor into the table keeps the hold; closing it here would make the segment
  // look abandoned.
  table.mappings[mapped] = Mapping{size, flags, 1, ToUpper(name), *path, std::move(file)};
  *base = mapped;
  return NO_ERROR;
}

Status DosGetNamedSharedMem(void** base, std::string_view name, uint32_t flags) {
  if ((flags & kAccess) == 0 || (flags & ~kAccess) != 0) return ERROR_INVALID_PARAMETER;
  Result<std::string> path = SegmentPath(name);
  if (!path.ok()) return path.status();
  const std::string upper = ToUpper(name);
  Table& table = Memory();
  const std::lock_guard lock(table.mutex);
  // A segment that is mapped here already is not mapped again: its use count goes up, and each get
  // then needs a DosFreeMem of its own. Unnamed objects have an empty name and cannot match.
  for (auto& [address, mapping] : table.mappings) {
    if (mapping.name == upper) {
      ++mapping.uses;
      *base = address;
      return NO_ERROR;
    }
  }

  Result<DirectoryLock> folder_lock = DirectoryLock::Take(path->substr(0, path->rfind('/')));
  if (!folder_lock.ok()) return folder_lock.status();
  // A shared mapping with write access needs a descriptor open for writing. Read access is enough
  // for the shared hold.
  const int mode = (flags & PAG_WRITE) != 0 ? O_RDWR : O_RDONLY;
  host::Fd file(::open(path->c_str(), mode | O_CLOEXEC | O_NOFOLLOW));
  if (!file) return ERROR_FILE_NOT_FOUND;
  if (Abandoned(file.get())) {
    ::unlink(path->c_str());
    return ERROR_FILE_NOT_FOUND;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || info.st_size <= 0) return ERROR_FILE_NOT_FOUND;
  // The creator's ftruncate set this size, so a process that gets the segment need not know it.
  const auto size = static_cast<size_t>(info.st_size);
  void* mapped = ::mmap(nullptr, size, Protection(flags), MAP_SHARED, file.get(), 0);
  if (mapped == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
  if (Status status = HoldShared(file.get())) {
    ::munmap(mapped, size);
    return status;
  }
  table.mappings[mapped] = Mapping{size, flags, 1, upper, *path, std::move(file)};
  *base = mapped;
  return NO_ERROR;
}

Status DosFreeMem(void* base) {
  Table& table = Memory();
  const std::lock_guard lock(table.mutex);
  const auto found = table.mappings.find(base);
  if (found == table.mappings.end()) return ERROR_INVALID_ADDRESS;
  Mapping& mapping = found->second;
  // After one allocation and two gets the count is 3; the first two frees only lower it, and the
  // third unmaps.
  if (--mapping.uses > 0) return NO_ERROR;
  ::munmap(base, mapping.size);
  if (mapping.file) {
    // The folder's lock keeps a new holder from appearing between the check and the unlink. If the
    // lock cannot be taken, the file stays behind for the next creator to reuse.
    Result<DirectoryLock> folder_lock =
        DirectoryLock::Take(mapping.path.substr(0, mapping.path.rfind('/')));
    if (folder_lock.ok() && HeldByNobodyElse(mapping.file.get())) ::unlink(mapping.path.c_str());
  }
  // Erasing the entry closes the descriptor and with it any hold still there. `mapping` refers
  // into this entry, so it must not be used afterwards.
  table.mappings.erase(found);
  return NO_ERROR;
}

// Either output may be null. PAG_COMMIT is added to the stored flags because an object is
// committed whole from the start.
Status DosQueryMem(void* base, uint32_t* size, uint32_t* flags) {
  Table& table = Memory();
  const std::lock_guard lock(table.mutex);
  const auto found = table.mappings.find(base);
  if (found == table.mappings.end()) return ERROR_INVALID_ADDRESS;
  if (size) *size = static_cast<uint32_t>(found->second.size);
  if (flags) *flags = found->second.flags | PAG_COMMIT;
  return NO_ERROR;
}

}  // namespace qm::os2
