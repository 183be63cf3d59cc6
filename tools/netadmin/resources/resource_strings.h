#pragma once

#include <cstddef>
#include <cstdint>

// Message ids and limits that several resource dialogs share.
namespace qm::netadmin {

constexpr uint16_t kMsgNoMemory = 10031;
constexpr uint16_t kMsgDriveWithAt = 10047;
constexpr uint16_t kMsgDeviceNeedsAt = 10048;
constexpr uint16_t kMsgInvalidName = 10049;
constexpr uint16_t kMsgGlobalPrinter = 10058;
constexpr uint16_t kMsgBadPrinter = 10059;
constexpr uint16_t kMsgBadDrivePath = 10060;
constexpr uint16_t kMsgBadQueueName = 10133;
constexpr uint16_t kMsgPathTooLong = 10160;

// A server name in a network path.
constexpr size_t kServerNameMax = 16;
// The resource name of another computer's resource.
constexpr size_t kRemoteResourceMax = 45;
// The longest local path a shared directory may have: the server takes no more of it.
constexpr size_t kSharedPathMax = 64;

}  // namespace qm::netadmin
