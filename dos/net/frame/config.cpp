#include "dos/net/frame/config.h"

#include <algorithm>

#include "dos/net/frame/file_text.h"
#include "platform/dos/session.h"

namespace qm::net {
namespace {

constexpr std::string_view kFileName = "QUILLMES.CFG";
// A settings file is a few lines; anything beyond this is not one.
constexpr size_t kLargestFile = 1 << 20;

constexpr uint8_t kReadOnlyDenyNone = 0x40;
constexpr uint16_t kReadOnlyAttribute = 0x01;
constexpr uint16_t kArchiveAttribute = 0x20;
constexpr uint16_t kKeptAttributes = 0x06;  // hidden and system stay as the user set them
constexpr DosError kFileNotFound = dos::kDosFileNotFound;
constexpr DosError kAccessDenied = dos::kDosAccessDenied;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Upper(x) == Upper(y); });
}

// One line of the file: its text, and where the next line starts (behind CR LF, CR or LF).
struct Line {
  size_t begin = 0, end = 0, next = 0;
};

Line LineAt(std::string_view text, size_t begin) {
  Line line{begin, begin, begin};
  while (line.end < text.size() && !IsLineEnd(text[line.end])) ++line.end;
  line.next = line.end;
  if (line.next < text.size() && text[line.next] == '\r') ++line.next;
  if (line.next < text.size() && text[line.next] == '\n') ++line.next;
  return line;
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

// The name of a section line ("[NAME]", blanks allowed before the "]"), or nothing.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = SkipBlanks(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view name = line.substr(1, close - 1);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  return name;
}

// Where a key stands in the file's text.
struct Place {
  bool section = false;
  size_t section_end = 0;      // behind the section line and its line end
  bool section_ended = false;  // the section line has a line end
  bool key = false;
  size_t value_begin = 0, value_end = 0;
};

Place Find(std::string_view text, std::string_view section, std::string_view key) {
  Place place;
  size_t at = 0;
  while (at < text.size()) {
    const Line line = LineAt(text, at);
    at = line.next;
    const std::string_view content = text.substr(line.begin, line.end - line.begin);
    const std::optional<std::string_view> name = SectionName(content);
    if (!place.section) {
      if (name && SameName(*name, section)) {
        place.section = true;
        place.section_end = line.next;
        place.section_ended = line.next > line.end;
      }
      continue;
    }
    if (name) break;  // a key of the same name in a later section does not count
    std::string_view rest = SkipBlanks(content);
    if (rest.size() <= key.size() || !SameName(rest.substr(0, key.size()), key)) continue;
    rest = SkipBlanks(rest.substr(key.size()));
    if (rest.empty() || rest.front() != '=') continue;
    const std::string_view value = SkipBlanks(rest.substr(1));
    place.key = true;
    place.value_begin = static_cast<size_t>(value.data() - text.data());
    place.value_end = line.end;
    return place;
  }
  return place;
}

DosResult<std::string> ReadWhole(Dos& dos, std::string_view path) {
  const DosResult<uint16_t> opened = dos.Open(path, kReadOnlyDenyNone);
  if (!opened.ok()) return {.error = opened.error};
  OpenFile file(dos, opened.value);
  return ReadText(dos, file.handle(), kLargestFile, true);
}

std::string Directory(std::string_view path) {
  const size_t slash = path.find_last_of("\\:");
  return std::string(slash == std::string_view::npos ? std::string_view{}
                                                     : path.substr(0, slash + 1));
}

}  // namespace

Config::Config(Dos& dos) : dos_(dos) {
  if (std::optional<std::string> directory = dos_.Environment("LAN_CFG")) {
    path_ = *directory;
    if (!path_.empty() && path_.back() != '\\') path_ += '\\';
  } else {
    const std::string program = dos_.ProgramPath();
    const DosResult<std::string> full = dos_.TrueName(program);
    path_ = Directory(full.ok() ? full.value : program);
  }
  path_ += kFileName;
}

const std::string& Config::path() const { return path_; }

std::optional<std::string> Config::Read(std::string_view section, std::string_view key,
                                        size_t maximum) {
  const DosResult<std::string> text = ReadWhole(dos_, path_);
  if (!text.ok()) return std::nullopt;
  const Place place = Find(text.value, section, key);
  if (!place.key) return std::nullopt;
  const size_t length = std::min(place.value_end - place.value_begin, maximum);
  return text.value.substr(place.value_begin, length);
}

YesNo Config::ReadYesNo(std::string_view section, std::string_view key) {
  const std::optional<std::string> value = Read(section, key, 6);
  if (!value) return YesNo::kInvalid;
  if (SameName(*value, "YES")) return YesNo::kYes;
  if (SameName(*value, "NO")) return YesNo::kNo;
  return YesNo::kInvalid;
}

DosError Config::Write(std::string_view section, std::string_view key, std::string_view value) {
  uint16_t attributes = 0;
  std::string text;
  const DosResult<uint16_t> found = dos_.GetAttributes(path_);
  if (found.ok()) {
    // A file that the user made read-only is kept as it is.
    if ((found.value & kReadOnlyAttribute) != 0) return kAccessDenied;
    attributes = found.value & kKeptAttributes;
    DosResult<std::string> old = ReadWhole(dos_, path_);
    if (!old.ok()) return old.error;
    text = std::move(old.value);
  } else if (found.error != kFileNotFound) {
    return found.error;
  }

  const std::string key_line = std::string(key) + "=" + std::string(value) + "\r\n";
  const Place place = Find(text, section, key);
  if (place.key) {
    text.replace(place.value_begin, place.value_end - place.value_begin, value);
  } else if (place.section) {
    text.insert(place.section_end, (place.section_ended ? "" : "\r\n") + key_line);
  } else {
    if (!text.empty() && !IsLineEnd(text.back())) text += "\r\n";
    text += "[" + std::string(section) + "]\r\n" + key_line;
  }

  // The new text goes into a file of its own beside the old one, which keeps its name until
  // the new file is complete. DOS's rename does not replace a file, so the old one steps aside
  // under a name of its own first and comes back if the new one cannot take its place.
  const std::string directory = Directory(path_);
  std::string fresh;
  const DosResult<uint16_t> created = dos_.CreateUnique(directory, &fresh);
  if (!created.ok()) return created.error;
  {
    OpenFile file(dos_, created.value);
    DosError error = WriteText(dos_, file.handle(), text);
    const DosError closed = file.Close();
    if (error == kNoDosError) error = closed;
    if (error != kNoDosError) {
      (void)dos_.Delete(fresh);
      return error;
    }
  }
  std::string aside;
  if (found.ok()) {
    const DosResult<uint16_t> reserved = dos_.CreateUnique(directory, &aside);
    DosError error = reserved.error;
    if (reserved.ok()) {
      (void)dos_.Close(reserved.value);
      error = dos_.Delete(aside);
    }
    if (error == kNoDosError) error = dos_.Rename(path_, aside);
    if (error != kNoDosError) {
      (void)dos_.Delete(fresh);
      return error;
    }
  }
  if (const DosError error = dos_.Rename(fresh, path_); error != kNoDosError) {
    if (!aside.empty()) (void)dos_.Rename(aside, path_);
    (void)dos_.Delete(fresh);
    return error;
  }
  if (!aside.empty()) (void)dos_.Delete(aside);
  (void)dos_.SetAttributes(path_, attributes | kArchiveAttribute);
  return kNoDosError;
}

}  // namespace qm::net
