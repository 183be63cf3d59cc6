/*
 * Answers directory searches on the machine's drives and supplies the wildcard matching and name
 * editing that go with them. A search starts in StartSearch or, for a remote path, in
 * StartRemoteSearch; both yield a Listing, which Fill turns into packed entries and All into
 * values by pulling matches through Next. DosFindFirst fills the caller's buffer and only then
 * enters the listing in the handle table, where DosFindNext and DosFindClose look it up.
 * search_mutex guards that table alone, while a listing's own mutex guards its position, so a slow
 * directory does not hold up other searches.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "base/text.h"
#include "platform/os2/file_system.h"
#include "platform/os2/listing.h"
#include "platform/os2/remote.h"

// Directory searches, wildcard matching and the edit-name rule.
namespace qm::os2 {
namespace {

// DosFindFirst accepts this handle even if no earlier call gave it out; handles made for kNoSearch
// start at 2.
constexpr HDIR kSystemSearch = 1;
constexpr size_t kMaxSearches = 4096;
// Attributes that keep an entry out of the results unless the caller asks for them. Read-only and
// archived are not among them, so such files are found by default.
constexpr uint32_t kChoosable = kAttrHidden | kAttrSystem | kAttrDirectory;

bool HasWildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

// Works in two stages: Begin, called once before any Next, takes a snapshot of the names, and Find
// looks up a name's status when its turn comes. A file made after Begin is therefore not seen, and
// one deleted before its turn is passed over.
class Search final : public Listing {
 public:
  Search(Located directory, std::string pattern, uint32_t attributes, uint32_t level,
         std::vector<std::string> ea_names)
      : Listing(attributes, level),
        directory_(std::move(directory)),
        pattern_(std::move(pattern)),
        ea_names_(std::move(ea_names)) {}

  // Reads the directory's names, in the host's order. A subdirectory also has "." and "..".
  Status Begin() {
    if (!HasWildcards(pattern_)) {
      // One name: the lookup finds it without reading the whole directory.
      PathIn path(directory_.machine_path, pattern_);
      Result<Located> found = Locate(path);
      // A missing file is no error at this point: names_ stays empty and the first Fill gives
      // ERROR_NO_MORE_FILES.
      if (!found.ok()) return found.status() == ERROR_FILE_NOT_FOUND ? NO_ERROR : found.status();
      if (found->exists) names_.push_back(found->leaf);
      return NO_ERROR;
    }
    if (!directory_.IsRoot()) {
      // These two go in untested. Find holds them against the pattern later, so "*.TXT" drops both
      // and "*" keeps them.
      names_.emplace_back(".");
      names_.emplace_back("..");
    }
    Result<host::Fd> fd =
        OpenBeneath(directory_.root, directory_.Relative(), O_RDONLY | O_DIRECTORY);
    // What is missing here is the directory itself, hence the change from the file error to the
    // path error.
    if (!fd.ok()) return fd.status() == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : fd.status();
    DIR* listing = ::fdopendir(fd->release());
    if (!listing) return host::StatusFromErrno();
    while (const dirent* entry = ::readdir(listing)) {
      // The view points into readdir's entry, which the next readdir may overwrite, so a name that
      // is kept must be copied.
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // A host name that no machine path can spell ("a\\b", "x:y") is not shown.
      if (CheckName(name, false)) continue;
      if (MatchesPattern(pattern_, name)) names_.emplace_back(name);
    }
    ::closedir(listing);
    return NO_ERROR;
  }

  // The next match, or nullopt at the end; `peek` leaves it for the next call.
  Status Next(bool peek, std::optional<Match>* match) override {
    *match = Find(peek);
    // No failure is reported from here: a name that cannot be opened or queried counts as no match
    // in Find.
    return NO_ERROR;
  }
  // Valid only after a peek that found a match, because Find then leaves next_ on that very name.
  // At any other time this would drop a name that was not yet tested.
  void Skip() override { ++next_; }

 private:
  std::optional<Match> Find(bool peek) {
    while (next_ < names_.size()) {
      const std::string& name = names_[next_];
      if (!MatchesPattern(pattern_, name)) {
        ++next_;
        continue;
      }
      std::string relative;
      if (name == ".") {
        relative = directory_.Relative();
      } else if (name == "..") {
        const std::string& parent = directory_.parent;
        // An empty parent means that the directory lies directly below the root, whose relative
        // path is ".".
        relative = parent.empty() ? "." : parent;
      } else {
        relative = directory_.Relative() == "." ? name : Concat(directory_.Relative(), "/", name);
      }
      // O_PATH needs no read permission on the object and does not wait for a FIFO's writer.
      Result<host::Fd> fd = OpenBeneath(directory_.root, relative, O_PATH);
      std::optional<Match> found;
      if (fd.ok()) {
        Result<HostStatus> status = StatusOf(fd->get());
        if (status.ok() && (status->is_directory || IsRegular(fd->get())) &&
            Wanted(status->status.attributes)) {
          found = Match{FoundEntry{name, status->status}, 0, {}};
          if (level() == kLevelEaSize) found->ea_size = EaListSizeOf(fd->get());
          if (level() == kLevelEasFromList) {
            // EAs that cannot be read count as none; the entry itself is still listed.
            Result<std::vector<ExtendedAttribute>> eas = EasOf(fd->get());
            found->eas = EncodeEaList(
                ChooseEas(eas.ok() ? *eas : std::vector<ExtendedAttribute>{}, ea_names_));
          }
        }
      }
      // With peek, next_ moves past names that fail but stays on the match, so a caller that has
      // no room for it gets it again.
      if (!found || !peek) ++next_;
      if (found) return found;
    }
    return std::nullopt;
  }
  static bool IsRegular(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  }

  const Located directory_;
  const std::string pattern_;
  const std::vector<std::string> ea_names_;  // level 3: the EAs that each entry carries
  std::vector<std::string> names_;           // with next_, guarded by the listing's mutex
  size_t next_ = 0;
};

Result<std::shared_ptr<Listing>> StartSearch(PathIn pattern, uint32_t attributes, uint32_t level,
                                             Bytes names) {
  std::vector<std::string> ea_names;
  if (level == kLevelEasFromList) {
    Result<std::vector<std::string>> parsed = ParseNameList(names);
    if (!parsed.ok()) return parsed.status();
    ea_names = std::move(*parsed);
  }
  Result<Located> located = Locate(pattern, LeafIs::kPattern);
  if (!located.ok()) return located.status();
  std::string name = located->leaf;
  if (name.empty()) return ERROR_PATH_NOT_FOUND;
  // Locate took the pattern for a leaf, so the description is moved up one level to name the
  // directory: a parent "dir/sub" becomes leaf "sub" with parent "dir", and a parent "dir" becomes
  // leaf "dir" with an empty parent.
  Located directory = *located;
  const size_t slash = directory.parent.rfind('/');
  directory.leaf =
      slash == std::string::npos ? directory.parent : directory.parent.substr(slash + 1);
  directory.parent = slash == std::string::npos ? "" : directory.parent.substr(0, slash);
  directory.is_directory = true;
  directory.exists = true;
  const size_t backslash = directory.machine_path.rfind('\\');
  directory.machine_path = directory.machine_path.substr(0, backslash);
  // "C:\*.*" has been cut to "C:", which would mean the drive's current directory; the backslash
  // makes it the root again.
  if (directory.machine_path.size() == 2) directory.machine_path += '\\';
  auto search = std::make_shared<Search>(std::move(directory), std::move(name), attributes, level,
                                         std::move(ea_names));
  if (Status status = search->Begin()) return status;
  return std::shared_ptr<Listing>(std::move(search));
}

// Lock order: search_mutex, then a search's own.
std::mutex search_mutex;
// Null until a DosFindFirst first needs the table, so readers check it. Guarded by search_mutex.
// As a plain pointer it has no destructor that would end open searches at exit.
std::map<HDIR, std::shared_ptr<Listing>>* searches = nullptr;

// The returned reference keeps the listing alive after the mutex is released, even if another
// thread closes the handle meanwhile.
std::shared_ptr<Listing> FindSearch(HDIR handle) {
  const std::lock_guard lock(search_mutex);
  if (!searches) return nullptr;
  auto found = searches->find(handle);
  return found == searches->end() ? nullptr : found->second;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // matched[i][j]: pattern from i matches name from j. Filled from the ends, so that a long
  // run of stars costs no more than the table.
  const size_t p = pattern.size();
  const size_t n = name.size();
  // Without this test the pattern "A.B." would match "A.B", since its last dot would be taken for
  // the end of the name.
  const bool name_has_dot = name.find('.') != std::string_view::npos;
  std::vector<uint8_t> matched((p + 1) * (n + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint8_t& { return matched[i * (n + 1) + j]; };
  // A used-up pattern matches only a used-up name; the other cells of this last row stay 0.
  at(p, n) = 1;
  // A cell reads the row below it and, for a star, the cell to its right, so both indexes must run
  // downwards. The column j == n stands for the end of the name.
  for (size_t i = p; i-- > 0;) {
    for (size_t j = n + 1; j-- > 0;) {
      const char c = pattern[i];
      bool result = false;
      if (c == '*') {
        // The star either ends here or takes one more character and stays in force.
        result = at(i + 1, j) || (j < n && at(i, j + 1));
      } else if (c == '?') {
        // One character, or none where the name's part ends.
        result = (j < n && at(i + 1, j + 1)) || ((j == n || name[j] == '.') && at(i + 1, j));
      } else if (c == '.') {
        // A dot also matches the end of a name that has none: "*.*" finds "README".
        result = (j < n && name[j] == '.' && at(i + 1, j + 1)) ||
                 (j == n && !name_has_dot && at(i + 1, j));
      } else {
        result = j < n && ToUpper(name[j]) == ToUpper(c) && at(i + 1, j + 1);
      }
      at(i, j) = result ? 1 : 0;
    }
  }
  return at(0, 0) != 0;
}

Result<std::string> DosEditName(std::string_view source, std::string_view pattern) {
  // The rule works on the last components; a path in front of the pattern is kept.
  const size_t source_cut = source.find_last_of("\\:");
  if (source_cut != std::string_view::npos) source.remove_prefix(source_cut + 1);
  const size_t pattern_cut = pattern.find_last_of("\\:");
  std::string result;
  if (pattern_cut != std::string_view::npos) {
    result = std::string(pattern.substr(0, pattern_cut + 1));
    pattern.remove_prefix(pattern_cut + 1);
  }
  if (CheckName(source, true) || CheckName(pattern, true)) return ERROR_INVALID_NAME;

  std::string name;
  // s is the place in the source that the pattern has reached; it moves on with the characters of
  // the pattern, not only when something is copied.
  size_t s = 0;
  for (size_t e = 0; e < pattern.size(); ++e) {
    const char c = pattern[e];
    if (c == '?') {
      if (s < source.size() && source[s] != '.') name += source[s++];
    } else if (c == '*') {
      // A star takes the source up to what follows it: before a dot, up to the source's last
      // dot, so that "*.BAK" of "A.B.TXT" is "A.B.BAK".
      const char next = e + 1 < pattern.size() ? pattern[e + 1] : '\0';
      size_t stop = source.size();
      if (next == '.') {
        const size_t dot = source.rfind('.');
        if (dot != std::string_view::npos && dot >= s) stop = dot;
      } else if (next != '\0' && next != '*' && next != '?') {
        // A star before a literal stops at the first such character, or takes the whole rest if
        // there is none: "*C" of "ABCD" copies "AB", then the literal adds "C", giving "ABC".
        for (size_t k = s; k < source.size(); ++k) {
          if (ToUpper(source[k]) == ToUpper(next)) {
            stop = k;
            break;
          }
        }
      }
      name.append(source.substr(s, stop - s));
      s = stop;
    } else if (c == '.') {
      // The source jumps behind its next dot so that both go on with the same part. For "*.BAK" of
      // "A.TXT", s is 1 after the star and 2 after the dot.
      name += '.';
      while (s < source.size() && source[s] != '.') ++s;
      if (s < source.size()) ++s;
    } else {
      // A literal takes the place of one source character but does not consume a dot: "X*.*" of
      // "ABC.TXT" gives "X", then "BC", then ".TXT", in all "XBC.TXT".
      name += c;
      if (s < source.size() && source[s] != '.') ++s;
    }
  }
  while (!name.empty() && name.back() == '.') name.pop_back();
  // Trailing dots are gone by now: "*.*" of "README" built "README." and is back to "README". A
  // pattern that leaves nothing is an error.
  if (name.empty() || CheckName(name, false)) return ERROR_INVALID_NAME;
  return result + name;
}

// The high byte's bits count as allowed too, or Wanted would refuse the very entries that are
// required. With kAttrDirectory << 8, directories are both allowed and required, so only they
// match.
Listing::Listing(uint32_t attributes, uint32_t level)
    : may_have_((attributes | (attributes >> 8)) & kChoosable),
      must_have_((attributes >> 8) & (kChoosable | kAttrReadOnly | kAttrArchived)),
      level_(level) {}

bool Listing::Wanted(uint32_t attributes) const {
  return (attributes & kChoosable & ~may_have_) == 0 && (attributes & must_have_) == must_have_;
}

// Peeks at a match, measures it, and takes it with Skip only once it fits; an entry that does not
// fit is therefore the first one of the next call.
Status Listing::Fill(MutableBytes buffer, uint32_t* count) {
  const std::lock_guard lock(mutex_);
  const uint32_t wanted = *count;
  *count = 0;
  size_t offset = 0;
  size_t previous = SIZE_MAX;
  while (*count < wanted) {
    std::optional<Match> match;
    if (Status status = Next(true, &match)) {
      // What was found stands; the failure shows on the next call.
      if (*count > 0) break;
      return status;
    }
    if (!match) break;
    const FoundEntry& entry = match->entry;
    const size_t fixed = level_ == kLevelEaSize ? sizeof(FindEntry4) : sizeof(FindEntry3);
    // The two single bytes are the name's length and its NUL. Adding 3 and masking rounds up to a
    // multiple of 4, so a sum of 31 takes 32 bytes and the next entry starts aligned to the
    // buffer's start.
    const size_t size = (fixed + match->eas.size() + 1 + entry.name.size() + 1 + 3) & ~size_t{3};
    if (offset + size > buffer.size()) {
      if (*count > 0) break;
      return level_ == kLevelEasFromList ? ERROR_EAS_DIDNT_FIT : ERROR_BUFFER_OVERFLOW;
    }
    Skip();
    ByteWriter writer(buffer.subspan(offset, size));
    writer.U32(0);
    writer.Write(entry.status.times);
    writer.U32(entry.status.size);
    writer.U32(entry.status.allocated);
    writer.U32(entry.status.attributes);
    if (level_ == kLevelEaSize) writer.U32(match->ea_size);
    writer.Put(match->eas);
    writer.U8(static_cast<uint8_t>(entry.name.size()));
    writer.CString(entry.name);
    writer.Zeros(writer.remaining());
    // An entry's first field is the distance to the next one, known only when that one has been
    // written. The last entry keeps the 0 and so ends the chain.
    if (previous != SIZE_MAX) {
      const Le32 next(static_cast<uint32_t>(offset - previous));
      std::memcpy(buffer.data() + previous, &next, sizeof next);
    }
    previous = offset;
    offset += size;
    ++*count;
  }
  return *count == 0 ? ERROR_NO_MORE_FILES : NO_ERROR;
}

// Takes matches for good, from the listing's current position on. A failure midway drops what was
// gathered, whereas Fill hands it over first.
Result<std::vector<FoundEntry>> Listing::All() {
  const std::lock_guard lock(mutex_);
  std::vector<FoundEntry> entries;
  for (;;) {
    std::optional<Match> match;
    if (Status status = Next(false, &match)) return status;
    if (!match) return entries;
    entries.push_back(std::move(match->entry));
  }
}

Status DosFindFirst(PathIn pattern, HDIR* search, uint32_t attributes, MutableBytes buffer,
                    uint32_t* count, uint32_t level, Bytes names) {
  if (!search || !count) return ERROR_INVALID_PARAMETER;
  if (level < kLevelStandard || level > kLevelEasFromList) return ERROR_INVALID_LEVEL;
  if (*count == 0) return ERROR_INVALID_PARAMETER;
  const HDIR asked = *search;
  if (asked != kNoSearch && asked != kSystemSearch && !FindSearch(asked)) {
    return ERROR_INVALID_HANDLE;
  }
  Result<std::shared_ptr<Listing>> started =
      IsRemotePath(pattern) ? StartRemoteSearch(pattern.path, attributes, level, names)
                            : StartSearch(pattern, attributes, level, names);
  if (!started.ok()) {
    *count = 0;
    return started.status();
  }
  // Runs before the listing is in the table, so no other thread can reach it yet and a first fill
  // that fails uses up no handle.
  Status status = (*started)->Fill(buffer, count);
  // A search that ends here ends outside the lock: a remote one says so to its file system.
  std::shared_ptr<Listing> replaced;
  // Declared after started and replaced, so it is destroyed first and the mutex is free when
  // either listing goes.
  const std::lock_guard lock(search_mutex);
  if (!searches) searches = new std::map<HDIR, std::shared_ptr<Listing>>();
  if (asked != kNoSearch) {
    if (auto found = searches->find(asked); found != searches->end()) {
      replaced = std::move(found->second);
      searches->erase(found);
    }
  }
  // The search that the caller's handle stood for is gone by now even if the new one found
  // nothing; a failure to start, further up, leaves it in place.
  if (status) {
    if (asked == kNoSearch) *search = kNoSearch;
    return status;
  }
  HDIR handle = asked;
  if (handle == kNoSearch) {
    if (searches->size() >= kMaxSearches) return ERROR_NO_MORE_SEARCH_HANDLES;
    // Finds the lowest free number, relying on the map's ascending order: with 1, 2 and 4 in use,
    // 2 raises the candidate to 3 and 4 ends the loop.
    handle = 2;
    for (const auto& [used, unused] : *searches) {
      if (used == handle)
        ++handle;
      else if (used > handle)
        break;
    }
  }
  (*searches)[handle] = std::move(*started);
  *search = handle;
  return NO_ERROR;
}

Status DosFindNext(HDIR search, MutableBytes buffer, uint32_t* count) {
  if (!count) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<Listing> found = FindSearch(search);
  if (!found) return ERROR_INVALID_HANDLE;
  if (*count == 0) return ERROR_INVALID_PARAMETER;
  // search_mutex is not held here. Calls on the same handle wait for each other in Fill and share
  // one position.
  return found->Fill(buffer, count);
}

Status DosFindClose(HDIR search) {
  // Declared before the lock, so the table's reference is dropped after the mutex is released. A
  // DosFindNext still running holds its own, and the listing ends with the last of them.
  std::shared_ptr<Listing> closed;
  const std::lock_guard lock(search_mutex);
  if (!searches) return ERROR_INVALID_HANDLE;
  const auto found = searches->find(search);
  if (found == searches->end()) return ERROR_INVALID_HANDLE;
  closed = std::move(found->second);
  searches->erase(found);
  return NO_ERROR;
}

// Uses no handle, so it does not count towards kMaxSearches. No match gives an empty vector, but a
// missing directory is still an error.
Result<std::vector<FoundEntry>> FindAll(PathIn pattern, uint32_t attributes) {
  Result<std::shared_ptr<Listing>> started =
      IsRemotePath(pattern) ? StartRemoteSearch(pattern.path, attributes, kLevelStandard, {})
                            : StartSearch(pattern, attributes, kLevelStandard, {});
  // A remote search that matches nothing says so at once.
  if (started.status() == ERROR_NO_MORE_FILES) return std::vector<FoundEntry>{};
  if (!started.ok()) return started.status();
  return (*started)->All();
}

}  // namespace qm::os2
