#pragma once

#include <string>

#include "base/status.h"
#include "platform/os2/files.h"
#include "platform/os2/records.h"

// Indirect files: small files that hold the client path of the file that they stand for, told
// from other files by their size and a last-write stamp that no ordinary file carries.
namespace qm::core::filereq {

// 1981-01-01 00:00:08.
inline constexpr os2::PackedDate kIndirectDate{(1 << 9) | (1 << 5) | 1};
inline constexpr os2::PackedTime kIndirectTime{4};

bool IsIndirect(const os2::FileStatus3& status);

// Whether the file at `path` is indirect, and then in `contents` the path that it holds, up to
// its first NUL. A file that cannot be looked at is not indirect.
Result<bool> ReadIndirectFile(os2::PathIn path, std::string* contents);

}  // namespace qm::core::filereq
