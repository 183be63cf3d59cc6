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
namespace qm::os2 {

using HINI = uint32_t;
constexpr HINI kUserProfile = 0xFFFFFFFF;  // the machine's OS2.INI

// Opens (and on the first write creates) a profile file; `path` is a machine path.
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
// Removes one key, or with an empty key the whole application.
Status PrfDeleteProfile(HINI profile, std::string_view application, std::string_view key = {});
// The applications of a profile, or the keys of one application.
Result<std::vector<std::string>> PrfQueryProfileNames(HINI profile,
                                                      std::string_view application = {});

}  // namespace qm::os2
