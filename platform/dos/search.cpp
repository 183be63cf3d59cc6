// Directory searches (INT 21h AH=4Eh and 4Fh): each match goes into the disk transfer area as
// DOS fills it. The area's first 21 bytes are DOS's own; here they hold the search's number,
// which finds the search again, so that a program may run several searches in several areas.
#include <memory>
#include <vector>

#include "platform/dos/devices.h"
#include "platform/dos/kernel_calls.h"
#include "platform/os2/files.h"

namespace qm::dos {

struct Search {
  std::vector<os2::FoundEntry> entries;
  size_t next = 0;
};

namespace {

#pragma pack(push, 1)
struct FoundArea {
  uint8_t drive = 0;  // bit 7: a drive of another computer
  FixedText<11> pattern;
  uint8_t attributes_asked = 0;
  Le16 entry;
  Le16 search;
  Le32 session;
  uint8_t attributes = 0;
  Le16 time;
  Le16 date;
  Le32 size;
  FixedText<13> name;
};
#pragma pack(pop)
static_assert(sizeof(FoundArea) == 43);

constexpr uint16_t kMayHave = 0x16;  // hidden, system, directory
constexpr uint16_t kVolumeLabel = 0x08;
// Searches that a program began and never finished are forgotten beyond this many.
constexpr size_t kSearchLimit = 64;

// Whether `name` is a DOS name: eight characters, a dot and three at most, or "." and "..".
bool IsShortName(std::string_view name) {
  if (name == "." || name == "..") return true;
  const size_t dot = name.find('.');
  if (dot == 0 || name.empty()) return false;
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.size() > 8 || extension.size() > 3 || extension.find('.') != std::string_view::npos) {
    return false;
  }
  return name.find_first_of(" \"*+,/:;<=>?[\\]|") == std::string_view::npos;
}

}  // namespace

void KernelCalls::FindFirst() {
  const std::optional<std::string> pattern = PathAt({r_.dx, r_.ds});
  if (!pattern) return r_.Fail(kDosPathNotFound);
  auto search = std::make_shared<Search>();
  if (r_.cx == kVolumeLabel) {
    // The label of the pattern's drive, when it has one.
    const uint8_t drive = DriveOf(*pattern);
    std::array<uint8_t, 64> label{};
    if (drive == 0xFF || os2::DosQueryFSInfo(drive + 1u, 2, label) != NO_ERROR || label[4] == 0) {
      return r_.Fail(kDosNoMoreFiles);
    }
    os2::FoundEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(&label[5]), std::min<size_t>(label[4], 11));
    entry.status.attributes = kVolumeLabel;
    search->entries.push_back(std::move(entry));
  } else if (std::optional<std::string> device = DeviceNameOf(*pattern)) {
    // A device is found where any directory names it.
    os2::FoundEntry entry;
    entry.name = *device;
    entry.status.attributes = 0x40;
    search->entries.push_back(std::move(entry));
  } else {
    Result<std::vector<os2::FoundEntry>> found =
        os2::FindAll(*pattern, (r_.cx & kMayHave) | os2::kAttrReadOnly | os2::kAttrArchived);
    if (!found.ok()) {
      const Status status =
          found.status() == ERROR_FILE_NOT_FOUND || found.status() == ERROR_NO_MORE_FILES
              ? Status{kDosNoMoreFiles}
              : found.status();
      return FailOnDrive(status, *pattern, false);
    }
    for (os2::FoundEntry& entry : *found) {
      // Only names that DOS can spell, in its upper case.
      if (!IsShortName(entry.name)) continue;
      for (char& c : entry.name) c = static_cast<char>(UpperCase437(static_cast<uint8_t>(c)));
      search->entries.push_back(std::move(entry));
    }
  }
  if (search->entries.empty()) return r_.Fail(kDosNoMoreFiles);

  const uint16_t number = s_.next_search_++;
  if (s_.next_search_ == 0) s_.next_search_ = 1;
  if (s_.searches_.size() >= kSearchLimit) s_.searches_.erase(s_.searches_.begin());
  s_.searches_[number] = search;

  FoundArea area;
  const uint8_t drive = DriveOf(*pattern);
  area.drive = drive == 0xFF ? 0x80 : static_cast<uint8_t>(drive + 1);
  std::string_view last = *pattern;
  if (const size_t cut = last.find_last_of("\\:"); cut != std::string_view::npos) {
    last.remove_prefix(cut + 1);
  }
  area.pattern.AssignBlankPadded(last);
  area.attributes_asked = r_.cl();
  area.search = number;
  area.session = s_.id();
  if (!s_.memory().Write(s_.transfer_area_, area)) return r_.Fail(kDosInvalidBlock);
  FindNext();
}

void KernelCalls::FindNext() {
  FoundArea area;
  if (!s_.memory().Read(s_.transfer_area_, &area)) return r_.Fail(kDosInvalidBlock);
  const auto found = s_.searches_.find(area.search);
  if (area.session != s_.id() || found == s_.searches_.end()) return r_.Fail(kDosNoMoreFiles);
  Search& search = *found->second;
  if (search.next >= search.entries.size()) {
    s_.searches_.erase(found);
    return r_.Fail(kDosNoMoreFiles);
  }
  const os2::FoundEntry& entry = search.entries[search.next++];
  area.entry = static_cast<uint16_t>(search.next);
  area.attributes = static_cast<uint8_t>(entry.status.attributes & 0x3F);
  area.time = entry.status.times.write_time.bits;
  area.date = entry.status.times.write_date.bits;
  area.size = entry.status.size;
  area.name.Assign(entry.name);
  if (!s_.memory().Write(s_.transfer_area_, area)) return r_.Fail(kDosInvalidBlock);
  r_.ax = 0;
  r_.Succeed();
}

}  // namespace qm::dos
