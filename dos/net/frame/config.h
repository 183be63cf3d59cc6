#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dos/net/system/dos.h"

// NET's settings file, QUILLMES.CFG, in INI form: found in the directory that LAN_CFG names,
// else beside the program. A key is read with a read-only open that leaves the file's
// attributes alone, and written back through a copy that replaces the file by one rename.
namespace qm::net {

enum class YesNo : uint8_t { kYes, kNo, kInvalid };

class Config {
 public:
  explicit Config(Dos& dos);

  // The file's full path.
  const std::string& path() const;

  // The value (cut at `maximum` characters), or nothing when the file, section or key is
  // missing.
  std::optional<std::string> Read(std::string_view section, std::string_view key, size_t maximum);
  YesNo ReadYesNo(std::string_view section, std::string_view key);
  // Sets the key, making the file, the section or the key as needed.
  DosError Write(std::string_view section, std::string_view key, std::string_view value);

 private:
  Dos& dos_;
  std::string path_;
};

}  // namespace qm::net
