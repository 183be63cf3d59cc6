#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "base/fixed_text.h"
#include "platform/os2/handles.h"
#include "server/core/dbase/dbase.h"
#include "server/core/objects/objects.h"

// The bodies of the objects that more than one part of the core reads: a module, a client's
// connection, a shared resource and an open file. Each type belongs to one part, which makes,
// fills and frees its bodies; the others only read them, through a reference or a handle.
//
// The object manager gives a new object zeroed memory. The owning part constructs the body in it
// (placement new) before the object's handle leaves the part, and destroys it in the type's
// release callback.
namespace qm::core {

// Made by administration function 1 below "\MODULES"; owns its connections.
struct ModuleBody {
  uint32_t moduleId = 0;  // its registry id
};

// Why a connection's user was logged out.
enum LogoutReason : uint32_t {
  kLogoutNormal = 1,
  kLogoutOtherUser = 2,  // another user logged in on the same connection
  kLogoutTimeOut = 3,
  kLogoutTerminated = 4,  // by an administrator
};

// A client's connection, below "\CONNECTIONS", owned by the module that opened it. Its object
// name is the user's name after a login and the machine name before one. The counters are
// written by the requests of the connection and read by anyone.
struct ConnectionBody {
  uint32_t firstSessionId = 0;   // the protocol module's, from the open
  uint32_t secondSessionId = 0;  // its adapter
  std::atomic<uint32_t> bytes{0};
  std::atomic<uint32_t> requests{0};
  std::atomic<uint32_t> minutesLeft{0};  // before a logon-hours or forced disconnection; 0 none
  std::atomic<uint32_t> logoutReason{kLogoutNormal};
  FixedText<16> machineName;  // "Unknown" when the protocol module gave none
  // The account that the user logged in through, cut after its first "*". Written only by the
  // login that makes or changes the connection's token (under the security part's login lock),
  // read under that lock too.
  FixedText<17> loginAccount;
};

// Kinds of resource.
enum ResourceKind : uint32_t {
  kResourceDirectory = 0,
  kResourceDevice = 1,  // an "@" name
  kResourceMail = 2,    // "@MAIL"
};

// A shared resource below "\RESOURCE", made from its record in the control directory.
struct ResourceBody {
  FixedText<64> description;
  // The local directory ("D:\DATA") or device, "\PIPE", or for an alias the other server's
  // network path ("\\SERVER\RES").
  std::string path;
  ResourceKind kind = kResourceDirectory;
  std::array<uint32_t, 2> reserved{};  // reported by the control pipe's handle description
  ResourceTemplateList templates;      // the file templates, in record order
  ResourcePathArea pathArea;           // the record's path area: a printer's settings
};

// An open file, pipe or other-server path: made by a resource's parse callback, owned by the
// connection that opened it.
struct FileBody {
  // The directory of the resource that the file lies on, and the normalised path below it:
  // host calls get os2::PathIn(root, path), so that they cannot leave the share. For a pipe the
  // root is empty and the path the pipe's name ("\PIPE\NAME"); on an alias the path is the
  // alias's network path and the root empty.
  std::string root;
  std::string path;
  uint32_t processId = 0;  // the client's process, from the open
  // The open file or pipe; kNoHandle while none is open.
  std::atomic<os2::HFILE> handle{kNoHandle};
  // The access that the file was opened with (read, write, both), which requests by handle
  // are checked against.
  uint32_t openedAccess = 0;
  // What another path below the same share is checked against (the matches of a pattern walk
  // and the targets of a rename): the resource, referenced while the file lives, the opener's
  // token and the rights that the resource gave it before the file templates.
  ObjectRef resource;
  TokenRef token;
  uint32_t resourceAccess = 0;

  static constexpr os2::HFILE kNoHandle = 0xFFFFFFFF;
};

// The handle of "\MODULES", kept by the administration part; 0 until it is made. Closing it
// closes every module, connection and open file.
extern std::atomic<uint32_t> hModuleDir;

}  // namespace qm::core
