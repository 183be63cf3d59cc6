#include "tools/netadmin/store/resource_type.h"

#include <array>

#include "base/text.h"

namespace qm::netadmin {

namespace {

constexpr std::string_view kReservedNames[] = {"SYSTEM.NET", "SPOOL.NET", "LINKACL", "LAN-CTRL.DIR",
                                               "PIPE"};

// Characters that would make a name more than one file name, or a pattern.
constexpr std::string_view kNotInNames = "\\/:*?\"<>|";

struct DeviceEntry {
  int16_t code;
  std::string_view name;
  ResourceClass resource_class;
};
constexpr DeviceEntry kDevices[] = {
    {kDeviceLpt1, "LPT1", kClassParallelPrinter},
    {kDeviceLpt2, "LPT2", kClassParallelPrinter},
    {kDeviceLpt3, "LPT3", kClassParallelPrinter},
    {kDeviceCom1, "COM1", kClassSerialPrinter},
    {kDeviceCom2, "COM2", kClassSerialPrinter},
    {kDeviceCom3, "COM3", kClassSerialPrinter},
    {kDeviceCom4, "COM4", kClassSerialPrinter},
    {kDeviceBatchKeyboard, "SPL-KEYBD", kClassBatchKeyboard},
    {kDeviceRemote, "REMOTE", kClassRemotePrinter},
    {kDeviceDirectKeyboard, "DIR-KEYBD", kClassDirectKeyboard},
    {kDeviceScreen, "SCREEN", kClassScreen},
    {kDeviceMail, "MAIL", kClassMail},
    {kDeviceQueue, "", kClassQueue},
};

const DeviceEntry* FindDevice(int16_t code) {
  for (const DeviceEntry& device : kDevices) {
    if (device.code == code) return &device;
  }
  return nullptr;
}

struct IconGroup {
  uint16_t first_id;
  uint16_t size;
};
// Groups 1 to 5.
constexpr std::array<IconGroup, 5> kIconGroups = {{{44, 13}, {38, 6}, {35, 1}, {36, 1}, {37, 1}}};
// The group of classes 0 to 9.
constexpr std::array<uint16_t, 10> kGroupOfClass = {2, 1, 3, 2, 2, 4, 4, 2, 5, 2};

const IconGroup* FindGroup(uint16_t group) {
  return group >= 1 && group <= kIconGroups.size() ? &kIconGroups[group - 1] : nullptr;
}

}  // namespace

bool IsValidResourceName(std::string_view name) {
  if (name.starts_with('.')) return false;
  for (const std::string_view reserved : kReservedNames) {
    if (EqualsIgnoreCase(name, reserved)) return false;
  }
  for (const char c : name) {
    if (IsControl(c) || kNotInNames.find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool IsMailResourceName(std::string_view name) { return EqualsIgnoreCase(name, "@MAIL"); }

bool IsPlainDeviceName(std::string_view name) {
  return name.starts_with('@') && !IsMailResourceName(name);
}

std::string_view DeviceName(int16_t code) {
  const DeviceEntry* device = FindDevice(code);
  return device != nullptr ? device->name : std::string_view{};
}

ResourceClass DeviceClass(int16_t code) {
  const DeviceEntry* device = FindDevice(code);
  return device != nullptr ? device->resource_class : kClassUnclassified;
}

ResourceKind KindOfName(std::string_view name) {
  if (!name.starts_with('@')) return kKindDirectory;
  return IsMailResourceName(name) ? kKindMail : kKindDevice;
}

ResourceTypeCode PackResourceType(std::string_view name, const ResourceRecord& header) {
  const ResourceKind kind = KindOfName(name);
  const bool global = IsGlobalPath(header.path_text());
  uint16_t resource_class = kClassUnclassified;
  switch (kind) {
    case kKindDirectory:
      resource_class = kClassDirectory;
      break;
    case kKindMail:
      resource_class = kClassMail;
      break;
    case kKindDevice:
      resource_class = global ? kClassUnclassified : DeviceClass(header.path.device_code);
      break;
  }
  return MakeResourceType(global, kind, resource_class);
}

uint16_t IconGroupOf(uint16_t resource_class) {
  return resource_class < kGroupOfClass.size() ? kGroupOfClass[resource_class] : 0;
}

uint16_t FirstIconId(uint16_t group) {
  const IconGroup* found = FindGroup(group);
  return found != nullptr ? found->first_id : 0;
}

uint16_t IconGroupSize(uint16_t group) {
  const IconGroup* found = FindGroup(group);
  return found != nullptr ? found->size : 0;
}

uint16_t IconIdFromTag(std::string_view tag, uint16_t group) {
  if (tag.size() != 1) return 0;
  const int difference = static_cast<unsigned char>(tag[0]) - 'A';
  if (difference < 0 || difference >= IconGroupSize(group)) return 0;
  return static_cast<uint16_t>(FirstIconId(group) + difference);
}

char IconTagFromId(uint16_t id, uint16_t group) {
  const uint16_t first = FirstIconId(group);
  if (first == 0 || id < first || id >= first + IconGroupSize(group)) return 0;
  return static_cast<char>('A' + (id - first));
}

uint16_t DefaultResourceRights(uint16_t kind, uint16_t resource_class) {
  if (kind == kKindDirectory || resource_class == kClassDirectory) return 0xFFA0;
  if (resource_class == kClassScreen && kind != kKindMail) return 0x8800;
  return 0xE800;
}

uint16_t AllResourceRights(uint16_t kind, uint16_t resource_class) {
  if (kind == kKindDirectory || resource_class == kClassDirectory) return kAllRights;
  return kAllRights & ~uint16_t{kRightPhysical};
}

}  // namespace qm::netadmin
