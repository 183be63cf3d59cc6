#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/status.h"
#include "client/api/records.h"
#include "formats/password.h"
#include "formats/resource_record.h"
#include "formats/server_config.h"

// Setting up a server's control directory in a few calls, for the installer and for tests that
// need a server: the directory, its configuration, its first shared resources and its first
// account.
//
//   CreateControlDirectory("C:\\QUILLMES.NET");
//   EditServerConfig(dir, [](ServerConfigRecord& config) { config.network_buffer_size = 57344; });
//   AddDirectoryResource(dir, "DATA", "D:\\DATA", {.everybody = kRightRead | kRightLookUp});
//   AddDeviceResource(dir, "@LPT1", "LPT1", {.everybody = kRightRead | kRightWrite});
//   AddAdministratorAccount(dir, "ADMIN", password, settings);
namespace qm::netadmin {

// Opens the control directory's configuration, lets `edit` change the record and writes it
// back whole. The file is held with writing denied to others meanwhile.
Status EditServerConfig(std::string_view control_dir,
                        const std::function<void(ServerConfigRecord&)>& edit);

// Shares the directory `path` (such as "D:\DATA") under `name`. A name that a resource has
// already is ERROR_ALREADY_EXISTS; a name the control directory keeps for itself, or one that
// no resource can have, ERROR_INVALID_NAME; a path over the 64 characters that the resources page
// keeps ERROR_FILENAME_EXCED_RANGE.
Status AddDirectoryResource(std::string_view control_dir, std::string_view name,
                            std::string_view path, const AclEntries& access,
                            std::string_view description = {});
// Shares a printer or serial port ("LPT1" to "LPT3", "COM1" to "COM4") under a name beginning
// with "@", with the serial settings that a new printer starts with; another device is
// ERROR_BAD_DEV_TYPE.
Status AddDeviceResource(std::string_view control_dir, std::string_view name,
                         std::string_view device, const AclEntries& access,
                         std::string_view description = {});

// An account with every privilege and the password, encoded as the account database stores it.
// The name is upper-cased; an empty one, one over 15 characters or one with a blank or "*" is
// ERROR_INVALID_NAME.
Result<USER_ACCOUNT> MakeAdministratorAccount(std::string_view name, std::string_view password,
                                              const PasswordSettings& settings);
// Adds that account to the control directory. Returns its index.
Result<uint32_t> AddAdministratorAccount(std::string_view control_dir, std::string_view name,
                                         std::string_view password,
                                         const PasswordSettings& settings);

}  // namespace qm::netadmin
