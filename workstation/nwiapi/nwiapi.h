#pragma once

#include <cstdint>

#include "base/export.h"
#include "base/status.h"

// The machine's network-independent connection library (module NWIAPI), which programs load by
// name. A network's workstation software registers itself here once the machine runs; the
// enumeration and connection calls find the networks of the machine by these registrations.
//
// A registration is kept in the user profile, application "NWIAPI": the network's name is the
// key and its worker's name the value, so that it holds for every process of the machine and
// for as long as the machine exists. Registering a network again replaces its worker.
//
// This network, "Quillmesh:", is always present, registered or not: its calls go straight to the
// workstation's programming interface (the NOS functions), need no worker running, and its
// computer names are "Quillmesh:\\SERVER". Another registered network is listed with no
// capabilities, and its servers, resources and connections cannot be reached from here.
//
// The enumerations and queries fill the caller's buffer with an array of records followed by the
// strings that they point to, all inside the buffer. They are called twice: once without a
// buffer (or with a small one) to learn the size `*needed`, then with a buffer of that size.
// Their results:
//   NO_ERROR            every record fitted (`*count` of them)
//   ERROR_MORE_DATA     (234) only `*count` whole records fitted; `*needed` holds them all
//   NERR_BufTooSmall    (2123) not even one record fitted; `*needed` holds them all
// `*available` receives the number of records there are. A `*needed` of 0 means an empty list.

namespace qm::nwiapi {

constexpr const char* kApplication = "NWIAPI";
constexpr size_t kMaxName = 255;

// This network's name, and the prefix of its computer names.
constexpr const char* kNetworkName = "Quillmesh:";
// The capability bit that says a network's servers can be enumerated.
constexpr uint32_t kCanEnumerateServers = 0x100;

// The other results: ERROR_MORE_DATA (234) and these.
constexpr Status NERR_BufTooSmall = static_cast<Status>(2123);
constexpr Status ERROR_NOT_CONNECTED = static_cast<Status>(2107);

// Resource and connection types: disk 16, printer 32; an enumeration of connections takes
// their sum (112 for all).
constexpr uint32_t kDiskResource = 0x10;
constexpr uint32_t kPrintResource = 0x20;
constexpr uint32_t kAllConnections = 112;

// Server types of NetworkEnumServer: 1 the servers that the workstation is logged in to.
constexpr uint32_t kLoggedInServers = 1;

// RESOURCEINFO1::flInfo.
constexpr uint32_t kResourceAuthenticated = 0x01;
constexpr uint32_t kResourceNeedsAuthentication = 0x02;

}  // namespace qm::nwiapi

// Level 1 of NetworkEnumNetwork.
struct NETWORKINFO1 {
  const char* pszNetworkName;  // "Quillmesh:"
  uint32_t flCapabilities;     // kCanEnumerateServers, ...
};

// Level 2 of NetworkEnumServer.
struct SERVERINFO2 {
  const char* pszComputerName;  // "Quillmesh:\\SRV"
  const char* pszComment;       // may be empty
};

// Level 1 of NetworkEnumConnection and NetworkQueryConnection.
struct CONNECTINFO1 {
  const char* pszComputerName;  // "Quillmesh:\\SRV"
  const char* pszResourceName;  // "DATA"
  const char* pszConnectName;   // "X:" or "LPT1"
  uint32_t flType;              // kDiskResource or kPrintResource
};

// Level 1 of NetworkQueryResource.
struct RESOURCEINFO1 {
  const char* pszResourceName;
  uint32_t flType;
  uint32_t flInfo;  // kResourceNeedsAuthentication, kResourceAuthenticated
};

// Level 2 of NetworkEnumResource.
struct RESOURCEINFO2 {
  const char* pszResourceName;
  uint32_t flType;
  const char* pszPathName;  // "\\SRV\DATA"
  const char* pszComment;   // the resource's description, may be empty
};

// Registers `network` (such as "Quillmesh") with the program that works for it (such as
// "QMWORKER"). Both are names of 1 to 255 characters; ERROR_INVALID_PARAMETER otherwise, or
// the profile's error.
QM_EXPORT qm::Status NetworkRegisterNetwork(const char* worker, const char* network);

// The networks of the machine (level 1: NETWORKINFO1).
QM_EXPORT qm::Status NetworkEnumNetwork(uint32_t level, void* buffer, uint32_t buffer_size,
                                        uint32_t* count, uint32_t* available, uint32_t* needed);

// The servers of a network of type `type` (level 2: SERVERINFO2). `reserved1` and `reserved2`
// must be null.
QM_EXPORT qm::Status NetworkEnumServer(const char* network, uint32_t type, uint32_t level,
                                       void* buffer, uint32_t buffer_size, uint32_t* count,
                                       uint32_t* available, uint32_t* needed, void* reserved1,
                                       void* reserved2);

// The resources of type `type` that a computer shares (level 2: RESOURCEINFO2), with the
// descriptions that the server gives. The server is asked through the workstation's login to it,
// or before one through the redirector's default login; with neither it refuses
// (ERROR_INVALID_PASSWORD). `reserved` must be null.
QM_EXPORT qm::Status NetworkEnumResource(const char* computer, uint32_t type, uint32_t level,
                                         void* buffer, uint32_t buffer_size, uint32_t* count,
                                         uint32_t* available, uint32_t* needed, void* reserved);

// The connections of a network, or of all networks when `network` is null, whose type is in
// `type` (level 1: CONNECTINFO1). Connections that programs made straight through the
// redirector are listed too. `reserved` must be null.
QM_EXPORT qm::Status NetworkEnumConnection(const char* network, uint32_t type, uint32_t level,
                                           void* buffer, uint32_t buffer_size, uint32_t* count,
                                           uint32_t* available, uint32_t* needed, void* reserved);

// The connection of one device ("X:", "LPT1"; level 1: CONNECTINFO1). A device that is not
// connected gives ERROR_NOT_CONNECTED (2107).
QM_EXPORT qm::Status NetworkQueryConnection(const char* device, uint32_t level, void* buffer,
                                            uint32_t buffer_size, uint32_t* needed);

// What a computer says of one of its resources (level 1: RESOURCEINFO1). Works before any
// login: every resource of this network needs one, and without a login to the computer none is
// authenticated and the server is not asked; with one, a resource that the server does not
// share gives the server's error.
QM_EXPORT qm::Status NetworkQueryResource(const char* computer, const char* resource, uint32_t type,
                                          uint32_t level, void* buffer, uint32_t buffer_size,
                                          uint32_t* needed);

// Logs in to the computer for the resource with the user name and password.
QM_EXPORT qm::Status NetworkAuthenticateResource(const char* computer, const char* resource,
                                                 uint32_t type, const char* user,
                                                 const char* password);

// Connects the device to the computer's resource; the login must be made (or the computer's
// default login serve).
QM_EXPORT qm::Status NetworkAddConnection(const char* computer, const char* resource,
                                          const char* device, uint32_t type);

// Disconnects the device, whatever it is connected to: `computer` and `resource` may be null.
QM_EXPORT qm::Status NetworkDelConnection(const char* computer, const char* resource,
                                          const char* device, uint32_t type);
