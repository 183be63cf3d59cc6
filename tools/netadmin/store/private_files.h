#pragma once

#include <cstdint>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"

// Files of SYSTEM.NET hold encoded passwords, which are as good as the passwords: they are kept
// to the owner of the machine on the host.
namespace qm::netadmin {

// Keeps an existing file or directory to the owner of the machine. A path that no host directory
// of this machine holds (a network path, a redirected drive) is the serving computer's to keep.
Status KeepToOwner(std::string_view path);
// Creates a file that must not exist yet with `data`, readable by its owner only.
Status CreatePrivateFile(std::string_view path, Bytes data);
// Creates a missing record file with `count` empty records of `size` bytes; an existing one is
// left alone.
Status CreatePrivateRecordFile(std::string_view path, uint32_t count, size_t size);

}  // namespace qm::netadmin
