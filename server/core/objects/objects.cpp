/*
 * Keeps a tree of named, reference-counted objects and one table of handles to them. Each object
 * is one memory block, a hidden header and then the body that callers see. Opening walks a path
 * from the root, narrowing the rights on the way, and ends with a handle to the object found or to
 * one that its type makes for the remaining path. Closing a handle first closes those it owns. One
 * mutex guards tree, counts and table: functions ending in Locked expect it held, while parse,
 * close and release callbacks run without it. ObjInitModule must run before the rest.
 */
#include "server/core/objects/objects.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "server/core/common/messages.h"

namespace qm::core {
namespace {

// What stands in front of every body. All members but `type` change only under the lock.
struct ObjectHeader {
  ObjectHeader* next = nullptr;  // next sibling in the parent's list
  // Stays as it was set at creation, even after that handle is closed.
  uint32_t handle = 0;           // made with the object
  uint32_t flags = 0;            // object_flag
  uint32_t referenceCount = 0;   // handles, children, the parent's list, callers, the token
  uint32_t handleCount = 0;
  const ObjectType* type = nullptr;
  TokenRef token;                  // the logged-in user of a CONNECTION
  AclRef acl;                      // with kAclProtected
  ObjectHeader* parent = nullptr;  // null outside the tree
  std::optional<std::string> name;
  // Every live object, so that a new start frees what the former one left.
  ObjectHeader* olderLive = nullptr;
  // Together with olderLive this forms a doubly linked list, so an object can leave it without a
  // search.
  ObjectHeader* newerLive = nullptr;
};

struct DirectoryBody {
  ObjectHeader* firstChild;
};

// One slot of the handle table; the handle is the slot's index. Index 0 is never given out,
// because 0 means "no handle" and "no owner".
struct HandleEntry {
  uint32_t access = 0;             // granted
  ObjectHeader* object = nullptr;  // null: free
  uint32_t owner = 0;              // 0: none
  bool closing = false;            // being closed: no one else closes it
  bool sealed = false;             // closing, and its owned handles are closed: it owns no more
};

// Rounds the header size up to the strictest basic alignment, so that a body of ordinary type may
// start there. With an alignment of 16, a header of 152 bytes gives (152 + 15) & ~15 = 160.
constexpr size_t kBodyOffset =
    (sizeof(ObjectHeader) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);

void* BodyOf(ObjectHeader* header) { return reinterpret_cast<std::byte*>(header) + kBodyOffset; }
// Works only on a pointer that BodyOf gave; any other address yields a header that is not one.
ObjectHeader* HeaderOf(const void* body) {
  return reinterpret_cast<ObjectHeader*>(
      const_cast<std::byte*>(static_cast<const std::byte*>(body)) - kBodyOffset);
}
DirectoryBody& ChildrenOf(ObjectHeader* directory) {
  return *static_cast<DirectoryBody*>(BodyOf(directory));
}

// Objects whose last reference went; they are freed once the lock is left.
using Dead = std::vector<ObjectHeader*>;

struct Manager {
  // Lock order: before the kernel mutex. Never held while a callback runs.
  std::mutex mutex;
  std::vector<HandleEntry> table;
  ObjectHeader* root = nullptr;
  ObjectHeader* newestLive = nullptr;
  AccessControl* access = nullptr;
  TokenRef systemToken;
};

Manager& manager() {
  static Manager instance;
  return instance;
}

// Returns an object with no references, not yet on the live list, or null when memory runs out.
// The zeroed body is already a valid empty directory, as firstChild is then null.
ObjectHeader* NewObject(const ObjectType& type) {
  void* memory = ::operator new(kBodyOffset + type.bodySize, std::nothrow);
  if (memory == nullptr) return nullptr;
  auto* header = new (memory) ObjectHeader;
  std::memset(BodyOf(header), 0, type.bodySize);
  header->type = &type;
  header->flags = type.flags;
  return header;
}

void LinkLiveLocked(ObjectHeader* header) {
  Manager& m = manager();
  header->olderLive = m.newestLive;
  if (m.newestLive != nullptr) m.newestLive->newerLive = header;
  m.newestLive = header;
}

// An object without a newer neighbour is the head of the list, so newestLive has to move on
// instead.
void UnlinkLiveLocked(ObjectHeader* header) {
  Manager& m = manager();
  if (header->newerLive != nullptr) {
    header->newerLive->olderLive = header->olderLive;
  } else {
    m.newestLive = header->olderLive;
  }
  if (header->olderLive != nullptr) header->olderLive->newerLive = header->newerLive;
}

// The header was built by placement new in raw memory, so its destructor is called by hand before
// the memory goes. It drops the token, list and name but does not touch the body; FreeObjects
// calls the release callback for that.
void DeleteObject(ObjectHeader* header) {
  header->~ObjectHeader();
  ::operator delete(header);
}

// Frees objects that nothing reaches any more; the lock is not held.
void FreeObjects(const Dead& dead) {
  for (ObjectHeader* header : dead) {
    // Release runs while the header is still intact and the mutex is free, so the callback may
    // call the object manager, for instance to drop a reference that the body holds.
    if (header->type->release != nullptr) header->type->release(BodyOf(header));
    DeleteObject(header);
  }
}

// Gives null for handle 0, a number beyond the table and a free slot. The pointer is good only
// while the lock is held, since the slot may be reused afterwards.
HandleEntry* EntryLocked(uint32_t handle) {
  Manager& m = manager();
  if (handle == 0 || handle >= m.table.size()) return nullptr;
  HandleEntry& entry = m.table[handle];
  return entry.object != nullptr ? &entry : nullptr;
}

// An owner that may be given to a new handle: none, or a live handle that is not sealed.
bool OwnerUsableLocked(uint32_t owner) {
  if (owner == 0) return true;
  const HandleEntry* entry = EntryLocked(owner);
  return entry != nullptr && !entry->sealed;
}

// Drops one reference. At zero a temporary object leaves the live list and joins `dead`, which the
// caller must pass to FreeObjects after unlocking; a permanent object stays allocated even with no
// references.
void DereferenceLocked(ObjectHeader* header, Dead& dead) {
  if (--header->referenceCount == 0 && (header->flags & object_flag::kTemporary) != 0) {
    UnlinkLiveLocked(header);
    dead.push_back(header);
  }
}

void LinkChildLocked(ObjectHeader* parent, ObjectHeader* child) {
  DirectoryBody& children = ChildrenOf(parent);
  // New children go to the front, so walks meet the newest first, and of two children with the
  // same name the lookup finds the newer.
  child->next = children.firstChild;
  children.firstChild = child;
  child->parent = parent;
  ++child->referenceCount;   // the list's
  ++parent->referenceCount;  // the child's on its parent
}

void UnlinkChildLocked(ObjectHeader* child, Dead& dead) {
  // Read before the child's link is cleared, because the parent loses a reference at the end.
  ObjectHeader* parent = child->parent;
  for (ObjectHeader** link = &ChildrenOf(parent).firstChild; *link != nullptr;
       link = &(*link)->next) {
    if (*link == child) {
      *link = child->next;
      break;
    }
  }
  child->next = nullptr;
  child->parent = nullptr;
  DereferenceLocked(child, dead);
  DereferenceLocked(parent, dead);
}

// Takes the lowest free slot and counts the handle in both counts of the object. The table does
// not grow here: with 20 slots, handles 1 to 19 can be open, and the next request fails with
// nothing changed.
Status AllocateHandleLocked(uint32_t* handle, ObjectHeader* header, uint32_t access,
                            uint32_t owner) {
  std::vector<HandleEntry>& table = manager().table;
  for (uint32_t i = 1; i < table.size(); ++i) {
    if (table[i].object == nullptr) {
      table[i] = {access, header, owner, false};
      ++header->handleCount;
      ++header->referenceCount;
      *handle = i;
      return NO_ERROR;
    }
  }
  return ERROR_TOO_MANY_OPEN_FILES;
}

void ClearHandleLocked(uint32_t handle, Dead& dead) {
  HandleEntry& entry = manager().table[handle];
  ObjectHeader* header = std::exchange(entry, HandleEntry{}).object;
  // With its last handle a temporary object also leaves the tree, so no path finds it any more.
  // The closed handle's own reference is dropped only after that, which keeps the header alive
  // during the unlinking.
  if (--header->handleCount == 0 && (header->flags & object_flag::kTemporary) != 0 &&
      header->parent != nullptr) {
    UnlinkChildLocked(header, dead);
  }
  DereferenceLocked(header, dead);
}

ObjectHeader* FindChildLocked(ObjectHeader* directory, std::string_view name) {
  for (ObjectHeader* child = ChildrenOf(directory).firstChild; child != nullptr;
       child = child->next) {
    // The comparison is exact, including case, and an object without a name never matches.
    if (child->name && *child->name == name) return child;
  }
  return nullptr;
}

// Where a lookup ends: at an object of the tree, or at an object whose type makes the object
// for the rest of the path.
struct Lookup {
  // Not referenced by the lookup, so it must be used or referenced before the lock is left.
  ObjectHeader* object = nullptr;
  uint32_t access = 0;
  // Points into the caller's path, which has to outlive the result.
  std::string_view rest;  // non-empty: the parse callback of `object` takes it
  bool parse = false;
};

// Walks `path` from the root, narrowing the access at each object by what `token` may do.
Status LookupLocked(std::string_view path, const AccessToken* token, Lookup* out) {
  Manager& m = manager();
  if (path.empty() || path.front() != '\\') return ERROR_PATH_NOT_FOUND;
  ObjectHeader* at = m.root;
  std::string_view rest = path.substr(1);
  // Starts with all rights and only ever loses some, so an object deep in the tree cannot give
  // back what one above it took away.
  uint32_t access = kAccessAll;
  for (;;) {
    // These checks run for every object on the way, the root and the last one included, before the
    // next component is looked at.
    if ((at->flags & object_flag::kPrivileged) != 0 &&
        (token == nullptr || (m.access->Privileges(*token) & kPrivilegeSupervisor) == 0)) {
      return ERROR_NETWORK_ACCESS_DENIED;
    }
    // The restricted flag comes first: an object that carries it is not checked against its access
    // list.
    if ((at->flags & object_flag::kRestricted) != 0) {
      access &= ~kRestrictedRights;
    } else if ((at->flags & object_flag::kAclProtected) != 0) {
      access &= m.access->DetermineAccess(token, at->acl.get());
    }
    if (access == 0) return ERROR_NETWORK_ACCESS_DENIED;
    if (rest.empty()) {
      *out = {at, access, {}, false};
      return NO_ERROR;
    }
    const size_t end = rest.find('\\');
    // For "\RESOURCE\DATA\X\Y" the components are RESOURCE, then DATA. If DATA is no container but
    // its type has a parse callback, the walk stops there with `rest` = "X\Y".
    const std::string_view component = rest.substr(0, end);
    if ((at->flags & object_flag::kContainer) != 0) {
      // Whatever the child's lookup gives stands: a refusal below an existing name is that
      // refusal, not a missing path.
      if (ObjectHeader* child = FindChildLocked(at, component)) {
        at = child;
        // A trailing backslash leaves `rest` empty too, so "\RESOURCE\" ends at the same object as
        // "\RESOURCE".
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        continue;
      }
    }
    // Reached when the object is no container or has no child of that name.
    if (at->type->parse == nullptr) return ERROR_PATH_NOT_FOUND;
    *out = {at, access, rest, true};
    return NO_ERROR;
  }
}

// A directory to walk with the system token: referenced, with its children.
ObjectHeader* OpenDirectoryLocked(std::string_view path) {
  // No reference is taken here, so the result holds only as long as the caller keeps the lock.
  Lookup found;
  if (LookupLocked(path, manager().systemToken.get(), &found) != NO_ERROR || found.parse ||
      found.object->type->type != kObjectDirectory || (found.access & kAccessRead) == 0) {
    return nullptr;
  }
  return found.object;
}

bool ValidName(std::string_view name) { return name.find('\0') == std::string_view::npos; }

// Prepares the whole object without the lock, then looks up the directory, allocates the handle
// and links the object under one hold of it, so no thread sees it half made. The directory is
// looked up with the system token, so the owner's own rights play no part.
Status CreateObject(uint32_t* handle, std::optional<std::string_view> directory,
                    std::optional<std::string_view> name, const ObjectType& type, uint32_t owner,
                    const BodyMaker* make = nullptr) {
  Manager& m = manager();
  ObjectHeader* header = NewObject(type);
  if (header == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  try {
    if (name) header->name.emplace(*name);
  } catch (const std::bad_alloc&) {
    DeleteObject(header);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if ((type.flags & object_flag::kAclProtected) != 0) {
    // Without a list the object grants nothing to ordinary logins, so a failure is safe.
    Result<AclRef> acl = m.access->BuildAcl(name.value_or(""));
    if (acl.ok()) header->acl = std::move(*acl);
  }
  if (make != nullptr) (*make)(BodyOf(header));
  // Counts through a successful creation in a directory: creator 1, handle 2, parent's list 3, and
  // back to 2 when the creator's goes.
  ++header->referenceCount;  // the creator's

  std::unique_lock lock(m.mutex);
  ObjectHeader* parent = nullptr;
  Status status = NO_ERROR;
  if (directory) {
    Lookup found;
    status = LookupLocked(*directory, m.systemToken.get(), &found);
    if (status == NO_ERROR) {
      if (found.parse || found.object->type->type != kObjectDirectory) {
        status = ERROR_INVALID_HANDLE;
      } else if ((found.access & kAccessWrite) == 0) {
        status = ERROR_NETWORK_ACCESS_DENIED;
      } else {
        parent = found.object;
      }
    }
  }
  // Tested under the same lock as the allocation, so the owner cannot be sealed in between.
  if (status == NO_ERROR && !OwnerUsableLocked(owner)) status = ERROR_INVALID_HANDLE;
  if (status == NO_ERROR) status = AllocateHandleLocked(handle, header, kAccessAll, owner);
  if (status != NO_ERROR) {
    lock.unlock();
    // It never came to be: only a body made for it has anything to release.
    if (make != nullptr && type.release != nullptr) type.release(BodyOf(header));
    // Freed directly, since the object was not yet on the live list and had no handle.
    DeleteObject(header);
    return status;
  }
  header->handle = *handle;
  LinkLiveLocked(header);
  if (parent != nullptr) LinkChildLocked(parent, header);
  // A plain decrement is enough: the handle's reference remains, so the count cannot reach zero.
  --header->referenceCount;  // the creator keeps the handle alone
  return NO_ERROR;
}

// Closes, one by one, the handles that `owner` owns. Handles that another thread is closing
// already are left to it.
void CloseOwnedHandles(uint32_t owner) {
  Manager& m = manager();
  for (;;) {
    uint32_t next = 0;
    {
      std::lock_guard lock(m.mutex);
      // Each round scans again from the first slot, because the lock was left during the previous
      // close and its callbacks may have opened or closed other handles.
      for (uint32_t i = 1; i < m.table.size() && next == 0; ++i) {
        const HandleEntry& entry = m.table[i];
        if (entry.object != nullptr && entry.owner == owner && !entry.closing) next = i;
      }
    }
    if (next == 0) return;
    // A failure here means that another thread got to the handle first; the next scan skips it as
    // closing.
    Ignore(ObjCloseObject(next));
  }
}

// Marks the handle, closes what it owns, seals it, closes what was added meanwhile, runs the close
// callback and only then frees the slot. Owned handles pass through here in turn, so closing a
// module's handle takes its connections and their files along.
Status CloseHandle(uint32_t handle, bool run_close_callback) {
  Manager& m = manager();
  ObjectHeader* header = nullptr;
  {
    std::lock_guard lock(m.mutex);
    HandleEntry* entry = EntryLocked(handle);
    if (entry == nullptr || entry->closing) return ERROR_INVALID_HANDLE;
    // From now on no one else closes the handle; the object can still be referenced, named
    // and opened through it.
    entry->closing = true;
    header = entry->object;
    // Keeps the object alive through the callbacks, during which the lock is not held.
    ++header->referenceCount;
  }
  // What the handle owns goes first, while it still works: a print job's close writes the
  // job's trailer through its connection and names the connection's user and machine.
  CloseOwnedHandles(handle);
  {
    std::lock_guard lock(m.mutex);
    // Until this point new handles could still be given to this owner. From here OwnerUsableLocked
    // refuses it, so the second sweep cannot be followed by late arrivals.
    if (HandleEntry* entry = EntryLocked(handle)) entry->sealed = true;
  }
  // What those closes opened through it.
  CloseOwnedHandles(handle);
  if (run_close_callback && header->type->close != nullptr) header->type->close(BodyOf(header));
  Dead dead;
  {
    std::lock_guard lock(m.mutex);
    ClearHandleLocked(handle, dead);
    // Our own reference goes last, so the object can die here at the earliest and is listed as
    // dead once.
    DereferenceLocked(header, dead);
  }
  FreeObjects(dead);
  return NO_ERROR;
}

// Owner 0 opens as the server itself, with the system token; another owner must be a live,
// unsealed handle whose object is logged in.
Status OpenObject(uint32_t* handle, std::string_view path, uint32_t desired, uint32_t owner) {
  Manager& m = manager();
  TokenRef token;
  Lookup found;
  {
    std::lock_guard lock(m.mutex);
    if (owner != 0) {
      const HandleEntry* entry = EntryLocked(owner);
      if (entry == nullptr || entry->sealed || !entry->object->token) {
        return ERROR_NETWORK_ACCESS_DENIED;
      }
      // A shared copy, so the token outlives a logout that happens while the parse callback runs
      // without the lock.
      token = entry->object->token;
    } else {
      token = m.systemToken;
    }
    if (Status status = LookupLocked(path, token.get(), &found)) return status;
    if (!found.parse) {
      if ((desired & ~found.access) != 0) return ERROR_NETWORK_ACCESS_DENIED;
      // The handle carries every right that the lookup granted, not just the desired ones: asking
      // for read where read and write are allowed gives both.
      return AllocateHandleLocked(handle, found.object, found.access, owner);
    }
    // Taken before the lock is left, as the object could otherwise be freed before its parse
    // callback runs; `at` then looks after this reference.
    ++found.object->referenceCount;
  }

  // The type makes the object for the rest of the path, without the lock.
  ObjectRef at(BodyOf(found.object));
  // Goes in as the rights found so far and comes back as the callback's decision, which is what
  // the handle gets.
  uint32_t access = found.access;
  uint32_t made = 0;
  if (Status status = found.object->type->parse(at.get(), found.rest, token, &made, &access)) {
    return status;
  }
  {
    std::lock_guard lock(m.mutex);
    HandleEntry* entry = EntryLocked(made);
    // The owner is tested again because it may have been closed while the callback ran without the
    // lock.
    if (entry != nullptr && access != 0 && (desired & ~access) == 0 && OwnerUsableLocked(owner)) {
      entry->access = access;
      entry->owner = owner;
      *handle = made;
      return NO_ERROR;
    }
  }
  // Done outside the lock, since closing takes the mutex itself and runs callbacks.
  Ignore(ObjCloseObject(made));
  return ERROR_NETWORK_ACCESS_DENIED;
}

}  // namespace

// Without the temporary flag a directory outlives its last handle until ObjMakeObjectTemporary is
// used on it. Without a parse callback, a missing name below it is ERROR_PATH_NOT_FOUND.
const ObjectType kDirectoryType = {
    object_flag::kContainer, kObjectDirectory, sizeof(DirectoryBody), nullptr, nullptr, nullptr};

uint32_t ObjHandleTableSize(uint32_t max_files, uint32_t resources, uint32_t max_logins) {
  // Summed in 64 bits so that large settings cannot wrap around before the limit applies. 100
  // files, 10 resources and 50 logins give 180 slots, of which 179 can be used.
  const uint64_t size = uint64_t{max_files} + resources + max_logins + 20;
  return static_cast<uint32_t>(std::min<uint64_t>(size, kHandleLimit));
}

// Everything that can fail comes before the lock, so an error leaves the former state working. On
// success the old handles vanish with their table without being closed: close callbacks do not
// run, only the release callbacks of the old objects.
Status ObjInitModule(AccessControl& access, uint32_t handles) {
  Manager& m = manager();
  Dead dead;
  std::vector<HandleEntry> table;
  try {
    table.resize(std::min(handles, kHandleLimit));
  } catch (const std::bad_alloc&) {
    const uint32_t bytes = std::min(handles, kHandleLimit) * uint32_t{sizeof(HandleEntry)};
    static_cast<void>(NLSPrintf("SRV", 49, "%u", {bytes}));
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  ObjectHeader* root = NewObject(kDirectoryType);
  if (root == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  root->referenceCount = 1;  // the tree's own, for ever
  TokenRef system = access.SystemToken();
  {
    std::lock_guard lock(m.mutex);
    // Collected newest first, so an object is released before those made earlier, which its body
    // may refer to.
    for (ObjectHeader* header = m.newestLive; header != nullptr; header = header->olderLive) {
      dead.push_back(header);
    }
    m.newestLive = nullptr;
    m.table = std::move(table);
    m.access = &access;
    m.systemToken = std::move(system);
    m.root = root;
    LinkLiveLocked(root);
  }
  FreeObjects(dead);
  return NO_ERROR;
}

// Splits the path at its last backslash. "\RESOURCE\DATA" (last = 9) gives directory "\RESOURCE"
// and name "DATA"; "\RESOURCE" (last = 0) gives "\" and "RESOURCE"; a trailing backslash makes an
// unnamed child. With no path the object stays outside the tree and is reached through its handle
// or body.
Status ObjCreateObject(uint32_t* handle, std::optional<std::string_view> path,
                       const ObjectType& type, uint32_t owner) {
  if (!path) return CreateObject(handle, std::nullopt, std::nullopt, type, owner);
  if (path->size() < 2 || path->front() != '\\') return ERROR_INVALID_PARAMETER;
  const size_t last = path->rfind('\\');
  const std::string_view directory = last == 0 ? path->substr(0, 1) : path->substr(0, last);
  const std::string_view name = path->substr(last + 1);
  if (!ValidName(name)) return ERROR_INVALID_PARAMETER;
  return CreateObject(handle, directory,
                      name.empty() ? std::nullopt : std::optional<std::string_view>(name), type,
                      owner);
}

// Takes the name whole, so a backslash in it does not divide it as it would in ObjCreateObject. An
// empty name makes an unnamed child.
Status ObjCreateObjectIn(uint32_t* handle, std::string_view directory, std::string_view name,
                         const ObjectType& type, uint32_t owner) {
  if (directory.empty() || directory.front() != '\\') return ERROR_INVALID_PARAMETER;
  if (!ValidName(name)) return ERROR_INVALID_NAME;
  return CreateObject(handle, directory,
                      name.empty() ? std::nullopt : std::optional<std::string_view>(name), type,
                      owner);
}

// `make` fills the body before any other thread can reach it. If the creation fails after that,
// the type's release callback undoes it.
Status ObjCreateObjectWith(uint32_t* handle, const ObjectType& type, uint32_t owner,
                           const BodyMaker& make) {
  return CreateObject(handle, std::nullopt, std::nullopt, type, owner, &make);
}

Status ObjCreateObjectInWith(uint32_t* handle, std::string_view directory, std::string_view name,
                             const ObjectType& type, uint32_t owner, const BodyMaker& make) {
  if (directory.empty() || directory.front() != '\\') return ERROR_INVALID_PARAMETER;
  if (!ValidName(name)) return ERROR_INVALID_NAME;
  return CreateObject(handle, directory,
                      name.empty() ? std::nullopt : std::optional<std::string_view>(name), type,
                      owner, &make);
}

Status ObjCreateObjectDirectory(uint32_t* handle, std::string_view path) {
  return ObjCreateObject(handle, path, kDirectoryType, 0);
}

Status ObjOpenObject(uint32_t* handle, std::string_view path, uint32_t desired, uint32_t owner) {
  return OpenObject(handle, path, desired, owner);
}

Status ObjOpenObjectForClient(uint32_t* handle, std::string_view path, uint32_t desired,
                              uint32_t connection) {
  // Owner 0 would make OpenObject use the system token, so a request without a connection must not
  // get through.
  if (connection == 0) return ERROR_NETWORK_ACCESS_DENIED;
  return OpenObject(handle, path, desired, connection);
}

Status ObjCloseObject(uint32_t handle) { return CloseHandle(handle, true); }

// Skips the close callback of this one handle; the handles it owns are still closed with theirs.
Status ObjFreeHandle(uint32_t handle) { return CloseHandle(handle, false); }

// Gives an existing object a further handle with exactly the access passed in; no rights are
// checked. The caller needs a reference of its own for the body to be valid here.
Status ObjAllocateHandle(uint32_t* handle, void* body, uint32_t access, uint32_t owner) {
  std::lock_guard lock(manager().mutex);
  if (!OwnerUsableLocked(owner)) return ERROR_INVALID_HANDLE;
  return AllocateHandleLocked(handle, HeaderOf(body), access, owner);
}

// Checks access before type, where type 0 accepts any. On success the caller owes one
// ObjDereferenceObject. A handle that is being closed still works, which close callbacks of owned
// handles rely on.
Status ObjReferenceObjectByHandle(void** body, uint32_t handle, uint32_t desired, uint32_t type) {
  std::lock_guard lock(manager().mutex);
  const HandleEntry* entry = EntryLocked(handle);
  if (entry == nullptr) return ERROR_INVALID_HANDLE;
  if ((desired & ~entry->access) != 0) return ERROR_NETWORK_ACCESS_DENIED;
  if (type != 0 && entry->object->type->type != type) return ERROR_INVALID_HANDLE;
  ++entry->object->referenceCount;
  *body = BodyOf(entry->object);
  return NO_ERROR;
}

Status ObjReferenceOwnedObject(void** body, uint32_t handle, uint32_t connection, uint32_t desired,
                               uint32_t type) {
  std::lock_guard lock(manager().mutex);
  const HandleEntry* entry = EntryLocked(handle);
  // Another connection's handle is no handle at all to this one.
  if (connection == 0 || entry == nullptr || entry->owner != connection ||
      (type != 0 && entry->object->type->type != type)) {
    return ERROR_INVALID_HANDLE;
  }
  if ((desired & ~entry->access) != 0) return ERROR_NETWORK_ACCESS_DENIED;
  ++entry->object->referenceCount;
  *body = BodyOf(entry->object);
  return NO_ERROR;
}

// The caller must already hold a reference or handle; otherwise the object may be gone before the
// lock is taken.
void ObjReferenceObject(void* body) {
  std::lock_guard lock(manager().mutex);
  ++HeaderOf(body)->referenceCount;
}

// May free the object, and so run its release callback, on the calling thread.
void ObjDereferenceObject(void* body) {
  Dead dead;
  {
    std::lock_guard lock(manager().mutex);
    DereferenceLocked(HeaderOf(body), dead);
  }
  FreeObjects(dead);
}

Status ObjMakeObjectTemporary(uint32_t handle) {
  std::lock_guard lock(manager().mutex);
  const HandleEntry* entry = EntryLocked(handle);
  if (entry == nullptr) return ERROR_INVALID_HANDLE;
  if ((entry->access & kAccessWrite) == 0) return ERROR_NETWORK_ACCESS_DENIED;
  // Frees nothing by itself: the object leaves the tree when its last handle closes and is freed
  // with its last reference.
  entry->object->flags |= object_flag::kTemporary;
  return NO_ERROR;
}

void ObjMakeObjectTemporaryByBody(void* body) {
  std::lock_guard lock(manager().mutex);
  HeaderOf(body)->flags |= object_flag::kTemporary;
}

// Needs no lock, because the type is set at creation and does not change.
uint32_t ObjGetObjectType(const void* body) { return HeaderOf(body)->type->type; }

uint32_t ObjGetHandleFromObject(const void* body) {
  std::lock_guard lock(manager().mutex);
  return HeaderOf(body)->handle;
}

Status ObjGetHandleAttributes(uint32_t handle, uint32_t* access, uint32_t* owner) {
  std::lock_guard lock(manager().mutex);
  const HandleEntry* entry = EntryLocked(handle);
  if (entry == nullptr) return ERROR_INVALID_HANDLE;
  if (access != nullptr) *access = entry->access;
  if (owner != nullptr) *owner = entry->owner;
  return NO_ERROR;
}

Status ObjGetObjectName(std::string* name, uint32_t handle) {
  std::lock_guard lock(manager().mutex);
  const HandleEntry* entry = EntryLocked(handle);
  if (entry == nullptr) return ERROR_INVALID_HANDLE;
  *name = entry->object->name.value_or("");
  return NO_ERROR;
}

std::string ObjGetObjectNameFromObject(const void* body) {
  std::lock_guard lock(manager().mutex);
  return HeaderOf(body)->name.value_or("");
}

Status ObjChangeObjectName(uint32_t handle, std::string_view name) {
  if (!ValidName(name)) return ERROR_INVALID_NAME;
  std::lock_guard lock(manager().mutex);
  const HandleEntry* entry = EntryLocked(handle);
  if (entry == nullptr) return ERROR_INVALID_HANDLE;
  if ((entry->access & kAccessWrite) == 0) return ERROR_NETWORK_ACCESS_DENIED;
  try {
    // Also changes the path by which the object is found. Equal names in one directory are not
    // refused.
    entry->object->name.emplace(name);
  } catch (const std::bad_alloc&) {
    // The old name is already gone when the allocation fails, so the object gets an empty one and
    // the call still succeeds.
    entry->object->name.emplace();
  }
  return NO_ERROR;
}

bool ObjCheckLoggedIn(const void* body) {
  std::lock_guard lock(manager().mutex);
  const ObjectHeader* header = HeaderOf(body);
  return header->type->type == kObjectConnection && header->token;
}

std::string ObjGetObjectNameFromAccessToken(const void* body) {
  // Works on a shared copy of the token, so UserName is called without the lock and a logout
  // meanwhile does no harm.
  const TokenRef token = ObjGetAccessToken(body);
  return token ? manager().access->UserName(*token) : std::string();
}

TokenRef ObjGetAccessToken(const void* body) {
  std::lock_guard lock(manager().mutex);
  return HeaderOf(body)->token;
}

// Logs in under the connection's current object name, so the caller has to set that to the account
// first. Login runs on a snapshot of token and name, without the lock, because it may use the
// object manager.
Status ObjLoginObject(uint32_t connection, const EncodedPassword& password, uint32_t* minutes,
                      uint32_t* privileges) {
  Manager& m = manager();
  *privileges = 0;
  void* body = nullptr;
  if (Status status =
          ObjReferenceObjectByHandle(&body, connection, kAccessRead, kObjectConnection)) {
    return status;
  }
  ObjectRef held(body);
  ObjectHeader* header = HeaderOf(body);
  TokenRef current;
  std::string account;
  {
    std::lock_guard lock(m.mutex);
    current = header->token;
    account = header->name.value_or("");
  }
  Result<TokenRef> token = m.access->Login(current, account, password, minutes, connection);
  if (!token.ok()) return token.status();
  if (!*token) return ERROR_NETWORK_ACCESS_DENIED;
  *privileges = m.access->Privileges(**token);
  // A second copy for LoginInstalled, as the original is moved into the header.
  const TokenRef installed = *token;
  // Declared outside the locked block, so a former token that dies here does so after the lock is
  // released.
  TokenRef replaced;
  {
    std::lock_guard lock(m.mutex);
    // The connection gets one reference for having a token, not one for each login: a replacement
    // inherits the reference of the token before it.
    if (!header->token) ++header->referenceCount;  // the token's, until it goes
    replaced = std::exchange(header->token, std::move(*token));
  }
  m.access->LoginInstalled(installed, body, connection);
  return NO_ERROR;
}

Status ObjLogoutObject(uint32_t handle) {
  void* body = nullptr;
  // Access 0 and type 0 accept any live handle. The reference keeps the body valid after the
  // token's own reference is dropped.
  if (Status status = ObjReferenceObjectByHandle(&body, handle, 0, 0)) return status;
  ObjLogoutObjectByBody(body);
  ObjDereferenceObject(body);
  return NO_ERROR;
}

void ObjLogoutObjectByBody(void* body) { static_cast<void>(ObjTakeAccessToken(body)); }

// Removes the token and the one reference it held; a second call finds none and drops nothing. The
// object may be freed here, so a caller that goes on using the body needs its own reference.
TokenRef ObjTakeAccessToken(void* body) {
  TokenRef token;
  Dead dead;
  {
    std::lock_guard lock(manager().mutex);
    ObjectHeader* header = HeaderOf(body);
    token = std::move(header->token);
    header->token.reset();
    if (token) DereferenceLocked(header, dead);
  }
  FreeObjects(dead);
  return token;
}

uint32_t ObjGetPrivilegesFromObject(const void* body) {
  const TokenRef token = ObjGetAccessToken(body);
  // Bit 0 marks a login, so 0 means "not logged in" while a user without privileges gives 1 and an
  // administrator (0x80) at least 0x81.
  return token ? manager().access->Privileges(*token) | 1 : 0;
}

uint32_t ObjGetPrivileges(uint32_t handle) {
  TokenRef token;
  {
    std::lock_guard lock(manager().mutex);
    const HandleEntry* entry = EntryLocked(handle);
    if (entry == nullptr) return 0;
    token = entry->object->token;
  }
  return token ? manager().access->Privileges(*token) | 1 : 0;
}

Status ObjPrivilegeCheck(uint32_t handle, uint32_t bits) {
  // Bit 0 is masked out because it says only that someone is logged in. One matching bit is
  // enough: asking for 0x84 succeeds with 0x04 alone. A bad handle has no privileges and is
  // refused.
  const uint32_t privileges = ObjGetPrivileges(handle) & ~uint32_t{1};
  return (privileges & bits) != 0 ? NO_ERROR : ERROR_NETWORK_ACCESS_DENIED;
}

// References the children under the lock and calls back without it, so the callback may use the
// object manager. A child removed meanwhile is still visited. The first nonzero result stops the
// walk; 0 also stands for a directory that could not be opened.
uint32_t ObjDoPerObject(std::string_view directory, void* context, void* extra,
                        ObjectCallback callback) {
  std::vector<ObjectRef> children;
  {
    std::lock_guard lock(manager().mutex);
    ObjectHeader* at = OpenDirectoryLocked(directory);
    if (at == nullptr) return 0;
    for (ObjectHeader* child = ChildrenOf(at).firstChild; child != nullptr; child = child->next) {
      ++child->referenceCount;
      children.emplace_back(BodyOf(child));
    }
  }
  for (const ObjectRef& child : children) {
    if (uint32_t result = callback(child.get(), context, extra)) return result;
  }
  return 0;
}

// Unlike ObjDoPerObject this visits every object even after a nonzero result and returns the first
// such result. An object is visited once for each handle that the owner has on it.
uint32_t ObjDoPerOwnedObject(uint32_t owner, void* context, void* extra, ObjectCallback callback) {
  Manager& m = manager();
  ObjectRef held;
  std::vector<ObjectRef> owned;
  {
    std::lock_guard lock(m.mutex);
    const HandleEntry* entry = EntryLocked(owner);
    if (entry == nullptr) return 0;
    ++entry->object->referenceCount;
    held.reset(BodyOf(entry->object));
    for (uint32_t i = 1; i < m.table.size(); ++i) {
      const HandleEntry& candidate = m.table[i];
      if (candidate.object != nullptr && candidate.owner == owner) {
        ++candidate.object->referenceCount;
        owned.emplace_back(BodyOf(candidate.object));
      }
    }
  }
  uint32_t first = 0;
  for (const ObjectRef& object : owned) {
    const uint32_t result = callback(object.get(), context, extra);
    if (first == 0) first = result;
  }
  return first;
}

// Keeps no state between calls: n = 0 gives the first child and position 1 for the next call. As
// new children go to the front, one added in between makes the next call return the same child
// again.
Status ObjGetNextDirEntry(void** body, std::string_view directory, uint32_t n, uint32_t* position) {
  std::lock_guard lock(manager().mutex);
  ObjectHeader* at = OpenDirectoryLocked(directory);
  if (at == nullptr) return ERROR_NO_MORE_FILES;
  ObjectHeader* child = ChildrenOf(at).firstChild;
  for (uint32_t i = 0; i < n && child != nullptr; ++i) child = child->next;
  if (child == nullptr) return ERROR_NO_MORE_FILES;
  ++child->referenceCount;
  *body = BodyOf(child);
  *position = n + 1;
  return NO_ERROR;
}

// Counts slot 0 as well, which never holds a handle.
uint32_t ObjGetHandleTableSize() {
  Manager& m = manager();
  std::lock_guard lock(m.mutex);
  return static_cast<uint32_t>(m.table.size());
}

// Start 0 counts as 1; to go on, the caller passes the handle found plus one. The counts in the
// slot are taken before the reference added for the caller, who must drop it again.
Status ObjFindHandleOfType(uint32_t start, uint32_t type, HandleSlot* slot) {
  Manager& m = manager();
  std::lock_guard lock(m.mutex);
  for (uint32_t i = std::max<uint32_t>(start, 1); i < m.table.size(); ++i) {
    const HandleEntry& entry = m.table[i];
    if (entry.object != nullptr && entry.object->type->type == type) {
      ObjectHeader* header = entry.object;
      *slot = {i,
               entry.access,
               entry.owner,
               header->referenceCount,
               header->handleCount,
               BodyOf(header)};
      ++header->referenceCount;
      return NO_ERROR;
    }
  }
  return ERROR_INVALID_HANDLE;
}

}  // namespace qm::core
