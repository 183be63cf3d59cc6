#pragma once

#include <optional>
#include <string_view>

#include "base/status.h"
#include "formats/password.h"

// The control-directory password: ZCONTROL in SYSTEM.NET holds it encoded, 16 bytes, read-only,
// hidden and kept to the owner of the machine. Without the file a control directory is open to
// every administrator; with it the network manager asks for the password before it opens,
// overwrites, deletes or restores into the directory.
namespace qm::netadmin {

// The longest password; longer ones cannot be typed.
constexpr size_t kCtrlDirPasswordMax = 16;

// Whether ZCONTROL exists.
bool IsCtrlDirProtected(std::string_view control_dir);

// Encodes the password (upper-cased through the country's case table) and puts it in place of
// any previous one. The new file is written whole under another name and renamed over ZCONTROL,
// so a failure leaves the previous password as it was. An empty password, or one over 16
// characters, is ERROR_INVALID_PASSWORD.
Status SetCtrlDirPassword(std::string_view control_dir, std::string_view password);

// The stored form; none when ZCONTROL is missing or shorter than 16 bytes.
std::optional<EncodedPassword> ReadCtrlDirPassword(std::string_view control_dir);

// Whether the typed password, upper-cased and encoded, is the stored one. Never when nothing
// readable is stored.
bool CheckCtrlDirPassword(std::string_view control_dir, std::string_view typed);

// Deletes ZCONTROL; the control directory is then unprotected. False when it could not be
// deleted (or was not there).
bool RemoveCtrlDirPassword(std::string_view control_dir);

}  // namespace qm::netadmin
