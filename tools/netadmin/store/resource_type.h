#pragma once

#include <cstdint>
#include <string_view>

#include "formats/resource_record.h"

// How the network manager classifies a shared resource: by its name, its path and the device
// code in its header. The classification selects the resource's icons and the rights that a new
// access entry receives.
namespace qm::netadmin {

// Whether a name may name a new shared resource. The control directory's own members, names
// beginning with ".", "PIPE" (which the server keeps for itself) and names that are no single
// file name are refused, without regard to case. Callers refuse empty names with a message of
// their own.
bool IsValidResourceName(std::string_view name);
// "@MAIL", without regard to case.
bool IsMailResourceName(std::string_view name);
// A name beginning with "@" other than "@MAIL".
bool IsPlainDeviceName(std::string_view name);
// A path that names another computer's resource: two backslashes, the server, ...
constexpr bool IsGlobalPath(std::string_view path) { return path.starts_with("\\\\"); }

// The device of a device resource (header field device_code).
enum DeviceCode : int16_t {
  kDeviceLpt1 = 0,
  kDeviceLpt2 = 1,
  kDeviceLpt3 = 2,
  kDeviceCom1 = 3,
  kDeviceCom2 = 4,
  kDeviceCom3 = 5,
  kDeviceCom4 = 6,
  kDeviceBatchKeyboard = 7,
  kDeviceRemote = -1,
  kDeviceDirectKeyboard = -3,
  kDeviceScreen = -4,
  kDeviceMail = -5,
  kDeviceQueue = -6,  // an OS/2 print queue, named by the path
};
// The device's name, such as "LPT1"; empty for a queue and for unknown codes.
std::string_view DeviceName(int16_t code);

enum ResourceKind : uint16_t {
  kKindDirectory = 1,
  kKindDevice = 2,
  kKindMail = 3,
};

enum ResourceClass : uint16_t {
  kClassUnclassified = 0,  // a global device resource
  kClassDirectory = 1,
  kClassMail = 2,
  kClassParallelPrinter = 3,
  kClassSerialPrinter = 4,
  kClassBatchKeyboard = 5,
  kClassDirectKeyboard = 6,
  kClassRemotePrinter = 7,
  kClassScreen = 8,
  kClassQueue = 9,
};
ResourceClass DeviceClass(int16_t code);

// Bit 15: global (another computer's resource); bits 8-10: kind; bits 0-3: class.
using ResourceTypeCode = uint16_t;
constexpr ResourceTypeCode kTypeGlobal = 0x8000;

constexpr ResourceTypeCode MakeResourceType(bool global, uint16_t kind, uint16_t resource_class) {
  return static_cast<ResourceTypeCode>((global ? kTypeGlobal : 0) | ((kind & 0x7) << 8) |
                                       (resource_class & 0xF));
}
constexpr uint16_t TypeKind(ResourceTypeCode code) { return (code >> 8) & 0x7; }
constexpr uint16_t TypeClass(ResourceTypeCode code) { return code & 0xF; }
constexpr bool TypeIsGlobal(ResourceTypeCode code) { return (code & kTypeGlobal) != 0; }

// The kind from the name alone.
ResourceKind KindOfName(std::string_view name);
ResourceTypeCode PackResourceType(std::string_view name, const ResourceRecord& header);

// Icons: each class shows one icon of its group; the icons are the program's pointers with
// consecutive ids. Groups are numbered from 1; an unknown group has no icons.
uint16_t IconGroupOf(uint16_t resource_class);
uint16_t FirstIconId(uint16_t group);  // 0 for an unknown group
uint16_t IconGroupSize(uint16_t group);
// The icon that a one-letter tag selects in the group ("A" the first); 0 when it selects none.
uint16_t IconIdFromTag(std::string_view tag, uint16_t group);
// The tag letter of an icon of the group; 0 when the id is not one of the group's.
char IconTagFromId(uint16_t id, uint16_t group);

// The rights of a new access entry, and the rights that Set All grants.
uint16_t DefaultResourceRights(uint16_t kind, uint16_t resource_class);
uint16_t AllResourceRights(uint16_t kind, uint16_t resource_class);

}  // namespace qm::netadmin
