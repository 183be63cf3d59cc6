#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/status.h"

// Profiles: files of applications, each holding keys with binary values. The user profile is
// the machine's OS2.INI; a program may open a profile file of its own.
//
// Thread-safe, and safe with several writing processes: every write re-reads the file under a
// host lock and replaces it in one step, so a crash leaves the old or the new contents and two
// writers never lose each other's keys. Application and key names compare without regard to
// case and keep the case of their first writing.
//
// A write takes an exclusive flock on the profile's directory (the file itself is a new one
// after each write), reads the newest file, and replaces it through a temporary file and a
// rename. Reads need no lock: they open whichever complete version lies there. A writer that
// was killed mid-write leaves its temporary file ("NAME.XXXXXX"); a process's first write
// removes those of its profile.
//
// The file, all numbers little-endian: a header (8 bytes "QMPROF01", u32 application count),
// then each application in the order of its first writing (u16 name length, u32 key count, the
// name's bytes), each followed by its keys in the same order (u16 name length, u32 value
// length, the name's bytes, the value's bytes). Nothing follows the last key. Names are 1 to
// 65535 bytes; an application without keys is not kept. A file of another form is refused with
// ERROR_BAD_FORMAT, by reads and writes alike, and left as it is.
namespace qm::os2 {

using HINI = uint32_t;
constexpr HINI kUserProfile = 0xFFFFFFFF;  // the machine's OS2.INI

// Opens (and on the first write creates) a profile file; `path` is a machine path, or a host
// path when it begins with "/". Handles are never reused.
Result<HINI> PrfOpenProfile(std::string_view path);
Status PrfCloseProfile(HINI profile);

// ERROR_FILE_NOT_FOUND when the application or key is missing.
Result<ByteVector> PrfQueryProfileData(HINI profile, std::string_view application,
                                       std::string_view key);
// The value up to its first NUL.
Result<std::string> PrfQueryProfileString(HINI profile, std::string_view application,
                                          std::string_view key);
Status PrfWriteProfileData(HINI profile, std::string_view application, std::string_view key,
                           Bytes value);
// Stored with a terminating NUL, as strings are.
Status PrfWriteProfileString(HINI profile, std::string_view application, std::string_view key,
                             std::string_view value);
// Removes one key, or with an empty key the whole application; ERROR_FILE_NOT_FOUND when there
// is no such thing.
Status PrfDeleteProfile(HINI profile, std::string_view application, std::string_view key = {});
// The applications of a profile, or the keys of one application (ERROR_FILE_NOT_FOUND when it
// is missing), in the order of their first writing.
Result<std::vector<std::string>> PrfQueryProfileNames(HINI profile,
                                                      std::string_view application = {});

}  // namespace qm::os2
