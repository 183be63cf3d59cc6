/*
 * Expands a pattern into its full list of matches first and then deletes or moves them one at a
 * time, so the changes do not disturb a running search. Each match is rebuilt as a path under the
 * pattern's directory and root, and the optional check may refuse it. One success makes the whole
 * call succeed; otherwise the last failure is returned. The creating calls settle sharing and
 * attributes, open the file, and report a name already in use as ERROR_FILE_EXISTS.
 */
#include <string>

#include "server/core/files/files.h"

// Deleting and moving the files that a pattern matches, and files of unique names.
namespace qm::core {
namespace {

// The pattern's directory part, up to and including its last backslash or colon.
std::string_view DirectoryOf(std::string_view pattern) {
  const size_t cut = pattern.find_last_of("\\:");
  return cut == std::string_view::npos ? std::string_view{} : pattern.substr(0, cut + 1);
}

// Keeps the root of `like`, so the result stays under the same root as the pattern. It is a view
// of `path`, so callers hold the string in a named variable while they use it.
os2::PathIn Below(const os2::PathIn& like, const std::string& path) {
  return like.root.empty() ? os2::PathIn(path) : os2::PathIn(like.root, path);
}

bool IsDots(std::string_view name) { return name == "." || name == ".."; }

}  // namespace

// No match at all gives ERROR_FILE_NOT_FOUND, but matches that are all passed over give
// ERROR_NO_MORE_FILES, the first value of `last`. With mask 0 and only a hidden match, the search
// finds the file, the guard skips it, and the second code results.
Status GenDeleteFile(os2::PathIn pattern, uint32_t longest_name, uint32_t attribute_mask,
                     const MatchCheck& check) {
  constexpr uint32_t kGuarded = os2::kAttrHidden | os2::kAttrSystem | os2::kAttrDirectory;
  // Hidden and system files are found too, so that a pattern that only they match is told from
  // one that matches nothing.
  const uint32_t searched =
      (attribute_mask | os2::kAttrHidden | os2::kAttrSystem) & ~os2::kAttrDirectory & 0x37;
  Result<std::vector<os2::FoundEntry>> found = os2::FindAll(pattern, searched);
  if (!found.ok()) {
    return found.status() == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : found.status();
  }
  if (found->empty()) return ERROR_FILE_NOT_FOUND;
  const std::string directory(DirectoryOf(pattern.path));
  bool deleted = false;
  Status last = ERROR_NO_MORE_FILES;
  for (const os2::FoundEntry& entry : *found) {
    if (entry.name.size() > longest_name) continue;
    // Passes over an entry that has a guarded attribute which the mask does not grant.
    if (entry.status.attributes & kGuarded & ~attribute_mask) continue;
    const std::string path = directory + entry.name;
    const os2::PathIn match = Below(pattern, path);
    Status status = check ? check(match) : NO_ERROR;
    if (status == NO_ERROR) status = os2::DosDelete(match);
    if (status == NO_ERROR) {
      deleted = true;
    } else {
      last = status;
    }
  }
  return deleted ? NO_ERROR : last;
}

Status MoveFiles(os2::PathIn source, os2::PathIn target, uint32_t attributes, uint32_t longest_name,
                 const MatchCheck& check) {
  Result<std::vector<os2::FoundEntry>> found =
      os2::FindAll(source, attributes & ~os2::kAttrVolume & 0x37);
  if (!found.ok()) {
    return found.status() == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : found.status();
  }
  if (found->empty()) return ERROR_FILE_NOT_FOUND;
  const std::string directory(DirectoryOf(source.path));
  bool moved = false;
  Status last = ERROR_FILE_NOT_FOUND;
  for (const os2::FoundEntry& entry : *found) {
    // A search that admits directories also finds "." and "..", which must not be moved.
    if (entry.name.size() > longest_name || IsDots(entry.name)) continue;
    if (entry.status.attributes & (os2::kAttrHidden | os2::kAttrSystem)) continue;
    // The target acts as an editing pattern for each name: A.TXT with *.BAK becomes A.BAK. A name
    // that cannot be edited ends the loop at once, whereas a refused or failed move only sets
    // `last`.
    Result<std::string> name = os2::DosEditName(entry.name, target.path);
    if (!name.ok()) return name.status();
    const std::string from_path = directory + entry.name;
    const os2::PathIn from = Below(source, from_path);
    const os2::PathIn to = Below(target, *name);
    Status status = check ? check(from) : NO_ERROR;
    // Both ends need the check's consent; the target is not asked about once the source is
    // refused.
    if (status == NO_ERROR && check) status = check(to);
    if (status == NO_ERROR) status = os2::DosMove(from, to);
    if (status == NO_ERROR) {
      moved = true;
    } else {
      last = status;
    }
  }
  return moved ? NO_ERROR : last;
}

// Eight letters from the clock, with hundredths between the other parts. Values above 25 drop by
// 25 until they fit: 10:30:45.07 on day 12 gives 10, 7, 5, 8, 20, 9, 12, 10, thus KHFIUJMK. Since
// 1 and 26 both give B, names can repeat.
std::string UniqueName(const os2::DateTime& now) {
  const uint32_t h = now.hundredths;
  const uint32_t values[] = {now.hours, h, now.minutes, h + 1, now.seconds, h + 2, now.day, h + 3};
  std::string name;
  for (uint32_t value : values) {
    while (value > 25) value -= 25;
    name += static_cast<char>('A' + value);
  }
  return name;
}

Status CreateUniqueFile(os2::PathIn directory, uint32_t attributes, os2::HFILE* handle,
                        std::string* name) {
  *handle = os2::kNoHandle;
  std::string path(directory.path);
  // The name goes into the directory, whether or not the client ended it with a backslash.
  if (!path.empty() && path.back() != '\\' && path.back() != ':') path += '\\';
  path += UniqueName(os2::DosGetDateTime());
  // kFailIfExists guards against a repeated name: an existing file is not opened or replaced, and
  // the caller gets an error, as no second name is tried.
  Result<os2::Opened> opened = os2::DosOpen(
      Below(directory, path), os2::kCreateIfNew | os2::kFailIfExists,
      os2::kAccessReadWrite | os2::kShareDenyReadWrite | os2::kFailOnError, attributes & 0x37);
  if (!opened.ok()) {
    return opened.status() == ERROR_OPEN_FAILED ? ERROR_FILE_EXISTS : opened.status();
  }
  *handle = opened->handle;
  *name = std::move(path);
  return NO_ERROR;
}

Status CreateFile(os2::PathIn path, uint32_t open_mode, uint32_t sharing, uint32_t attributes,
                  bool create_only, os2::HFILE* handle) {
  *handle = os2::kNoHandle;
  sharing &= os2::kShareMask;
  if (sharing == 0) sharing = os2::kShareDenyReadWrite;
  uint32_t mode =
      (open_mode & ~os2::kShareMask) | sharing | os2::kFailOnError | os2::kRandomSequential;
  // A file created for reading only could not be filled through its handle, so read access is
  // widened to read and write; other access modes stay.
  if ((mode & os2::kAccessMask) == os2::kAccessRead) mode |= os2::kAccessReadWrite;
  const uint32_t flags =
      os2::kCreateIfNew | (create_only ? os2::kFailIfExists : os2::kReplaceIfExists);
  Result<os2::Opened> opened = os2::DosOpen(path, flags, mode, attributes & 0x37);
  if (!opened.ok()) {
    // Only with `create_only` does a refused open stand for an existing file; otherwise the
    // system's code passes through.
    if (create_only && opened.status() == ERROR_OPEN_FAILED) return ERROR_FILE_EXISTS;
    return opened.status();
  }
  *handle = opened->handle;
  return NO_ERROR;
}

}  // namespace qm::core
