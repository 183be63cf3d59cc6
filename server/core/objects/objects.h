#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/owned.h"
#include "base/status.h"
#include "formats/password.h"
#include "server/core/objects/access_control.h"

// The object manager: everything that a client holds on the server (its connection, the
// modules that serve it, shared resources, open files, print jobs) is an object in one tree of
// names, reached through small handles of one table for the whole server. Each handle carries
// the access it was granted and the handle that owns it; closing a handle closes every handle
// that it owns first. An object lives while references to it remain; a temporary object leaves
// its directory when its last handle closes and is freed when its last reference goes.
//
// Objects are passed around by the address of their body, whose layout belongs to the type.
//
// Thread safety: every call may be made from any thread. One mutex guards the table, the tree,
// the counts, names and tokens; no callback of a type, nor of an iteration, runs under it, so
// callbacks may call the object manager. Whoever uses a body holds a reference or a handle.
namespace qm::core {

enum ObjectTypeNumber : uint32_t {
  kObjectDirectory = 1,
  kObjectModule = 2,
  kObjectConnection = 3,
  kObjectResource = 4,
  kObjectFile = 5,
  kObjectSpool = 6,
};

// Bits of an object's flags, copied from its type record.
namespace object_flag {
enum : uint32_t {
  kContainer = 0x00000001,     // path components below it are its children
  kAclProtected = 0x00000002,  // gets an access list; lookups narrow access by it
  kRestricted = 0x00000004,    // lookups drop the rights 0x40, 0x10 and 0x08; before kAcl...
  kPrivileged = 0x00000008,    // only logins with the supervisor privilege pass
  kNamedPipe = 0x00000010,
  kOtherServer = 0x00000020,
  kTemporary = 0x80000000,
};
}  // namespace object_flag

// Access masks: the resource rights in the low 16 bits.
constexpr uint32_t kAccessRead = 0x8000;
constexpr uint32_t kAccessWrite = 0x4000;
constexpr uint32_t kAccessAll = 0xFFFFFFFF;
constexpr uint32_t kRestrictedRights = 0x58;

// Handles stay below this, so that the bit 0x4000 can mark a print job on the wire.
constexpr uint32_t kHandleLimit = 0x4000;
// The resources to make room for when they cannot be counted.
constexpr uint32_t kUncountedResources = 20;

// Makes the object for the rest of a path below an object of the type: `body` is the object's,
// `rest` the path below it without a leading backslash. Gives a handle of the new object, with
// `access` narrowed to what the caller may do; the object manager then checks it against what
// was asked for. Called with a reference held on `body`.
using ParseCallback = Status (*)(void* body, std::string_view rest, const TokenRef& token,
                                 uint32_t* handle, uint32_t* access);
// Called with the body at every close of a handle of the object, before the handle goes.
using CloseCallback = void (*)(void* body);
// Called once with the body when the object is freed, for what the body owns.
using ReleaseCallback = void (*)(void* body);

struct ObjectType {
  uint32_t flags;  // object_flag
  uint32_t type;   // ObjectTypeNumber
  uint32_t bodySize;
  ParseCallback parse;
  CloseCallback close;
  ReleaseCallback release;
};

// The directory type, with the tree's own body.
extern const ObjectType kDirectoryType;

// Makes the table for `handles` handles in all (cut to kHandleLimit) and an empty tree with the
// root directory "\". Any former objects are dropped without their callbacks: call it once, at
// start, before any other call. `access` is used from then on and must outlive the server.
// ERROR_NOT_ENOUGH_MEMORY (after SRV message 49) without room.
Status ObjInitModule(AccessControl& access, uint32_t handles);
// The table's size from the configured limits: open files + resources + logins + 20.
uint32_t ObjHandleTableSize(uint32_t max_files, uint32_t resources, uint32_t max_logins);

// Creation, opening and closing. An owner of 0 is none.
//
// Makes an object at `path` ("\DIR\NAME"; "\DIR\" for an unnamed object in DIR) or, with no
// path, an object outside the tree. Gives a handle with every access. ERROR_INVALID_PARAMETER
// for a malformed path, the parent's lookup error, ERROR_INVALID_HANDLE when the parent is no
// directory.
Status ObjCreateObject(uint32_t* handle, std::optional<std::string_view> path,
                       const ObjectType& type, uint32_t owner);
// The same with the name given apart, as data: it may hold any character, a backslash too, and
// is never read as a path. An empty name makes an unnamed object.
Status ObjCreateObjectIn(uint32_t* handle, std::string_view directory, std::string_view name,
                         const ObjectType& type, uint32_t owner);
// Makes a new object's body in its zeroed memory (placement new). It runs before any lookup,
// handle walk or iteration can reach the object; the type's release callback destroys the body,
// also when the creation fails after it ran.
using BodyMaker = std::function<void(void* body)>;
// The same as ObjCreateObject without a path and as ObjCreateObjectIn, with the body made first.
Status ObjCreateObjectWith(uint32_t* handle, const ObjectType& type, uint32_t owner,
                           const BodyMaker& make);
Status ObjCreateObjectInWith(uint32_t* handle, std::string_view directory, std::string_view name,
                             const ObjectType& type, uint32_t owner, const BodyMaker& make);
Status ObjCreateObjectDirectory(uint32_t* handle, std::string_view path);
// Looks `path` up with the owner's token, narrowing the access at each level, and gives a
// handle when every `desired` bit and at least one bit is granted (else
// ERROR_NETWORK_ACCESS_DENIED). An owner of 0 uses the system token: only for the server's own
// opens. An owner that is no logged-in object: ERROR_NETWORK_ACCESS_DENIED.
Status ObjOpenObject(uint32_t* handle, std::string_view path, uint32_t desired, uint32_t owner);
// The open for a client's request: as ObjOpenObject, but a connection of 0 never stands for the
// system: ERROR_NETWORK_ACCESS_DENIED.
Status ObjOpenObjectForClient(uint32_t* handle, std::string_view path, uint32_t desired,
                              uint32_t connection);
// Closes the handles that `handle` owns, then runs the type's close callback and frees the
// handle. While the owned handles close, `handle` still works, also as the owner of new opens
// (which are closed in turn). ERROR_INVALID_HANDLE for a bad handle or one that is being
// closed.
Status ObjCloseObject(uint32_t handle);
Status ObjAllocateHandle(uint32_t* handle, void* body, uint32_t access, uint32_t owner);
// Frees a handle without the close callback: first the handles that it owns are closed.
Status ObjFreeHandle(uint32_t handle);

// References.
//
// A reference through a handle: ERROR_INVALID_HANDLE for a bad handle or another type (0 takes
// any), ERROR_NETWORK_ACCESS_DENIED when the handle lacks a `desired` bit.
Status ObjReferenceObjectByHandle(void** body, uint32_t handle, uint32_t desired, uint32_t type);
// The same for a handle that came with a request: it must also be owned by `connection`, which
// is not 0; else ERROR_INVALID_HANDLE.
Status ObjReferenceOwnedObject(void** body, uint32_t handle, uint32_t connection, uint32_t desired,
                               uint32_t type);
void ObjReferenceObject(void* body);
void ObjDereferenceObject(void* body);
// Marks the object temporary; through a handle this needs write access.
Status ObjMakeObjectTemporary(uint32_t handle);
void ObjMakeObjectTemporaryByBody(void* body);

// Queries.
uint32_t ObjGetObjectType(const void* body);
// The handle made with the object.
uint32_t ObjGetHandleFromObject(const void* body);
// Either output may be null.
Status ObjGetHandleAttributes(uint32_t handle, uint32_t* access, uint32_t* owner);
Status ObjGetObjectName(std::string* name, uint32_t handle);
// Empty for an unnamed object.
std::string ObjGetObjectNameFromObject(const void* body);
// Needs write access.
Status ObjChangeObjectName(uint32_t handle, std::string_view name);
bool ObjCheckLoggedIn(const void* body);
// The user name of the object's token; empty without one.
std::string ObjGetObjectNameFromAccessToken(const void* body);
// The object's token, held for the caller; null without one.
TokenRef ObjGetAccessToken(const void* body);

// Tokens.
//
// Logs the account named like the connection in (the login request has just named it): on
// success `privileges` gets the token's privilege word, else 0. The handle needs read access.
Status ObjLoginObject(uint32_t connection, const EncodedPassword& password, uint32_t* minutes,
                      uint32_t* privileges);
// Drops the object's token and the reference that it held.
Status ObjLogoutObject(uint32_t handle);
void ObjLogoutObjectByBody(void* body);
// The same, giving the token to the caller: null when there was none. Of callers at the same
// time one gets the token, so that one of them alone accounts for the login's end.
TokenRef ObjTakeAccessToken(void* body);
// The token's privilege word with bit 0 set; 0 without a token or for a bad handle.
uint32_t ObjGetPrivileges(uint32_t handle);
uint32_t ObjGetPrivilegesFromObject(const void* body);
// NO_ERROR when the token holds any of `bits`; else, and for a bad handle or one without a
// token, ERROR_NETWORK_ACCESS_DENIED.
Status ObjPrivilegeCheck(uint32_t handle, uint32_t bits);

// Iteration. The callbacks run without the lock, each with a reference on its body; the
// children or handles visited are those there when the call began.
using ObjectCallback = uint32_t (*)(void* body, void* context, void* extra);
// Each child of the directory, newest first, until a callback returns nonzero, which is
// returned. 0 when the directory cannot be opened.
uint32_t ObjDoPerObject(std::string_view directory, void* context, void* extra,
                        ObjectCallback callback);
// Each object of a handle that `owner` owns, in handle order; all are called, the first nonzero
// result is returned.
uint32_t ObjDoPerOwnedObject(uint32_t owner, void* context, void* extra, ObjectCallback callback);
// The child after the first `n`, referenced for the caller, and n + 1 in `position`.
// ERROR_NO_MORE_FILES when there is none or the directory cannot be opened.
Status ObjGetNextDirEntry(void** body, std::string_view directory, uint32_t n, uint32_t* position);
// A handle and its object as they stood at one moment.
struct HandleSlot {
  uint32_t handle = 0;
  uint32_t access = 0;
  uint32_t owner = 0;
  uint32_t referenceCount = 0;  // without the caller's own
  uint32_t handleCount = 0;
  void* body = nullptr;  // referenced for the caller
};
// The number of entries of the handle table.
uint32_t ObjGetHandleTableSize();
// The first handle from `start` upward of an object of `type`. ERROR_INVALID_HANDLE when none is
// left.
Status ObjFindHandleOfType(uint32_t start, uint32_t type, HandleSlot* slot);

// Owns a handle and closes it.
using ObjectHandle = Owned<uint32_t, ObjCloseObject>;

// Owns a reference.
class ObjectRef {
 public:
  ObjectRef() = default;
  explicit ObjectRef(void* body) : body_(body) {}
  ObjectRef(ObjectRef&& other) noexcept : body_(other.release()) {}
  ObjectRef& operator=(ObjectRef&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~ObjectRef() { reset(); }

  void* get() const { return body_; }
  template <typename Body>
  Body* as() const {
    return static_cast<Body*>(body_);
  }
  explicit operator bool() const { return body_ != nullptr; }
  [[nodiscard]] void* release() { return std::exchange(body_, nullptr); }
  void reset(void* body = nullptr) {
    if (void* old = std::exchange(body_, body)) ObjDereferenceObject(old);
  }

 private:
  void* body_ = nullptr;
};

}  // namespace qm::core
