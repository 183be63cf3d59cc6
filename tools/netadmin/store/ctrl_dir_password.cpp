#include "tools/netadmin/store/ctrl_dir_password.h"

#include <cstdio>
#include <string>

#include "platform/os2/country.h"
#include "tools/netadmin/store/file_records.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/private_files.h"

namespace qm::netadmin {
namespace {

constexpr std::string_view kNewSuffix = ".NEW";
constexpr std::string_view kOldSuffix = ".OLD";

// The clear password, upper-cased as the encoding wants it, wiped when it goes.
class ClearPassword {
 public:
  explicit ClearPassword(std::string_view typed) : text_(typed) {
    (void)os2::DosMapCase({}, MutableBytes(reinterpret_cast<uint8_t*>(text_.data()), text_.size()));
  }
  ~ClearPassword() { Wipe(MutableBytes(reinterpret_cast<uint8_t*>(text_.data()), text_.size())); }
  ClearPassword(const ClearPassword&) = delete;
  ClearPassword& operator=(const ClearPassword&) = delete;
  std::string_view text() const { return text_; }

 private:
  std::string text_;
};

std::optional<EncodedPassword> Encoded(std::string_view typed) {
  const Result<PasswordSettings> settings = LoadPasswordSettings();
  if (!settings.ok()) return std::nullopt;
  const ClearPassword clear(typed);
  return EncodePassword(clear.text(), *settings);
}

// Puts the finished file in the place of the old one. On the host that is one rename; another
// computer's drive keeps the old file under a third name until the new one is in place.
Status RenameOver(const std::string& from, const std::string& to) {
  const Result<std::string> host_from = os2::HostPathOf(from);
  const Result<std::string> host_to = os2::HostPathOf(to);
  if (host_from.ok() && host_to.ok()) {
    return std::rename(host_from->c_str(), host_to->c_str()) == 0 ? NO_ERROR : ERROR_ACCESS_DENIED;
  }
  if (GetPathKind(to) == PathKind::kMissing) return os2::DosMove(from, to);
  const std::string previous = to + std::string(kOldSuffix);
  DeleteOneFile(previous);
  if (Status status = os2::DosMove(to, previous)) return status;
  if (Status status = os2::DosMove(from, to)) {
    (void)os2::DosMove(previous, to);
    return status;
  }
  DeleteOneFile(previous);
  return NO_ERROR;
}

}  // namespace

bool IsCtrlDirProtected(std::string_view control_dir) {
  return CtrlDirMemberExists(control_dir, kMemberZControlFile);
}

Status SetCtrlDirPassword(std::string_view control_dir, std::string_view password) {
  if (password.empty() || password.size() > kCtrlDirPasswordMax) return ERROR_INVALID_PASSWORD;
  std::optional<EncodedPassword> encoded = Encoded(password);
  if (!encoded) return ERROR_INVALID_DATA;
  const std::string path = BuildControlDirPath(control_dir, kMemberZControlFile);
  const std::string fresh = path + std::string(kNewSuffix);
  // A file left by an earlier failure would make the exclusive create fail.
  DeleteOneFile(fresh);
  Status status = CreatePrivateFile(fresh, BytesOf(encoded->bytes));
  Wipe(MutableBytesOf(encoded->bytes));
  if (status == NO_ERROR) status = SetFileAttributes(fresh, os2::kAttrReadOnly | os2::kAttrHidden);
  if (status == NO_ERROR) status = RenameOver(fresh, path);
  if (status != NO_ERROR) DeleteOneFile(fresh);
  return status;
}

std::optional<EncodedPassword> ReadCtrlDirPassword(std::string_view control_dir) {
  EncodedPassword stored;
  uint32_t count = 0;
  const std::string path = BuildControlDirPath(control_dir, kMemberZControlFile);
  if (ReadFileRecord(path, MutableBytesOf(stored.bytes), 0, &count) != NO_ERROR ||
      count != stored.bytes.size()) {
    return std::nullopt;
  }
  return stored;
}

bool CheckCtrlDirPassword(std::string_view control_dir, std::string_view typed) {
  std::optional<EncodedPassword> stored = ReadCtrlDirPassword(control_dir);
  if (!stored) return false;
  std::optional<EncodedPassword> given = Encoded(typed.substr(0, kCtrlDirPasswordMax));
  const bool same = given && *given == *stored;
  Wipe(MutableBytesOf(stored->bytes));
  if (given) Wipe(MutableBytesOf(given->bytes));
  return same;
}

bool RemoveCtrlDirPassword(std::string_view control_dir) {
  return DeleteCtrlDirMember(control_dir, kMemberZControlFile);
}

}  // namespace qm::netadmin
