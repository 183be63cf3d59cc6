/*
 * Translates between host file metadata and the packed dates, attribute bits and EA lists of the
 * API, working on open descriptors. StatusOf merges what statx reports with the small record that
 * ReadKept finds; SetAttributesOf, SetTimesOf and MarkArchived read that record, change their part
 * and write it back, so the other parts survive. EAs lie one to a host attribute, written by
 * SetEaOf and collected by EasOf. The list functions at the end convert between vectors of EAs and
 * their byte form, and touch no file except through SetEaOf.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "base/text.h"
#include "platform/os2/clock.h"
#include "platform/os2/file_system.h"

// Attributes, dates and extended attributes of host objects. The host keeps what it can of
// its own (the read-only attribute of a file is its write permission, the write and access
// dates are its own), and the rest in extended attributes of our own names. On a file system
// that keeps no extended attributes, files read as archived and EAs cannot be set.
namespace qm::os2 {
namespace {

constexpr char kAttributesName[] = "user.qm.attributes";
constexpr std::string_view kEaPrefix = "user.qm.ea.";
// The host's limit covers the whole name with its prefix. The 11 characters of kEaPrefix leave 244
// for an EA's own name, which also fits the one-byte length in an EA list.
constexpr size_t kMaxXattrName = 255;
constexpr uint32_t kStoredBits = kAttrHidden | kAttrSystem | kAttrArchived;
// The directory bit is accepted but never stored, so attributes taken from StatusOf can be handed
// back unchanged.
constexpr uint32_t kSettableBits = kAttrReadOnly | kStoredBits | kAttrDirectory;

// POSIX lets the two numbers differ, though they are the same on Linux.
bool NoXattrs(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// What is kept of an object beyond the host's own, in one extended attribute (one read for
// each status): u8 attribute bits, then once set the creation stamp, u16 date and u16 time.
struct Kept {
  uint8_t bits = 0;
  bool has_creation = false;
  PackedDate creation_date;
  PackedTime creation_time;
};

std::optional<Kept> ReadKept(const std::string& path) {
  uint8_t stored[5];
  const ssize_t length = ::getxattr(path.c_str(), kAttributesName, stored, sizeof stored);
  // The length tells the form: 1 byte is bits alone, 5 bytes add the creation stamp. A failed read
  // returns -1 and a longer attribute does not fit the buffer, so both count as nothing kept.
  if (length != 1 && length != 5) return std::nullopt;
  ByteReader reader(Bytes(stored).first(static_cast<size_t>(length)));
  Kept kept;
  kept.bits = reader.U8();
  kept.has_creation = length == 5;
  kept.creation_date = PackedDate{reader.U16()};
  kept.creation_time = PackedTime{reader.U16()};
  return kept;
}

// 0, or -1 with errno set.
int WriteKept(const std::string& path, const Kept& kept) {
  uint8_t stored[5];
  ByteWriter writer(stored);
  writer.U8(kept.bits);
  // Leaving the stamp out makes the attribute 1 byte long, which is how ReadKept knows that none
  // was set.
  if (kept.has_creation) {
    writer.U16(kept.creation_date.bits);
    writer.U16(kept.creation_time.bits);
  }
  return ::setxattr(path.c_str(), kAttributesName, stored, writer.position(), 0);
}

// What an object shows that has nothing kept: a file has been changed since its last backup.
uint8_t DefaultBits(bool directory) { return directory ? 0 : uint8_t{kAttrArchived}; }

// Rounds up to a multiple of four: 13 becomes 16, and 16 stays 16.
size_t Padded(size_t size) { return (size + 3) & ~size_t{3}; }
// The size of one entry in a list, with the NUL after the name (the 1) and the padding.
// WriteEaList fills exactly this much, so its sizes and those of EaListSizeOf agree.
size_t EntrySize(const ExtendedAttribute& ea) {
  return Padded(sizeof(EaEntryHeader) + ea.name.size() + 1 + ea.value.size());
}

}  // namespace

// A packed year counts from 1980 in seven bits, so dates outside 1980 to 2107 are moved to the
// nearest end of the range. The last time is 23:59:58 because packed seconds go in steps of two.
void PackTime(int64_t host_seconds, PackedDate* date, PackedTime* time) {
  const DateTime local = MachineDateTimeOf(host_seconds);
  if (local.year < 1980) {
    *date = PackedDate::From(1980, 1, 1);
    *time = PackedTime::From(0, 0, 0);
  } else if (local.year > 2107) {
    *date = PackedDate::From(2107, 12, 31);
    *time = PackedTime::From(23, 59, 58);
  } else {
    *date = PackedDate::From(local.year, local.month, local.day);
    *time = PackedTime::From(local.hours, local.minutes, local.seconds);
  }
}

// The fields are passed on unchecked; the Result of HostSecondsOf decides whether they form a
// date. SetTimesOf uses that as its validity test.
Result<int64_t> UnpackTime(PackedDate date, PackedTime time) {
  DateTime local;
  local.year = static_cast<uint16_t>(date.year());
  local.month = static_cast<uint8_t>(date.month());
  local.day = static_cast<uint8_t>(date.day());
  local.hours = static_cast<uint8_t>(time.hours());
  local.minutes = static_cast<uint8_t>(time.minutes());
  local.seconds = static_cast<uint8_t>(time.seconds());
  return HostSecondsOf(local);
}

Result<HostStatus> StatusOf(int fd) {
  struct statx host {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &host) != 0) {
    return host::StatusFromErrno();
  }
  const std::string path = ProcPath(fd);
  HostStatus result;
  result.is_directory = S_ISDIR(host.stx_mode);
  // The host gives a directory a size of its own, which is reported as 0 here.
  result.size = result.is_directory ? 0 : host.stx_size;
  result.device = makedev(host.stx_dev_major, host.stx_dev_minor);
  result.inode = host.stx_ino;

  FileStatus3& status = result.status;
  const std::optional<Kept> kept = ReadKept(path);
  const uint8_t bits = kept ? kept->bits : DefaultBits(result.is_directory);
  uint32_t attributes = 0;
  if (result.is_directory) {
    // A directory's read-only attribute comes from the kept bits, a file's from the owner's write
    // permission. A read-only bit kept for a file is masked out, so the two cannot disagree.
    attributes = kAttrDirectory | (bits & (kStoredBits | kAttrReadOnly));
  } else {
    attributes = bits & kStoredBits;
    if (!(host.stx_mode & S_IWUSR)) attributes |= kAttrReadOnly;
  }
  status.attributes = attributes;
  // The status has 32-bit fields: a file of 5 GiB shows 0xFFFFFFFF here, while result.size keeps
  // the full number.
  status.size = static_cast<uint32_t>(std::min<uint64_t>(result.size, 0xFFFFFFFF));
  // statx counts blocks in units of 512 bytes whatever the file system's block size, so 8 blocks
  // are 4096 bytes.
  status.allocated = static_cast<uint32_t>(
      result.is_directory ? 0 : std::min<uint64_t>(uint64_t{host.stx_blocks} * 512, 0xFFFFFFFF));

  PackTime(host.stx_atime.tv_sec, &status.times.access_date, &status.times.access_time);
  PackTime(host.stx_mtime.tv_sec, &status.times.write_date, &status.times.write_time);
  if (kept && kept->has_creation) {
    status.times.creation_date = kept->creation_date;
    status.times.creation_time = kept->creation_time;
  } else {
    // The mask tells whether the file system supplied a birth time; where it did not, the last
    // write stands in.
    const int64_t birth =
        (host.stx_mask & STATX_BTIME) ? host.stx_btime.tv_sec : host.stx_mtime.tv_sec;
    PackTime(birth, &status.times.creation_date, &status.times.creation_time);
  }
  return result;
}

// Replaces the whole set of attributes: a bit that is not given is turned off.
Status SetAttributesOf(int fd, uint32_t attributes) {
  if (attributes & ~kSettableBits) return ERROR_INVALID_PARAMETER;
  struct stat host {};
  if (::fstat(fd, &host) != 0) return host::StatusFromErrno();
  const std::string path = ProcPath(fd);
  const bool directory = S_ISDIR(host.st_mode);
  uint8_t stored = attributes & kStoredBits;
  // The read-only attribute of a file is its write permission. A file must be writable while
  // its extended attributes change, so the permission opens before them and closes after.
  mode_t mode = host.st_mode & 07777;
  if (directory) {
    stored |= attributes & kAttrReadOnly;
  } else {
    // Read-only takes write permission from everyone, and turning it off gives it back to the
    // owner: 0644 becomes 0444, and 0444 becomes 0644.
    mode = (attributes & kAttrReadOnly) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
  }
  // At most one of the two is true. From 0444 to 0644 opens is set and the mode changes first;
  // from 0644 to 0444 closes is set and it changes last. An unchanged mode needs no chmod.
  const bool opens = (mode & S_IWUSR) && !(host.st_mode & S_IWUSR);
  const bool closes = mode != (host.st_mode & 07777) && !opens;
  if (opens && ::chmod(path.c_str(), mode) != 0) return host::StatusFromErrno();
  // Read first so that a creation stamp set earlier is written back along with the new bits.
  Kept kept = ReadKept(path).value_or(Kept{});
  kept.bits = stored;
  if (WriteKept(path, kept) != 0) {
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    if (!NoXattrs(error)) return host::StatusFromErrno(error);
    // Without a place to keep them, only the bits that such a file system shows can be had.
    if (stored != DefaultBits(directory)) return ERROR_NOT_SUPPORTED;
  }
  if (closes && ::chmod(path.c_str(), mode) != 0) return host::StatusFromErrno();
  return NO_ERROR;
}

void MarkArchived(int fd) {
  const std::string path = ProcPath(fd);
  std::optional<Kept> kept = ReadKept(path);
  // A file with nothing kept already shows as archived through DefaultBits, so no attribute has to
  // be created for it.
  if (!kept || (kept->bits & kAttrArchived)) return;
  kept->bits |= kAttrArchived;
  // The caller gets no word of a failure, as the function returns nothing.
  static_cast<void>(WriteKept(path, *kept));
}

// A stamp whose date and time are both zero is left as it is. Every given stamp is checked before
// the first change, so an invalid one leaves all the dates alone.
Status SetTimesOf(int fd, const FileTimes& times) {
  const auto valid = [](PackedDate date, PackedTime time) { return UnpackTime(date, time).ok(); };
  const auto given = [](PackedDate date, PackedTime time) {
    return date.bits != 0 || time.bits != 0;
  };
  // utimensat takes the access time first and the write time second, and UTIME_OMIT leaves its
  // time untouched. The arrays below keep the same order.
  timespec stamps[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  const PackedDate dates[2] = {times.access_date, times.write_date};
  const PackedTime clock[2] = {times.access_time, times.write_time};
  for (int index = 0; index < 2; ++index) {
    if (!given(dates[index], clock[index])) continue;
    if (!valid(dates[index], clock[index])) return ERROR_INVALID_PARAMETER;
    stamps[index] = {static_cast<time_t>(*UnpackTime(dates[index], clock[index])), 0};
  }
  const bool creation = given(times.creation_date, times.creation_time);
  if (creation && !valid(times.creation_date, times.creation_time)) {
    return ERROR_INVALID_PARAMETER;
  }
  const std::string path = ProcPath(fd);
  if (::utimensat(AT_FDCWD, path.c_str(), stamps, 0) != 0) return host::StatusFromErrno();
  if (creation) {
    struct stat host {};
    if (::fstat(fd, &host) != 0) return host::StatusFromErrno();
    // Starts from the default bits, not from zero: once a record exists its bits are what StatusOf
    // shows, and a file would otherwise lose its archived attribute by being given a creation
    // date.
    Kept kept = ReadKept(path).value_or(Kept{DefaultBits(S_ISDIR(host.st_mode))});
    kept.has_creation = true;
    kept.creation_date = times.creation_date;
    kept.creation_time = times.creation_time;
    // The host keeps a birth time of its own that cannot be set; without extended attributes
    // the creation stamp stays the host's.
    if (WriteKept(path, kept) != 0 && !NoXattrs(errno)) return host::StatusFromErrno();
  }
  return NO_ERROR;
}

// Returns the EAs sorted by name, with the prefix removed. A file system without extended
// attributes gives an empty list, not an error.
Result<std::vector<ExtendedAttribute>> EasOf(int fd) {
  const std::string path = ProcPath(fd);
  std::vector<ExtendedAttribute> eas;
  std::string names;
  for (;;) {
    const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
    if (size < 0) {
      if (NoXattrs(errno)) return eas;
      return host::StatusFromErrno();
    }
    names.resize(static_cast<size_t>(size));
    const ssize_t got = ::listxattr(path.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    // ERANGE means that the list grew between asking its size and reading it, so both steps are
    // repeated.
    if (errno != ERANGE) return host::StatusFromErrno();
  }
  for (std::string_view name : Split(names, '\0')) {
    if (!name.starts_with(kEaPrefix)) continue;
    const std::string full(name);
    ByteVector value;
    for (;;) {
      const ssize_t size = ::getxattr(path.c_str(), full.c_str(), nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<size_t>(size));
      const ssize_t got = ::getxattr(path.c_str(), full.c_str(), value.data(), value.size());
      if (got >= 0) {
        value.resize(static_cast<size_t>(got));
        break;
      }
      if (errno != ERANGE) {
        value.clear();
        break;
      }
    }
    if (value.empty()) continue;  // vanished meanwhile, or not one of ours
    ExtendedAttribute ea;
    // SetEaOf stores the flags byte in front of the value, so a value of 3 bytes lies on the host
    // as 4.
    ea.flags = value[0];
    ea.name = std::string(name.substr(kEaPrefix.size()));
    ea.value.assign(value.begin() + 1, value.end());
    eas.push_back(std::move(ea));
  }
  // The host promises no order for its names; sorting makes the result repeatable.
  std::sort(eas.begin(), eas.end(),
            [](const ExtendedAttribute& a, const ExtendedAttribute& b) { return a.name < b.name; });
  return eas;
}

Status CheckEaName(std::string_view name) {
  if (name.empty() || name.size() + kEaPrefix.size() > kMaxXattrName) {
    return ERROR_INVALID_EA_NAME;
  }
  return CheckName(name, false) ? ERROR_INVALID_EA_NAME : NO_ERROR;
}

// An empty value deletes the EA, and deleting one that is not there succeeds. Names are stored in
// upper case, so writing "abc" replaces "ABC".
Status SetEaOf(int fd, const ExtendedAttribute& ea) {
  if (Status status = CheckEaName(ea.name)) return status;
  // A list holds the value's length in 16 bits, hence the limit of 65535 bytes.
  if ((ea.flags & ~kEaCritical) != 0 || ea.value.size() > 0xFFFF) {
    return ERROR_EA_LIST_INCONSISTENT;
  }
  const std::string path = ProcPath(fd);
  const std::string name = Concat(kEaPrefix, ToUpper(ea.name));
  int result = 0;
  if (ea.value.empty()) {
    result = ::removexattr(path.c_str(), name.c_str());
    if (result != 0 && errno == ENODATA) result = 0;
  } else {
    ByteVector stored;
    stored.reserve(ea.value.size() + 1);
    stored.push_back(ea.flags);
    stored.insert(stored.end(), ea.value.begin(), ea.value.end());
    result = ::setxattr(path.c_str(), name.c_str(), stored.data(), stored.size(), 0);
  }
  if (result == 0) return NO_ERROR;
  // EOPNOTSUPP has the same value as ENOTSUP on Linux, and a second label for it would not
  // compile.
  switch (errno) {
    case ENOTSUP:
      return ERROR_EAS_NOT_SUPPORTED;
    case ENOSPC:
    case E2BIG:
    case ERANGE:
    case EDQUOT:
      return ERROR_EAS_DIDNT_FIT;
    default:
      return host::StatusFromErrno();
  }
}

uint32_t EaListSizeOf(int fd) {
  Result<std::vector<ExtendedAttribute>> eas = EasOf(fd);
  size_t size = sizeof(EaListHeader);
  // If the EAs cannot be read, the size is that of an empty list, the header alone.
  if (eas.ok()) {
    for (const ExtendedAttribute& ea : *eas) size += EntrySize(ea);
  }
  return static_cast<uint32_t>(size);
}

// Decodes a list without touching a file. While entries are read, error_offset holds the start of
// the current one, so on a failure it points at the bad entry; a bad header leaves it 0.
Result<std::vector<ExtendedAttribute>> ParseEaList(Bytes list, uint32_t* error_offset) {
  if (error_offset) *error_offset = 0;
  ByteReader header(list);
  const uint32_t total = header.U32();
  if (!header.ok() || total < sizeof(EaListHeader) || total > list.size()) {
    return ERROR_EA_LIST_INCONSISTENT;
  }
  // Bytes beyond the stated total are cut off, so no entry can reach into them.
  list = list.first(total);
  std::vector<ExtendedAttribute> eas;
  size_t offset = sizeof(EaListHeader);
  while (offset < total) {
    if (error_offset) *error_offset = static_cast<uint32_t>(offset);
    ByteReader entry(list.subspan(offset));
    const uint32_t next = entry.U32();
    ExtendedAttribute ea;
    ea.flags = entry.U8();
    const uint8_t name_length = entry.U8();
    const uint16_t value_length = entry.U16();
    ea.name = std::string(entry.Text(name_length));
    const uint8_t nul = entry.U8();
    const Bytes value = entry.Take(value_length);
    // next counts from the start of its entry and may not point back into it. An entry with a
    // 1-byte name and a 2-byte value takes 8 + 1 + 1 + 2 = 12 bytes, so a next of 8 is refused.
    // This also guarantees that the loop moves forward.
    if (!entry.ok() || nul != 0 || (ea.flags & ~kEaCritical) != 0 ||
        (next != 0 && next < entry.position())) {
      return ERROR_EA_LIST_INCONSISTENT;
    }
    if (Status status = CheckEaName(ea.name)) return status;
    ea.name = ToUpper(ea.name);
    ea.value.assign(value.begin(), value.end());
    eas.push_back(std::move(ea));
    if (next == 0) break;
    offset += next;
  }
  if (error_offset) *error_offset = 0;
  return eas;
}

Status SetEasOf(int fd, Bytes list, uint32_t* error_offset) {
  // The whole list is parsed before the first EA is stored, so a malformed one changes nothing. A
  // failure while storing leaves the EAs before it in place.
  Result<std::vector<ExtendedAttribute>> eas = ParseEaList(list, error_offset);
  if (!eas.ok()) return eas.status();
  for (const ExtendedAttribute& ea : *eas) {
    if (Status status = SetEaOf(fd, ea)) return status;
  }
  return NO_ERROR;
}

Status WriteEaList(const std::vector<ExtendedAttribute>& eas, MutableBytes buffer) {
  size_t total = sizeof(EaListHeader);
  for (const ExtendedAttribute& ea : eas) total += EntrySize(ea);
  // Checked before anything is written, so a buffer that is too small stays untouched.
  if (total > buffer.size()) return ERROR_BUFFER_OVERFLOW;
  ByteWriter writer(buffer);
  writer.U32(static_cast<uint32_t>(total));
  for (size_t index = 0; index < eas.size(); ++index) {
    const ExtendedAttribute& ea = eas[index];
    const size_t size = EntrySize(ea);
    const size_t start = writer.position();
    // The last entry says 0 but is padded like the others, so that the bytes written add up to
    // total.
    writer.U32(index + 1 == eas.size() ? 0 : static_cast<uint32_t>(size));
    writer.U8(ea.flags);
    writer.U8(static_cast<uint8_t>(ea.name.size()));
    writer.U16(static_cast<uint16_t>(ea.value.size()));
    writer.CString(ea.name);
    writer.Put(ea.value);
    // Fills up to the next multiple of four: an entry of 13 bytes gets 3 zeros.
    writer.Zeros(start + size - writer.position());
  }
  return writer.ok() ? NO_ERROR : ERROR_BUFFER_OVERFLOW;
}

// Returns one EA for each name asked, in the order asked and with repeats kept. A name that is not
// in all comes back with an empty value. The comparison is exact, which works for names from
// ParseNameList and EasOf because both are in upper case.
std::vector<ExtendedAttribute> ChooseEas(const std::vector<ExtendedAttribute>& all,
                                         const std::vector<std::string>& names) {
  std::vector<ExtendedAttribute> chosen;
  for (const std::string& name : names) {
    ExtendedAttribute ea;
    ea.name = name;
    for (const ExtendedAttribute& have : all) {
      if (have.name == name) ea = have;
    }
    chosen.push_back(std::move(ea));
  }
  return chosen;
}

ByteVector EncodeEaList(const std::vector<ExtendedAttribute>& eas) {
  size_t total = sizeof(EaListHeader);
  for (const ExtendedAttribute& ea : eas) total += EntrySize(ea);
  ByteVector list(total);
  // The buffer was made to the very size that WriteEaList computes, so its overflow check cannot
  // fail.
  Ignore(WriteEaList(eas, list));
  return list;
}

// Reads the names to look for, framed like an EA list but with entries of next, name length, name
// and NUL. The checks match those of ParseEaList, without an offset for the bad entry.
Result<std::vector<std::string>> ParseNameList(Bytes list) {
  ByteReader header(list);
  const uint32_t total = header.U32();
  if (!header.ok() || total < sizeof(EaListHeader) || total > list.size()) {
    return ERROR_EA_LIST_INCONSISTENT;
  }
  list = list.first(total);
  std::vector<std::string> names;
  size_t offset = sizeof(EaListHeader);
  while (offset < total) {
    ByteReader entry(list.subspan(offset));
    const uint32_t next = entry.U32();
    const uint8_t length = entry.U8();
    const std::string_view name = entry.Text(length);
    const uint8_t nul = entry.U8();
    if (!entry.ok() || nul != 0 || (next != 0 && next < entry.position())) {
      return ERROR_EA_LIST_INCONSISTENT;
    }
    if (Status status = CheckEaName(name)) return status;
    // Upper case, as SetEaOf stores them, so that ChooseEas can compare directly.
    names.push_back(ToUpper(name));
    if (next == 0) break;
    offset += next;
  }
  return names;
}

}  // namespace qm::os2
