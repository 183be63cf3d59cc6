#include "tools/netadmin/store/server_setup.h"

#include <optional>
#include <string>

#include "base/text.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/paths.h"
#include "tools/netadmin/store/resource_header.h"
#include "tools/netadmin/store/resource_type.h"
#include "tools/netadmin/store/resources.h"

namespace qm::netadmin {
namespace {

constexpr size_t kAccountNameMax = 15;

Status StatusOf(OpenStatus status) {
  switch (status) {
    case OpenStatus::kOpened:
    case OpenStatus::kOlderVersion:
      return NO_ERROR;
    case OpenStatus::kInvalidName:
      return ERROR_INVALID_NAME;
    case OpenStatus::kNotFound:
      return ERROR_PATH_NOT_FOUND;
    case OpenStatus::kInUse:
      return ERROR_SHARING_VIOLATION;
    case OpenStatus::kReadError:
      return ERROR_READ_FAULT;
    case OpenStatus::kTooManyFiles:
      return ERROR_TOO_MANY_OPEN_FILES;
    case OpenStatus::kFileError:
      break;
  }
  return ERROR_OPEN_FAILED;
}

bool IsNewResourceName(std::string_view name) {
  return !name.empty() && name.size() <= kStoredResourceNameMax && IsValidResourceName(name);
}

// The serial settings that every printer added to a control directory starts with: 9600 bits a
// second, 8 data bits, no parity, 1 stop bit, hardware flow control and direct port access.
void ApplySerialDefaults(ResourcePathArea& area) {
  area.rate_index = 11;
  area.rate_divisor = 12;
  area.word_length = 3;
  area.stop_bits = 0;
  area.parity = 0;
  area.serial_reserved = 3;
  area.flow_control = 1;
  area.bios_serial = 0x00E3;
}

Status CreateResource(std::string_view control_dir, const std::string& name,
                      const ResourceRecord& record) {
  if (ResourceRecordExists(control_dir, name)) return ERROR_ALREADY_EXISTS;
  return CreateResourceFiles(control_dir, name, record, /*replace=*/false);
}

}  // namespace

Status EditServerConfig(std::string_view control_dir,
                        const std::function<void(ServerConfigRecord&)>& edit) {
  ServerConfigFile file;
  if (Status status = StatusOf(file.OpenControlDirectory(control_dir))) return status;
  edit(file.record());
  return file.WriteServerConfig() == WriteStatus::kWritten ? NO_ERROR : ERROR_WRITE_FAULT;
}

Status AddDirectoryResource(std::string_view control_dir, std::string_view name,
                            std::string_view path, const AclEntries& access,
                            std::string_view description) {
  const std::string stored = ToUpper(name);
  if (!IsDirectoryResourceName(stored) || !IsNewResourceName(stored) || path.empty()) {
    return ERROR_INVALID_NAME;
  }
  if (!ResourcePathFits(path)) return ERROR_FILENAME_EXCED_RANGE;
  ResourceRecord record{};
  record.description.Assign(description);
  SetResourcePath(record, path);
  record.path.drive_type = kDriveOs2;
  if (Status status = WriteAclEntries(access, record.acl.bytes)) return status;
  return CreateResource(control_dir, stored, record);
}

Status AddDeviceResource(std::string_view control_dir, std::string_view name,
                         std::string_view device, const AclEntries& access,
                         std::string_view description) {
  const std::string stored = ToUpper(name);
  if (!IsPlainDeviceName(stored) || stored.size() < 2 || !IsNewResourceName(stored)) {
    return ERROR_INVALID_NAME;
  }
  std::optional<int16_t> code;
  for (int16_t known = kDeviceLpt1; known <= kDeviceCom4; ++known) {
    if (EqualsIgnoreCase(device, DeviceName(known))) code = known;
  }
  if (!code) return ERROR_BAD_DEV_TYPE;
  ResourceRecord record{};
  record.description.Assign(description);
  SetDevicePath(record, *code);
  record.path.device_code = *code;
  ApplySerialDefaults(record.path);
  if (Status status = WriteAclEntries(access, record.acl.bytes)) return status;
  return CreateResource(control_dir, stored, record);
}

Result<USER_ACCOUNT> MakeAdministratorAccount(std::string_view name, std::string_view password,
                                              const PasswordSettings& settings) {
  const std::string stored = ToUpper(name);
  if (stored.empty() || stored.size() > kAccountNameMax ||
      stored.find_first_of(" *") != std::string::npos) {
    return ERROR_INVALID_NAME;
  }
  USER_ACCOUNT account;
  account.UA_name.Assign(stored);
  std::string clear = ToUpper(password);
  const EncodedPassword encoded = EncodePassword(clear, settings);
  Wipe(MutableBytes(reinterpret_cast<uint8_t*>(clear.data()), clear.size()));
  if (Status status = CheckNewPassword(encoded, settings)) return status;
  account.UA_internal = encoded.bytes;
  account.UA_privilege = kPrivilegeA | kPrivilegeQ | kPrivilegeM | kPrivilegeU | kPrivilegeS;
  account.UA_xprivilege = kPrivilegeO | kPrivilegeD | kPrivilegeN;
  account.UA_concurrent = 255;
  return account;
}

Result<uint32_t> AddAdministratorAccount(std::string_view control_dir, std::string_view name,
                                         std::string_view password,
                                         const PasswordSettings& settings) {
  Result<USER_ACCOUNT> account = MakeAdministratorAccount(name, password, settings);
  if (!account.ok()) return account.status();
  Result<uint32_t> index = AddAccount(control_dir, *account);
  Wipe(MutableBytesOf(*account));
  return index;
}

}  // namespace qm::netadmin
