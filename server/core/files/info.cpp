/*
 * Reads and writes file information for a path or an open handle through one Target, so that both
 * share the same level handling. QueryLevel and SetLevel pass present-day requests straight to the
 * system and convert records and EA lists for callers of the 1.x form. A second group carries
 * sizes, attributes and dates between the system and an SXB: Report fills a FileReport, PutIntoSxb
 * copies it, and SetFileDates goes the other way. The flags in the SXB choose the date form in
 * both directions. The remaining calls are thin steps to the system for directories, locks and
 * drives.
 */
#include <cstring>
#include <string_view>

#include "server/core/common/dates.h"
#include "server/core/files/drive_of.h"
#include "server/core/files/ea16.h"
#include "server/core/files/files.h"

// Information by level, directories, locks, file-system information and the dates that
// requests carry.
namespace qm::core {
namespace {

// Room for every EA that an object may have in the present form.
constexpr size_t kAllEasRoom = 256 * 1024;

// One object of the information calls: a path or an open file.
struct Target {
  // A non-null `path` wins and `handle` is then ignored. The pointer is borrowed: the callers aim
  // it at their own by-value parameter, which lives until the call returns.
  const os2::PathIn* path = nullptr;
  os2::HFILE handle = os2::kNoHandle;

  Status Query(uint32_t level, MutableBytes buffer, Bytes names) const {
    return path ? os2::DosQueryPathInfo(*path, level, buffer, names)
                : os2::DosQueryFileInfo(handle, level, buffer, names);
  }
  Status Set(uint32_t level, Bytes buffer, uint32_t* ea_error_offset) const {
    return path ? os2::DosSetPathInfo(*path, level, buffer, ea_error_offset)
                : os2::DosSetFileInfo(handle, level, buffer, ea_error_offset);
  }
};

// Copies a whole record or nothing, so a buffer that is too small is left untouched and `size`
// keeps the 0 that QueryLevel put there.
template <typename T>
Status Put(const T& record, MutableBytes buffer, uint32_t* size) {
  if (buffer.size() < sizeof(T)) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(buffer.data(), &record, sizeof(T));
  *size = sizeof(T);
  return NO_ERROR;
}

// An EA list begins with its whole length in bytes, that field included, so an empty list counts
// 4.
uint32_t ListSize(Bytes list) {
  ByteReader reader(list);
  return reader.U32();
}

// Builds the 1.x answer from present-form queries into local storage, because record layouts and
// EA lists differ between the two forms. Only the converted result reaches the client's buffer.
Status Query16(const Target& target, uint32_t level, MutableBytes buffer, Bytes names,
               uint32_t* size) {
  switch (level) {
    case os2::kLevelStandard:
    case os2::kLevelEaSize: {
      os2::FileStatus3 status{};
      // Both levels start from the standard record; the EA size level only adds a field to it.
      if (Status failed = target.Query(os2::kLevelStandard, MutableBytesOf(status), {})) {
        return failed;
      }
      if (level == os2::kLevelStandard) {
        const FileStatus16 record{status.times, status.size, status.allocated,
                                  static_cast<uint16_t>(status.attributes)};
        return Put(record, buffer, size);
      }
      // The EA size must be that of the list in 1.x form, so all the EAs are read and measured
      // instead of taking the size that the system reports for its own form.
      ByteVector eas(kAllEasRoom);
      if (Status failed = target.Query(os2::kLevelAllEas, eas, {})) return failed;
      Result<uint32_t> ea_size = EaList16Size(eas);
      if (!ea_size.ok()) return ea_size.status();
      const FileStatus16Ea record{status.times, status.size, status.allocated,
                                  static_cast<uint16_t>(status.attributes), *ea_size};
      return Put(record, buffer, size);
    }
    case os2::kLevelEasFromList:
    case os2::kLevelAllEas: {
      // Stays empty at the level for all EAs, where no names select anything.
      ByteVector wanted;
      if (level == os2::kLevelEasFromList) {
        Result<ByteVector> converted = NameListFrom16(names);
        if (!converted.ok()) return converted.status();
        wanted = std::move(*converted);
      }
      ByteVector eas(kAllEasRoom);
      if (Status failed = target.Query(level, eas, wanted)) return failed;
      // The client's buffer bounds the conversion here, while the query above had its own large
      // room.
      Result<uint32_t> written = EaListTo16(eas, buffer);
      if (!written.ok()) return written.status();
      *size = *written;
      return NO_ERROR;
    }
    default:
      return target.Query(level, buffer, names);
  }
}

// `size` may be null; a local then takes the value, so the code below can write it without a test.
// It is 0 whenever the system's query fails.
Status QueryLevel(const Target& target, uint32_t level, MutableBytes buffer, Bytes names,
                  bool form16, uint32_t* size) {
  uint32_t ignored = 0;
  if (!size) size = &ignored;
  *size = 0;
  if (form16) return Query16(target, level, buffer, names, size);
  if (Status status = target.Query(level, buffer, names)) return status;
  // The system's query does not say how much it wrote, so the size follows from the level: a fixed
  // record, the length at the head of an EA list, or text.
  switch (level) {
    case os2::kLevelStandard:
      *size = sizeof(os2::FileStatus3);
      break;
    case os2::kLevelEaSize:
      *size = sizeof(os2::FileStatus4);
      break;
    case os2::kLevelEasFromList:
    case os2::kLevelAllEas:
      *size = ListSize(buffer);
      break;
    default: {
      // Other levels are taken as text that ends in NUL, and the NUL is counted: "C:\A" gives 5.
      const std::string_view text(reinterpret_cast<const char*>(buffer.data()), buffer.size());
      *size = static_cast<uint32_t>(std::min(text.find('\0') + 1, text.size()));
    }
  }
  return NO_ERROR;
}

// `ea_error_offset` may be null. When a converted list is refused, the system's offset refers to
// the converted bytes, so it is mapped back to the client's own list before it is returned.
Status SetLevel(const Target& target, uint32_t level, Bytes buffer, bool form16,
                uint32_t* ea_error_offset) {
  uint32_t ignored = 0;
  if (!ea_error_offset) ea_error_offset = &ignored;
  *ea_error_offset = 0;
  if (!form16) return target.Set(level, buffer, ea_error_offset);
  if (level == os2::kLevelStandard) {
    // The 1.x record lacks the upper half of the attributes, which are 0.
    if (buffer.size() < sizeof(FileStatus16)) return ERROR_INVALID_PARAMETER;
    ByteReader reader(buffer);
    const auto record16 = reader.Read<FileStatus16>();
    const os2::FileStatus3 record{record16.times, record16.size, record16.allocated,
                                  uint32_t{record16.attributes}};
    // This level carries no EAs, so no offset is asked for and the caller's stays 0.
    return target.Set(level, BytesOf(record), nullptr);
  }
  if (level == os2::kLevelEaSize) {
    Result<ConvertedEaList> list = EaListFrom16(buffer, ea_error_offset);
    if (!list.ok()) return list.status();
    uint32_t offset = 0;
    // The offset is mapped whatever the status is, since a failed call is the one whose offset the
    // client needs.
    Status status = target.Set(level, list->list, &offset);
    *ea_error_offset = list->OffsetIn16(offset);
    return status;
  }
  return target.Set(level, buffer, ea_error_offset);
}

// DOS date and time are filled in for every request, which is why kDosDateTime is added to the
// flags. The seconds form goes before the third form when both are asked for; the field of the
// form not chosen keeps its default.
void Report(const os2::FileStatus3& status, uint32_t flags, FileReport* report) {
  *report = FileReport{};
  report->size = status.size;
  report->date = status.times.write_date;
  report->time = status.times.write_time;
  report->attributes = status.attributes;
  report->flags = flags | sxb_flag::kDosDateTime;
  if (flags & (sxb_flag::kSecondsDate | sxb_flag::kSetDateTime)) {
    report->seconds = DosDateTimeToJulian(&report->date, &report->time);
  } else if (flags & sxb_flag::kThirdDateForm) {
    report->third_form = kThirdFormMark;
  }
}

}  // namespace

Status QueryPathInfo(os2::PathIn path, uint32_t level, MutableBytes buffer, Bytes names,
                     bool form16, uint32_t* size) {
  return QueryLevel(Target{&path}, level, buffer, names, form16, size);
}

Status QueryFileInfo(os2::HFILE handle, uint32_t level, MutableBytes buffer, Bytes names,
                     bool form16, uint32_t* size) {
  return QueryLevel(Target{nullptr, handle}, level, buffer, names, form16, size);
}

Status SetPathInfo(os2::PathIn path, uint32_t level, Bytes buffer, bool form16,
                   uint32_t* ea_error_offset) {
  return SetLevel(Target{&path}, level, buffer, form16, ea_error_offset);
}

Status SetFileInfo(os2::HFILE handle, uint32_t level, Bytes buffer, bool form16,
                   uint32_t* ea_error_offset) {
  return SetLevel(Target{nullptr, handle}, level, buffer, form16, ea_error_offset);
}

// An empty list has nothing to convert, so it goes to the system directly even in the 1.x form.
Status MakeDirectory(os2::PathIn path, Bytes ea_list, bool form16, uint32_t* ea_error_offset) {
  uint32_t ignored = 0;
  if (!ea_error_offset) ea_error_offset = &ignored;
  *ea_error_offset = 0;
  if (!form16 || ea_list.empty()) return os2::DosCreateDir(path, ea_list, ea_error_offset);
  Result<ConvertedEaList> list = EaListFrom16(ea_list, ea_error_offset);
  if (!list.ok()) return list.status();
  uint32_t offset = 0;
  Status status = os2::DosCreateDir(path, list->list, &offset);
  *ea_error_offset = list->OffsetIn16(offset);
  return status;
}

Status RemoveDirectory(os2::PathIn path) { return os2::DosDeleteDir(path); }

// The system frees the `unlock` range before it takes the `lock` range, so one call can trade one
// for the other.
Status LockFile(os2::HFILE handle, os2::LockRange unlock, os2::LockRange lock,
                uint32_t timeout_ms) {
  return os2::DosSetFileLocks(handle, unlock, lock, timeout_ms);
}

Status CancelLock(os2::HFILE handle, os2::LockRange lock) {
  return os2::DosCancelLockRequest(handle, lock);
}

// Refuses every request without touching the handle; the casts only mark the parameters as used.
Status ClientDevIOCtl(os2::HFILE handle, uint32_t category, uint32_t function) {
  static_cast<void>(handle), static_cast<void>(category), static_cast<void>(function);
  return ERROR_NOT_SUPPORTED;
}

// DriveOf may return a character that is no letter, as for "1:", so the range is tested before it
// becomes a drive number, where 'A' is 1 and 'D' is 4.
Status QueryFsInfo(os2::PathIn path, uint32_t level, MutableBytes buffer) {
  const char drive = DriveOf(path);
  if (drive < 'A' || drive > 'Z') return ERROR_INVALID_DRIVE;
  return os2::DosQueryFSInfo(static_cast<uint32_t>(drive - 'A' + 1), level, buffer);
}

Status QueryDiskInfo(os2::PathIn path, os2::FsAllocate* allocation) {
  return QueryFsInfo(path, 1, MutableBytesOf(*allocation));
}

Status ReportPath(os2::PathIn path, uint32_t flags, FileReport* report) {
  Result<os2::FileStatus3> status = os2::QueryPathStatus(path);
  if (!status.ok()) return status.status();
  Report(*status, flags, report);
  return NO_ERROR;
}

Status ReportFile(os2::HFILE handle, uint32_t flags, FileReport* report) {
  Result<os2::FileStatus3> status = os2::QueryFileStatus(handle);
  if (!status.ok()) return status.status();
  Report(*status, flags, report);
  return NO_ERROR;
}

// Seconds, when flagged, replace the given date and time. Otherwise the third form, or the lack of
// the DOS flag, makes this a successful call that changes nothing; the third form does so even
// with the DOS flag set.
Status SetFileDates(os2::HFILE handle, uint32_t flags, os2::PackedDate date, os2::PackedTime time,
                    uint32_t seconds) {
  if (flags & sxb_flag::kSecondsDate) {
    JulianToDosDateTime(&date, &time, seconds);
  } else if ((flags & sxb_flag::kThirdDateForm) || !(flags & sxb_flag::kDosDateTime)) {
    return NO_ERROR;
  }
  // The standard record is written as a whole, so size, allocation and attributes must be read
  // first to be put back.
  Result<os2::FileStatus3> status = os2::QueryFileStatus(handle);
  if (!status.ok()) return status.status();
  // Zero stamps stay as they are; the attributes are written back unchanged.
  os2::FileStatus3 record{};
  record.times.write_date = date;
  record.times.write_time = time;
  record.size = status->size;
  record.allocated = status->allocated;
  record.attributes = status->attributes;
  return os2::DosSetFileInfo(handle, os2::kLevelStandard, BytesOf(record));
}

namespace {

void PutIntoSxb(const FileReport& report, SXB& sxb) {
  SxbFileParams& file = sxb.file;
  file.fileSize = report.size;
  file.dosDate = report.date.bits;
  file.dosTime = report.time.bits;
  file.attributes = report.attributes;
  // These tests need the flags of the request, the same ones that Report chose the form by. That
  // is why `dwFlags` is overwritten last.
  if (sxb.dwFlags & (sxb_flag::kSecondsDate | sxb_flag::kSetDateTime)) {
    file.seconds = report.seconds;
  } else if (sxb.dwFlags & sxb_flag::kThirdDateForm) {
    // The field is raw bytes, so the mark is laid down in little-endian order whatever the
    // machine's own is.
    const Le32 mark(report.third_form);
    std::memcpy(file.thirdDate.data(), &mark, sizeof mark);
  }
  sxb.dwFlags = report.flags;
}

}  // namespace

// A failed query returns before PutIntoSxb, so the block keeps its request fields and flags.
Status QueryPathIntoSxb(os2::PathIn path, SXB& sxb) {
  FileReport report;
  if (Status status = ReportPath(path, sxb.dwFlags, &report)) return status;
  PutIntoSxb(report, sxb);
  return NO_ERROR;
}

Status QueryFileIntoSxb(os2::HFILE handle, SXB& sxb) {
  FileReport report;
  if (Status status = ReportFile(handle, sxb.dwFlags, &report)) return status;
  PutIntoSxb(report, sxb);
  return NO_ERROR;
}

Status SetFileDatesFromSxb(os2::HFILE handle, const SXB& sxb) {
  return SetFileDates(handle, sxb.dwFlags, os2::PackedDate{sxb.file.dosDate},
                      os2::PackedTime{sxb.file.dosTime}, sxb.file.seconds);
}

}  // namespace qm::core
