#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "formats/server_config.h"
#include "platform/os2/files.h"

// A control directory as a whole: its names, the skeleton of a new one, its removal, and the
// server configuration file that stays open while it is selected.
namespace qm::netadmin {

// The longest control directory that a selection takes.
constexpr size_t kCtrlDirPathMax = 259;

// The record of a new control directory.
inline void InitServerConfig(ServerConfigRecord& record) { record = NewServerConfig(); }

// Builds the skeleton of a control directory at `path`: SPOOL.NET and SYSTEM.NET (hidden;
// SYSTEM.NET kept to its owner on the host), the root and spool resource records, an empty ACCOUNTS
// and a new CONFIG where none exist, and a new QCONTROL. An existing control directory keeps its
// accounts, configuration and access records. `server_path` is the form of the path that the
// server sees, which the resource records hold; for a local directory the path itself.
//
// A server path that leaves no room for "\SPOOL.NET" in a record's path field is refused with
// ERROR_FILENAME_EXCED_RANGE and nothing is made. Otherwise the first step that failed is the
// result, after the others were tried.
Status CreateControlDirectory(std::string_view path, std::string_view server_path);
inline Status CreateControlDirectory(std::string_view path) {
  return CreateControlDirectory(path, path);
}

// Removes a control directory: its spool area, its members, its remote-boot files, the records
// of its directory and device resources and, when it is then empty, the directory. Shared
// directories and nested control directories are left in place. The result is that of the
// final removal.
Status DeleteControlDirectory(std::string_view path);

// After a control directory has been restored at `path` from another one's archive: the root
// record gets `server_path` as its path, and the spool record, when it named the source's
// SPOOL.NET, the new SPOOL.NET.
Status RewriteRestoredPaths(std::string_view path, std::string_view server_path);

// What opening a control directory gave.
enum class OpenStatus : uint32_t {
  kOpened = 0,
  kOlderVersion = 1,  // CONFIG was shorter than a full record, which is completed
  kInvalidName = 2,
  kNotFound = 3,
  kInUse = 4,
  kReadError = 5,
  kTooManyFiles = 7,
  kFileError = 8,
};
// The message that the dialogs show for a status, 0 for none.
uint32_t OpenStatusMessage(OpenStatus status);

// What writing CONFIG gave.
enum class WriteStatus : uint32_t {
  kWritten = 0,
  kSystemError = 7,
  kFileError = 8,
};

// The server configuration file of the selected control directory, held open with writing
// denied to others, so that two network managers cannot edit one control directory. Not
// thread-safe: one window thread owns it.
class ServerConfigFile {
 public:
  ServerConfigFile() = default;
  ServerConfigFile(const ServerConfigFile&) = delete;
  ServerConfigFile& operator=(const ServerConfigFile&) = delete;

  // Opens SYSTEM.NET\CONFIG of the control directory and loads its record. On kOpened and
  // kOlderVersion the previously open file is closed and this one stays open; otherwise the
  // previous file and record stay.
  OpenStatus OpenControlDirectory(std::string_view control_dir);
  // Writes the whole record at offset 0 of the open file.
  WriteStatus WriteServerConfig();
  void CloseControlDirectory() { file_.reset(); }

  bool is_open() const { return static_cast<bool>(file_); }
  ServerConfigRecord& record() { return record_; }
  const ServerConfigRecord& record() const { return record_; }

 private:
  os2::OwnedFile file_;
  ServerConfigRecord record_ = NoControlDirServerConfig();
};

}  // namespace qm::netadmin
