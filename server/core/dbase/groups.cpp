#include "server/core/dbase/dbase.h"
#include "server/core/dbase/dbase_state.h"
#include "server/core/dbase/record_files.h"

namespace qm::core {
namespace {

constexpr uint32_t kMaxIndex = 0xFFFF;

// The group's sequence number, given one first when it has none (see AccountSequence).
uint16_t GroupSequence(uint32_t index, AclGroupRecord& group) {
  if (group.sequence != 0) return group.sequence;
  uint16_t assigned = 0;
  if (Result<os2::OwnedFile> file = OpenDbaseFile(Dbase().groups, FileUse::kWrite); file.ok()) {
    const uint32_t offset = RecordOffset(index, sizeof group);
    AclGroupRecord fresh;
    if (ReadRecordAt(file->get(), offset, MutableBytesOf(fresh)) == NO_ERROR &&
        fresh.name.view() == group.name.view()) {
      if (fresh.sequence == 0) {
        fresh.sequence = NextSequence(&DbaseState::next_group_sequence);
        if (WriteRecordAt(file->get(), offset, BytesOf(fresh)) != NO_ERROR) fresh.sequence = 0;
      }
      assigned = fresh.sequence;
    }
  }
  if (assigned == 0) assigned = NextSequence(&DbaseState::next_group_sequence);
  group.sequence = assigned;
  return assigned;
}

}  // namespace

Status DbaseGetAliasList(AliasRecord& aliases, uint32_t account_index) {
  aliases = {};
  if (!(DbaseOptions() & kOptionLoginSecurity)) return NO_ERROR;
  if (account_index == 0 || account_index > kMaxIndex) return kDbaseFailed;
  Result<os2::OwnedFile> file = OpenDbaseFile(Dbase().aliases, FileUse::kRead);
  // An account database without ALIASES, or with fewer records than accounts, has no groups
  // for those accounts: that is how the network manager leaves it until a group is given.
  if (!file.ok()) {
    const Status failure = file.status();
    const bool missing = failure == ERROR_OPEN_FAILED || failure == ERROR_FILE_NOT_FOUND ||
                         failure == ERROR_PATH_NOT_FOUND;
    return missing ? NO_ERROR : kDbaseFailed;
  }
  const Status read = ReadRecordAt(file->get(), RecordOffset(account_index, sizeof aliases),
                                   MutableBytesOf(aliases));
  if (read == ERROR_HANDLE_EOF) {
    aliases = {};
    return NO_ERROR;
  }
  return read == NO_ERROR ? NO_ERROR : kDbaseFailed;
}

Status DbaseGetAliasListFromAccount(AliasRecord& aliases, const AccountEntry& entry) {
  return DbaseGetAliasList(aliases, entry.index());
}

Status DbaseGetGroupByIndex(AclGroupRecord& group, uint32_t index) {
  if (index == 0 || index > kMaxIndex) return kDbaseFailed;
  return ReadRecordFile(Dbase().groups, RecordOffset(index, sizeof group), MutableBytesOf(group)) ==
                 NO_ERROR
             ? NO_ERROR
             : kDbaseFailed;
}

Status DbaseUpdateGroupByIndex(const AclGroupRecord& group, uint32_t index) {
  if (index == 0 || index > kMaxIndex) return kDbaseFailed;
  return WriteRecordFile(Dbase().groups, RecordOffset(index, sizeof group), BytesOf(group)) ==
                 NO_ERROR
             ? NO_ERROR
             : kDbaseFailed;
}

Status DbaseGetGroup(GroupEntry& entry, std::string_view name) {
  if (name.empty()) return kDbaseFailed;
  Result<os2::OwnedFile> file = OpenDbaseFile(Dbase().groups, FileUse::kRead);
  if (!file.ok()) return kDbaseFailed;
  for (uint32_t index = 1; index <= kMaxIndex; ++index) {
    AclGroupRecord group;
    if (ReadRecordAt(file->get(), RecordOffset(index, sizeof group), MutableBytesOf(group)) !=
        NO_ERROR) {
      return kDbaseFailed;
    }
    if (group.name.view() != name) continue;
    file->reset();
    entry.group = group;
    entry.id = index | (uint32_t{GroupSequence(index, entry.group)} << 16);
    return NO_ERROR;
  }
  return kDbaseFailed;
}

}  // namespace qm::core
