/*
 * Runs directory searches for clients in two ways. Cached searches read one match at a time from
 * the system, keep their place in a SearchCache slot and give each entry a resume key, from which
 * a later call goes on or, if the place differs, starts again and skips forward. Level searches
 * pass the client's buffer straight to the system, rewrite the entries in the 1.x form when asked,
 * and keep each open handle with its owner in a map under a mutex. In both, a system search is
 * closed on the spot if it fails before it is stored.
 */
#include "server/core/files/find.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "base/text.h"
#include "server/core/files/drive_of.h"
#include "server/core/files/ea16.h"
#include "server/core/files/files.h"

namespace qm::core {
namespace {

// Leaves out the volume bit 0x08: a label is not found by a directory search but by
// FindVolumeLabel.
constexpr uint32_t kSearchable = 0x37;
// The same bits in both bytes, so the high byte of a level search's attributes also reaches the
// system, which the mask of cached searches drops.
constexpr uint32_t kLevelSearchable = 0x3737;
// Bounds the retries in StartSearch; InitFileModule gives the cache at most this many slots.
constexpr uint32_t kFreeingRounds = 1023;

struct Match {
  std::string name;
  uint8_t attributes = 0;
  os2::PackedDate date{};
  os2::PackedTime time{};
  uint32_t size = 0;
};

// Reads one level 1 entry, skipping the distance to the next and the allocated size. The reader is
// checked once at the end, so on failure the match may be half filled. The callers' 320 bytes hold
// the longest entry: 28 bytes of fixed fields, the length byte, 255 of name and a NUL make 285.
Status ReadMatch(Bytes buffer, Match* match) {
  ByteReader reader(buffer);
  reader.Skip(4);
  const auto times = reader.Read<os2::FileTimes>();
  match->size = reader.U32();
  reader.Skip(4);
  match->attributes = static_cast<uint8_t>(reader.U32());
  match->name = std::string(reader.Text(reader.U8()));
  match->date = times.write_date;
  match->time = times.write_time;
  return reader.ok() ? NO_ERROR : ERROR_INVALID_DATA;
}

// Starts a search of the file system and reads its first match. When the system has no search
// left, searches of the cache are closed, least recently used first, to make room.
Status StartSearch(SearchCache& cache, os2::PathIn pattern, uint32_t attributes, os2::HDIR* search,
                   Match* first) {
  std::array<uint8_t, 320> buffer{};
  for (uint32_t round = 0;; ++round) {
    *search = os2::kNoSearch;
    // One match a call, so that the position in the search never runs ahead of the entries looked
    // at.
    uint32_t count = 1;
    Status status = os2::DosFindFirst(pattern, search, attributes & kSearchable, buffer, &count);
    if (status == ERROR_NO_MORE_SEARCH_HANDLES && round < kFreeingRounds) {
      // The slot is wanted only for what taking it pushes out; its pin is dropped at once and the
      // system is asked again. Without a slot there is nothing left to free, and the system's
      // error stands.
      if (cache.Allocate(kNoOwner, os2::kNoSearch, "", "FREE", os2::kAttrArchived)) continue;
      return status;
    }
    if (status) {
      *search = os2::kNoSearch;
      return status;
    }
    // The system search is already open here, and the caller gets no handle on failure, so it must
    // be closed now.
    if (Status read = ReadMatch(buffer, first)) {
      Ignore(os2::DosFindClose(*search));
      *search = os2::kNoSearch;
      return read;
    }
    return NO_ERROR;
  }
}

Status NextMatch(os2::HDIR search, Match* match) {
  std::array<uint8_t, 320> buffer{};
  uint32_t count = 1;
  if (Status status = os2::DosFindNext(search, buffer, &count)) return status;
  return ReadMatch(buffer, match);
}

// How many entries of the request the output holds.
uint32_t Room(const FindRequest& request) {
  // With 50 entries wanted and space for 20, the result is 20. It is 0 when not even one fits,
  // which both callers refuse.
  const size_t fits = request.output.size() / FindEntrySize(request);
  return static_cast<uint32_t>(std::min<size_t>(request.wanted, fits));
}

void WriteEntry(const FindRequest& request, uint32_t slot, const Match& match,
                uint32_t resume_key) {
  const size_t size = FindEntrySize(request);
  MutableBytes entry = request.output.subspan(slot * size, size);
  // Clears what the buffer held before, so the rest of the name field and the prefix are zeros.
  std::fill(entry.begin(), entry.end(), uint8_t{0});
  // The key lies at bytes 13 to 16 of the prefix, so a shorter prefix has no place for it.
  if (request.prefix_size >= 17) {
    const Le32 key(resume_key);
    std::memcpy(entry.data() + 13, &key, sizeof key);
  }
  ByteWriter writer(entry.subspan(request.prefix_size));
  writer.U8(match.attributes);
  writer.Write(match.time);
  writer.Write(match.date);
  writer.U32(match.size);
  // Matches of a directory search have passed Fits; a volume label has not, and is cut here.
  writer.Text(std::string_view(match.name).substr(0, request.longest_name));
}

// The handle is the low half and the position the high half: handle 5 at position 3 gives 0x30005.
// FindNext takes it apart the same way.
uint32_t KeyOf(uint16_t handle, uint32_t index) { return handle | (index << 16); }

// Names that fail this are not counted in the position either, so a position means the same place
// only while the longest name stays the same.
bool Fits(const FindRequest& request, const Match& match) {
  return match.name.size() <= request.longest_name;
}

// Writes further fitting matches of a pinned search behind the `*written` entries, starting
// with `pending` when there is one.
void TakeMatches(SearchCache::Pin& pin, const FindRequest& request, uint32_t room,
                 std::optional<Match> pending, uint32_t* written) {
  while (*written < room) {
    Match match;
    if (pending) {
      match = std::move(*pending);
      pending.reset();
    } else if (NextMatch(pin->search, &match)) {
      break;
    }
    if (!Fits(request, match)) continue;
    // Counted before the key is made, so an entry's key points behind that entry: resuming from
    // the third entry, with position 3, goes on with the fourth fitting name.
    ++pin->next_index;
    WriteEntry(request, *written, match, KeyOf(pin.handle(), pin->next_index));
    ++*written;
  }
}

Status FindVolumeLabel(SearchCache& cache, uint32_t owner, FindRequest& request) {
  // Stays 0 on each error return; only a written label makes it 1.
  request.wanted = 0;
  std::array<uint8_t, 64> info{};
  const char drive = DriveOf(request.pattern);
  if (drive < 'A' || drive > 'Z') return ERROR_INVALID_DRIVE;
  // Drives are numbered from 1, so C is 3.
  if (Status status = os2::DosQueryFSInfo(static_cast<uint32_t>(drive - 'A' + 1), 2, info)) {
    return status;
  }
  ByteReader reader(info);
  reader.Skip(4);
  Match label;
  label.name = std::string(reader.Text(reader.U8()));
  label.attributes = os2::kAttrVolume;
  if (label.name.empty()) return ERROR_NO_MORE_FILES;
  // The slot holds no system search. It gives the client a valid key, and FindNext on it finds
  // kNoSearch and answers that there are no more files.
  std::optional<SearchCache::Pin> pin = cache.Allocate(owner, os2::kNoSearch, request.pattern.root,
                                                       request.pattern.path, request.attributes);
  if (!pin) return ERROR_NO_MORE_SEARCH_HANDLES;
  request.resume_key = pin->handle();
  WriteEntry(request, 0, label, request.resume_key);
  request.wanted = 1;
  return NO_ERROR;
}

}  // namespace

Status FindFirst(SearchCache& cache, uint32_t owner, FindRequest& request) {
  const uint32_t wanted = request.wanted;
  // Must be worked out before the wanted count is cleared, since Room reads it.
  const uint32_t room = Room(request);
  request.wanted = 0;
  if (room == 0) return ERROR_INVALID_PARAMETER;
  // Only the volume bit may be set among bits 1 to 4; the others, such as archived, do not matter.
  // 0x28 masks to 0x08 and asks for the label, while 0x18 also has the directory bit and is an
  // ordinary search.
  if ((request.attributes & 0x1E) == os2::kAttrVolume) {
    request.wanted = room;
    Status status = FindVolumeLabel(cache, owner, request);
    if (status) return status;
    return request.wanted < wanted ? ERROR_NO_MORE_FILES : NO_ERROR;
  }
  os2::HDIR search = os2::kNoSearch;
  Match first;
  if (Status status = StartSearch(cache, request.pattern, request.attributes, &search, &first)) {
    return status;
  }
  // A name too long for the client is passed over, as when continuing: the directory must not
  // look empty because its first name does not fit.
  while (!Fits(request, first)) {
    if (Status status = NextMatch(search, &first)) {
      // Until the cache has taken the search, this function holds the only handle and must close
      // it on each way out.
      Ignore(os2::DosFindClose(search));
      return status;
    }
  }
  // The root, pattern and masked attributes go into the slot because FindNext needs them to start
  // the search again.
  std::optional<SearchCache::Pin> pin = cache.Allocate(
      owner, search, request.pattern.root, request.pattern.path, request.attributes & kSearchable);
  if (!pin) {
    Ignore(os2::DosFindClose(search));
    return ERROR_NO_MORE_SEARCH_HANDLES;
  }
  uint32_t written = 0;
  TakeMatches(*pin, request, room, std::move(first), &written);
  request.resume_key = KeyOf(pin->handle(), (*pin)->next_index);
  request.wanted = written;
  // The error can come with entries: 10 wanted and 3 found gives a count of 3, a usable key and
  // ERROR_NO_MORE_FILES. FindNext instead reports it only when it has written nothing.
  return written < wanted ? ERROR_NO_MORE_FILES : NO_ERROR;
}

Status FindNext(SearchCache& cache, uint32_t owner, FindRequest& request) {
  const uint32_t room = Room(request);
  request.wanted = 0;
  if (room == 0) return ERROR_INVALID_PARAMETER;
  const auto handle = static_cast<uint16_t>(request.resume_key & 0xFFFF);
  const uint32_t index = request.resume_key >> 16;
  std::optional<SearchCache::Pin> pin = cache.Lookup(owner, handle);
  // A slot has no system search when it stands for a volume label or when an earlier restart
  // failed.
  if (!pin || (*pin)->search == os2::kNoSearch) return ERROR_NO_MORE_FILES;
  CachedSearch& cached = **pin;
  std::optional<Match> pending;
  if (index != cached.next_index) {
    // Another position than the one reached: start again and skip as many fitting names.
    Ignore(os2::DosFindClose(cached.search));
    // Cleared before the new start, so that the slot never keeps a closed handle if that start
    // fails.
    cached.search = os2::kNoSearch;
    cached.next_index = 0;
    Match match;
    const os2::PathIn pattern = cached.root.empty() ? os2::PathIn(cached.pattern)
                                                    : os2::PathIn(cached.root, cached.pattern);
    if (Status status = StartSearch(cache, pattern, cached.attributes, &cached.search, &match)) {
      return status;
    }
    // StartSearch has already read the first match, so the loop must look at it before asking for
    // another.
    bool have = true;
    for (;;) {
      if (!have && NextMatch(cached.search, &match)) break;
      have = false;
      if (!Fits(request, match)) continue;
      // This match is the first one not yet given out. It has been taken from the system and
      // cannot be read again, so it is handed to TakeMatches. Position 0 stops at the first
      // fitting name; if the names run out first, nothing is pending.
      if (cached.next_index == index) {
        pending = std::move(match);
        break;
      }
      ++cached.next_index;
    }
  }
  uint32_t written = 0;
  TakeMatches(*pin, request, room, std::move(pending), &written);
  request.resume_key = KeyOf(pin->handle(), cached.next_index);
  request.wanted = written;
  return written == 0 ? ERROR_NO_MORE_FILES : NO_ERROR;
}

// Searches with a level.

namespace {

// Rewrites the entries of a search at `level` in the 1.x form, in place (the 1.x form is never
// longer). At level 2 `ea_size16` tells the size of an entry's EAs as a 1.x list.
Status EntriesTo16(MutableBytes buffer, uint32_t count, uint32_t level,
                   const std::function<uint32_t(std::string_view name, uint32_t size)>& ea_size16) {
  // Built apart and copied back at the end, because the present entries are still being read from
  // the same buffer.
  ByteVector converted;
  size_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    ByteReader reader(Bytes(buffer).subspan(offset));
    const uint32_t next = reader.U32();
    const auto times = reader.Read<os2::FileTimes>();
    const uint32_t size = reader.U32();
    const uint32_t allocated = reader.U32();
    const uint32_t attributes = reader.U32();
    ByteVector entry(26);
    ByteWriter writer(entry);
    writer.Write(times);
    writer.U32(size);
    writer.U32(allocated);
    writer.U16(static_cast<uint16_t>(attributes));
    const uint32_t ea_size = level == os2::kLevelEaSize ? reader.U32() : 0;
    if (level == os2::kLevelEaSize) writer.U32(ea_size);
    // Cuts the record to what was written: 12 + 4 + 4 + 2 = 22 bytes, or 26 with the EA size of
    // level 2.
    entry.resize(writer.position());
    if (level == os2::kLevelEasFromList) {
      // The size is read through a second reader so that the first still stands before it, and
      // Take then yields the list with its size word, as EaListTo16 expects.
      ByteReader peek(Bytes(buffer).subspan(offset + reader.position()));
      const uint32_t list_size = peek.U32();
      Bytes list = reader.Take(list_size);
      ByteVector list16(list.size());
      Result<uint32_t> written = EaListTo16(list, list16);
      if (!written.ok()) return written.status();
      entry.insert(entry.end(), list16.begin(), list16.begin() + *written);
    }
    const uint8_t length = reader.U8();
    Bytes name = reader.Take(length);
    if (!reader.ok()) return ERROR_INVALID_DATA;
    if (level == os2::kLevelEaSize) {
      // Filled in late, over the present-form size written above, because the callback needs the
      // name, which follows the size in the entry.
      const Le32 size16(ea_size16(AsText(name), ea_size));
      std::memcpy(entry.data() + sizeof(FileStatus16), &size16, sizeof size16);
    }
    entry.push_back(length);
    entry.insert(entry.end(), name.begin(), name.end());
    entry.push_back(0);
    converted.insert(converted.end(), entry.begin(), entry.end());
    if (next == 0) break;
    offset += next;
  }
  // Clears the buffer first, so no remains of the longer present form lie behind the converted
  // entries.
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  CopyBytes(converted, buffer);
  return NO_ERROR;
}

// The size of a found file's EAs as a 1.x list; `size` when it cannot be had.
uint32_t EaSize16(const std::string& root, std::string_view directory, std::string_view name,
                  uint32_t size) {
  // The directory keeps its closing backslash or colon, so the name can be joined on directly.
  const std::string path = Concat(directory, name);
  FileStatus16Ea record{};
  uint32_t returned = 0;
  const Status status =
      QueryPathInfo(root.empty() ? os2::PathIn(path) : os2::PathIn(root, path), os2::kLevelEaSize,
                    MutableBytesOf(record), {}, true, &returned);
  return status == NO_ERROR ? uint32_t{record.ea_list_size} : size;
}

// C:\DIR\*.TXT gives C:\DIR\, C:*.TXT gives C: and *.TXT gives nothing. The result is a view into
// the pattern and must be copied to be kept.
std::string_view DirectoryOf(std::string_view pattern) {
  const size_t cut = pattern.find_last_of("\\:");
  return cut == std::string_view::npos ? std::string_view{} : pattern.substr(0, cut + 1);
}

Result<ByteVector> NamesOf(const LevelSearch& search) {
  if (search.level != os2::kLevelEasFromList) return ByteVector{};
  if (search.form16) return NameListFrom16(search.names);
  return ByteVector(search.names.begin(), search.names.end());
}

}  // namespace

// Takes no lock, so no other call may still be running on the object.
LevelSearches::~LevelSearches() {
  for (const auto& [handle, held] : searches_) Ignore(os2::DosFindClose(handle));
}

// Returns a copy, so the caller can use the root and directory after the lock is released, even if
// another thread closes the search meanwhile. Another owner's handle looks the same as an unknown
// one.
std::optional<LevelSearches::Held> LevelSearches::Find(uint32_t owner, os2::HDIR handle) {
  const std::lock_guard lock(mutex_);
  const auto found = searches_.find(handle);
  if (found == searches_.end() || found->second.owner != owner) return std::nullopt;
  return found->second;
}

Status LevelSearches::First(uint32_t owner, os2::PathIn pattern, uint32_t attributes,
                            LevelSearch& search, os2::HDIR* handle) {
  *handle = os2::kNoSearch;
  const uint32_t wanted = search.count;
  search.count = 0;
  Result<ByteVector> names = NamesOf(search);
  if (!names.ok()) return names.status();
  os2::HDIR found = os2::kNoSearch;
  uint32_t count = wanted;
  if (Status status = os2::DosFindFirst(pattern, &found, attributes & kLevelSearchable,
                                        search.buffer, &count, search.level, *names)) {
    return status;
  }
  if (search.form16) {
    const std::string root(pattern.root);
    const std::string directory(DirectoryOf(pattern.path));
    auto ea_size16 = [&](std::string_view name, uint32_t size) {
      return EaSize16(root, directory, name, size);
    };
    // The search is not in the map yet, so nothing else would close it.
    if (Status status = EntriesTo16(search.buffer, count, search.level, ea_size16)) {
      Ignore(os2::DosFindClose(found));
      return status;
    }
  }
  {
    const std::lock_guard lock(mutex_);
    // Stored only once the entries are ready, with copies of the root and directory, as the
    // pattern's text belongs to the caller and Next needs them for EA sizes.
    searches_[found] = Held{owner, search.level, search.form16, std::string(pattern.root),
                            std::string(DirectoryOf(pattern.path))};
  }
  search.count = count;
  *handle = found;
  return NO_ERROR;
}

Status LevelSearches::Next(uint32_t owner, os2::HDIR handle, LevelSearch& search) {
  const uint32_t wanted = search.count;
  search.count = 0;
  std::optional<Held> held = Find(owner, handle);
  if (!held) return ERROR_INVALID_HANDLE;
  uint32_t count = wanted;
  if (Status status = os2::DosFindNext(handle, search.buffer, &count)) return status;
  if (held->form16) {
    auto ea_size16 = [&](std::string_view name, uint32_t size) {
      return EaSize16(held->root, held->directory, name, size);
    };
    // Unlike in First, the search stays open and stored after a failed conversion, until its owner
    // closes it.
    if (Status status = EntriesTo16(search.buffer, count, held->level, ea_size16)) return status;
  }
  search.count = count;
  return NO_ERROR;
}

Status LevelSearches::Close(uint32_t owner, os2::HDIR handle) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = searches_.find(handle);
    if (found == searches_.end() || found->second.owner != owner) return ERROR_INVALID_HANDLE;
    // Erased before the system closes the handle. The other way round, the system could give the
    // same handle to a new search, whose entry would then be erased here.
    searches_.erase(found);
  }
  return os2::DosFindClose(handle);
}

// Entries leave the map under the lock and the handles are closed after it is released, so slow
// system calls do not hold up other owners and a reused handle cannot meet its old entry.
void LevelSearches::CloseOwner(uint32_t owner) {
  std::vector<os2::HDIR> closing;
  {
    const std::lock_guard lock(mutex_);
    for (auto it = searches_.begin(); it != searches_.end();) {
      if (it->second.owner == owner) {
        closing.push_back(it->first);
        it = searches_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (os2::HDIR handle : closing) Ignore(os2::DosFindClose(handle));
}

}  // namespace qm::core
