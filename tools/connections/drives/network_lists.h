#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

// The connection library (NWIAPI) as the connections pages use it: its lists copied out of its
// buffers, and its calls that connect and disconnect devices. Each enumeration is made with the
// library's two calls: one to learn the size, one with a buffer of that size. No windows here.
namespace qm::connections {

// This network's name, the prefix of its computer names ("Quillmesh:\\SRV").
constexpr std::string_view kThisNetwork = "Quillmesh:";
// Resource and connection types.
constexpr uint32_t kDiskType = 0x10;
constexpr uint32_t kPrintType = 0x20;
// What a resource says of its login.
constexpr uint32_t kResourceAuthenticated = 0x01;
constexpr uint32_t kResourceNeedsAuthentication = 0x02;
// The device has no connection.
constexpr Status kNotConnected = static_cast<Status>(2107);

struct Connection {
  std::string computer;  // "Quillmesh:\\SRV"
  std::string resource;  // "DATA"
  std::string device;    // "X:", "LPT1"
  uint32_t type = 0;
};

struct SharedResource {
  std::string name;  // "DATA"
  uint32_t type = 0;
  std::string path;     // "\\SRV\DATA"
  std::string comment;  // the description, may be empty
};

// The connections of every network whose type is in `type`.
Result<std::vector<Connection>> EnumConnections(uint32_t type);
// The connection of one device; ERROR_NOT_CONNECTED when it has none.
Result<Connection> QueryConnection(const std::string& device);
// The resources of a type that a computer shares.
Result<std::vector<SharedResource>> EnumResources(const std::string& computer, uint32_t type);
// The information word of a resource (kResourceNeedsAuthentication, kResourceAuthenticated).
Result<uint32_t> QueryResourceInfo(const std::string& computer, const std::string& resource,
                                   uint32_t type);

Status AuthenticateResource(const std::string& computer, const std::string& resource, uint32_t type,
                            const std::string& user, const std::string& password);
Status AddConnection(const std::string& computer, const std::string& resource,
                     const std::string& device, uint32_t type);
// Disconnects the device, whatever it is connected to.
Status DelConnection(const std::string& computer, const std::string& device, uint32_t type);

}  // namespace qm::connections
