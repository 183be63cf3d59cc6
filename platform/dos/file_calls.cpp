// Calls on names and handles beside reading and writing: delete, attributes, rename, a file's
// date and time, the true name and device control.
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/dos/devices.h"
#include "platform/dos/kernel_calls.h"
#include "platform/os2/files.h"
#include "platform/os2/remote.h"

namespace qm::dos {
namespace {

constexpr uint8_t kAttributeMask = 0x27;  // read-only, hidden, system, archive
constexpr uint16_t kLocalDriveWord = 0x0842;
constexpr uint16_t kRemoteDriveWord = 0x1000;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Whether drive `letter` exists, and whether another computer's.
struct DriveKind {
  bool exists = false;
  bool remote = false;
};
DriveKind KindOf(char letter) {
  const uint32_t bit = 1u << (letter - 'A');
  if ((os2::LocalDriveMap() & bit) != 0) return {true, false};
  if (os2::RemoteDriveExists(letter) == NO_ERROR) return {true, true};
  return {};
}

// The drive a DOS drive number names: 0 the current one, 1 A:, ...; 0 for none.
char LetterOf(uint8_t number) {
  if (number == 0) return static_cast<char>('A' + DriveOf(""));
  if (number > 26) return 0;
  return static_cast<char>('A' + number - 1);
}

}  // namespace

void KernelCalls::Delete() {
  const std::optional<std::string> path = PathAt({r_.dx, r_.ds});
  if (!path) return r_.Fail(kDosPathNotFound);
  if (DeviceNameOf(*path)) return r_.Fail(kDosAccessDenied);
  if (Status status = os2::DosDelete(*path)) return FailOnDrive(status, *path, true);
  r_.Succeed();
}

void KernelCalls::Attributes() {
  const std::optional<std::string> path = PathAt({r_.dx, r_.ds});
  if (!path) return r_.Fail(kDosPathNotFound);
  if (r_.al() > 1) return r_.Fail(kDosInvalidFunction);
  if (r_.al() == 0) {
    if (DeviceNameOf(*path)) {
      r_.cx = 0;
      return r_.Succeed();
    }
    Result<os2::FileStatus3> status = os2::QueryPathStatus(*path);
    if (!status.ok()) return FailOnDrive(status.status(), *path, false);
    r_.cx = static_cast<uint16_t>(status->attributes & 0x3F);
    r_.ax = r_.cx;
    return r_.Succeed();
  }
  // A directory or a volume label is not made with a change of attributes.
  if ((r_.cx & ~uint16_t{kAttributeMask}) != 0) return r_.Fail(kDosAccessDenied);
  if (Status status = os2::SetPathAttributes(*path, r_.cx)) {
    return FailOnDrive(status, *path, true);
  }
  r_.Succeed();
}

void KernelCalls::Rename() {
  const std::optional<std::string> from = PathAt({r_.dx, r_.ds});
  const std::optional<std::string> to = PathAt({r_.di, r_.es});
  if (!from || !to) return r_.Fail(kDosPathNotFound);
  if (from->find_first_of("*?") != std::string::npos ||
      to->find_first_of("*?") != std::string::npos) {
    return r_.Fail(kDosPathNotFound);
  }
  // DOS never renames over a file.
  if (os2::QueryPathStatus(*to).ok()) return r_.Fail(kDosAccessDenied);
  if (Status status = os2::DosMove(*from, *to)) return FailOnDrive(status, *from, true);
  r_.Succeed();
}

void KernelCalls::FileDateTime() {
  Result<os2::HFILE> file = s_.FileOf(r_.bx);
  if (!file.ok()) return r_.Fail(kDosInvalidHandle);
  if (r_.al() > 1) return r_.Fail(kDosInvalidFunction);
  if ((s_.device_words_[r_.bx] & kDeviceIsCharacter) != 0) return r_.Fail(kDosInvalidFunction);
  if (r_.al() == 0) {
    Result<os2::FileStatus3> status = os2::QueryFileStatus(*file);
    if (!status.ok()) return FailOnHandle(status.status(), r_.bx, false);
    r_.cx = status->times.write_time.bits;
    r_.dx = status->times.write_date.bits;
    return r_.Succeed();
  }
  Result<os2::FileStatus3> status = os2::QueryFileStatus(*file);
  if (!status.ok()) return FailOnHandle(status.status(), r_.bx, false);
  os2::FileStatus3 changed{};
  changed.times.write_time = os2::PackedTime{r_.cx};
  changed.times.write_date = os2::PackedDate{r_.dx};
  changed.attributes = status->attributes;
  if (Status set = os2::DosSetFileInfo(*file, os2::kLevelStandard, BytesOf(changed))) {
    return FailOnHandle(set, r_.bx, true);
  }
  r_.Succeed();
}

void KernelCalls::TrueName() {
  // A redirected drive keeps its letter: every call of the session reaches the same file by
  // it, and it names the file as the user connected it.
  const std::optional<std::string> path = PathAt({r_.si, r_.ds});
  if (!path) return r_.Fail(kDosPathNotFound);
  std::string name;
  std::string_view rest = *path;
  std::vector<std::string> parts;
  size_t fixed = 0;  // the parts that ".." cannot take: a UNC path's server and resource
  if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
    name = "\\\\";
    rest.remove_prefix(2);
    fixed = 2;
  } else {
    char letter = 0;
    if (rest.size() >= 2 && rest[1] == ':') {
      letter = static_cast<char>(UpperCase437(static_cast<uint8_t>(rest[0])));
      rest.remove_prefix(2);
    } else {
      letter = static_cast<char>('A' + DriveOf(""));
    }
    if (letter < 'A' || letter > 'Z' || !KindOf(letter).exists) return r_.Fail(kDosInvalidDrive);
    name = std::string{letter, ':', '\\'};
    if (const std::optional<std::string> device = DeviceNameOf(*path)) {
      // DOS names a device in the form that no file can have.
      const std::string whole = std::string{letter, ':', '/'} + *device;
      if (!s_.memory().Put({r_.di, r_.es}, AsBytes(whole + '\0'))) {
        return r_.Fail(kDosInvalidBlock);
      }
      return r_.Succeed();
    }
    if (rest.empty() || !IsSeparator(rest[0])) {
      Result<std::string> current =
          os2::DosQueryCurrentDir(static_cast<uint32_t>(letter - 'A' + 1));
      if (!current.ok()) return r_.Fail(DosErrorOf(current.status()));
      for (const std::string_view part : Split(*current, '\\')) {
        if (!part.empty()) parts.emplace_back(part);
      }
    }
  }
  std::string part;
  const auto take = [&]() -> bool {
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (parts.size() <= fixed) return false;
      parts.pop_back();
    } else {
      std::string upper;
      for (const char c : part) upper += static_cast<char>(UpperCase437(static_cast<uint8_t>(c)));
      parts.push_back(std::move(upper));
    }
    part.clear();
    return true;
  };
  for (const char c : rest) {
    if (IsSeparator(c)) {
      if (!take()) return r_.Fail(kDosPathNotFound);
    } else {
      part += c;
    }
  }
  if (!take()) return r_.Fail(kDosPathNotFound);
  if (parts.size() < fixed) return r_.Fail(kDosPathNotFound);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) name += '\\';
    name += parts[i];
  }
  if (name.size() >= kPathLimit) return r_.Fail(kDosPathNotFound);
  if (!s_.memory().Put({r_.di, r_.es}, AsBytes(name + '\0'))) return r_.Fail(kDosInvalidBlock);
  r_.Succeed();
}

void KernelCalls::DeviceControl() {
  switch (r_.al()) {
    case 0x00: {  // device information of a handle
      if (!s_.FileOf(r_.bx).ok()) return r_.Fail(kDosInvalidHandle);
      r_.dx = s_.device_words_[r_.bx];
      r_.ax = r_.dx;
      return r_.Succeed();
    }
    case 0x01: {  // set it: a character device's low byte (raw mode)
      if (!s_.FileOf(r_.bx).ok()) return r_.Fail(kDosInvalidHandle);
      uint16_t& word = s_.device_words_[r_.bx];
      if ((word & kDeviceIsCharacter) == 0 || r_.dh() != 0) return r_.Fail(kDosInvalidFunction);
      // The program chooses raw or cooked mode; what kind of device it is stays.
      word = static_cast<uint16_t>((word & ~uint16_t{kDeviceRaw}) | (r_.dl() & kDeviceRaw));
      return r_.Succeed();
    }
    case 0x06:    // input status
    case 0x07: {  // output status
      if (!s_.FileOf(r_.bx).ok()) return r_.Fail(kDosInvalidHandle);
      r_.set_al(0xFF);
      return r_.Succeed();
    }
    case 0x08: {  // whether a drive's media can be changed: none can
      const char letter = LetterOf(r_.bl());
      if (letter == 0 || !KindOf(letter).exists) return r_.Fail(kDosInvalidDrive);
      if (KindOf(letter).remote) return r_.Fail(kDosInvalidFunction);
      r_.ax = 1;
      return r_.Succeed();
    }
    case 0x09: {  // whether a drive is another computer's (bit 12); none is a SUBST here
      const char letter = LetterOf(r_.bl());
      if (letter == 0) return r_.Fail(kDosInvalidDrive);
      const DriveKind kind = KindOf(letter);
      if (!kind.exists) return r_.Fail(kDosInvalidDrive);
      r_.dx = kind.remote ? kRemoteDriveWord : kLocalDriveWord;
      return r_.Succeed();
    }
    case 0x0A: {  // whether a handle is another computer's (bit 15)
      if (!s_.FileOf(r_.bx).ok()) return r_.Fail(kDosInvalidHandle);
      const uint16_t word = s_.device_words_[r_.bx];
      const bool remote =
          (word & kDeviceIsCharacter) != 0 ? (word & 0x1000) != 0 : (word & kDeviceIsRemote) != 0;
      r_.dx = remote ? kDeviceIsRemote : 0;
      return r_.Succeed();
    }
    case 0x0E:    // the logical drive of a physical one: each letter is one drive of its own
    case 0x0F: {  // and setting it changes nothing
      const char letter = LetterOf(r_.bl());
      if (letter == 0 || !KindOf(letter).exists) return r_.Fail(kDosInvalidDrive);
      r_.set_al(0);
      return r_.Succeed();
    }
    default:
      r_.Fail(kDosInvalidFunction);
  }
}

}  // namespace qm::dos
