/*
 * Walks and edits an access list stored as packed entries in a fixed-size byte field. An entry is
 * a length byte with an exact-match flag, the name, and two bytes of rights, low byte first; a
 * zero length byte marks the everybody entry, which ends the list. Nothing records the entry count
 * or the used size, so both are found by walking from offset 0. Edits locate entry and end first,
 * check the room, and then move the bytes behind the entry.
 */
#include "tools/netadmin/store/acl_list.h"

#include <algorithm>
#include <cstring>

namespace qm::netadmin {

namespace {

// The name of a decoded entry without its "*", and whether it must match exactly.
struct NamePart {
  std::string_view name;
  bool exact;
};
// "AB*" gives "AB" as a prefix, "AB" gives "AB" as exact. Both "*" and an empty name give an empty
// part, which callers take as the everybody entry.
NamePart NameOf(const AclDecoded& decoded) {
  std::string_view name = decoded.name;
  const bool prefix = name.ends_with('*');
  if (prefix) name.remove_suffix(1);
  return {name, !prefix};
}

// Whether a whole, sound entry starts at `entry`.
bool IsSoundEntry(const AclEntryList& list, size_t entry) {
  if (entry >= kAclListSize) return false;
  const uint8_t length_byte = list.bytes[entry];
  const size_t length = length_byte & kAclLengthBits;
  // A length byte with flag bits but no length is refused, since only a byte of exactly 0 may
  // stand for everybody.
  if (length_byte != 0 && (length == 0 || length > kAclNameMax)) return false;
  // A name of 5 characters takes 8 bytes, so its entry may start at offset 504 at the latest.
  return entry + length + kAclEntryOverhead <= kAclListSize;
}

void PutRights(AclEntryList& list, size_t at, uint16_t rights) {
  list.bytes[at] = static_cast<uint8_t>(rights);
  list.bytes[at + 1] = static_cast<uint8_t>(rights >> 8);
}

}  // namespace

Status AclValidate(const AclEntryList& list) {
  Result<size_t> used = AclListUsedBytes(list.bytes);
  return used.ok() ? NO_ERROR : used.status();
}

bool AclIsEverybody(const AclEntryList& list, size_t entry) {
  return entry < kAclListSize && list.bytes[entry] == 0;
}

size_t AclEntrySize(const AclEntryList& list, size_t entry) {
  return entry < kAclListSize ? (list.bytes[entry] & kAclLengthBits) + kAclEntryOverhead : 0;
}

std::optional<size_t> AclNextEntry(const AclEntryList& list, size_t entry) {
  if (!IsSoundEntry(list, entry) || AclIsEverybody(list, entry)) return std::nullopt;
  const size_t next = entry + AclEntrySize(list, entry);
  if (!IsSoundEntry(list, next)) return std::nullopt;
  return next;
}

std::optional<size_t> AclFindEntry(const AclEntryList& list, int n) {
  size_t entry = 0;
  if (!IsSoundEntry(list, entry)) return std::nullopt;
  // With n = -1 the loop runs until the everybody entry and returns the offset behind it. It ends
  // on damaged lists too, because each step moves forward and AclNextEntry gives none once an
  // entry would pass the end.
  for (int i = 0; n < 0 || i < n; ++i) {
    if (AclIsEverybody(list, entry)) {
      if (n < 0) return entry + kAclEntryOverhead;
      return std::nullopt;
    }
    const std::optional<size_t> next = AclNextEntry(list, entry);
    if (!next) return std::nullopt;
    entry = *next;
  }
  return entry;
}

size_t AclUsedBytes(const AclEntryList& list) {
  const std::optional<size_t> end = AclFindEntry(list, -1);
  // Reporting a damaged list as full makes AclFreeBytes return 0.
  return end ? *end : kAclListSize;
}

size_t AclFreeBytes(const AclEntryList& list) { return kAclListSize - AclUsedBytes(list); }

std::optional<size_t> AclDecodeEntry(const AclEntryList& list, size_t entry, AclDecoded& decoded) {
  decoded = {};
  // No next entry is returned for damage as well as for the end. The name tells them apart: it is
  // empty when this entry is damaged and "*" for everybody.
  if (!IsSoundEntry(list, entry)) return std::nullopt;
  const size_t length = list.bytes[entry] & kAclLengthBits;
  const size_t rights_at = entry + 1 + length;
  decoded.rights = static_cast<uint16_t>(list.bytes[rights_at] | (list.bytes[rights_at + 1] << 8));
  if (AclIsEverybody(list, entry)) {
    decoded.name = "*";
    return std::nullopt;
  }
  decoded.name.assign(reinterpret_cast<const char*>(&list.bytes[entry + 1]), length);
  if ((list.bytes[entry] & kAclExact) == 0) decoded.name += '*';
  return AclNextEntry(list, entry);
}

size_t AclEncodedSize(const AclDecoded& decoded) {
  return NameOf(decoded).name.size() + kAclEntryOverhead;
}

bool AclEncodeEntry(AclEntryList& list, size_t entry, const AclDecoded& decoded) {
  const NamePart part = NameOf(decoded);
  if (part.name.size() > kAclNameMax || entry + AclEncodedSize(decoded) > kAclListSize) {
    return false;
  }
  const size_t length = part.name.size();
  // The flag is left out for an empty name, because any set bit would keep the byte from being
  // read as the everybody entry.
  list.bytes[entry] = length == 0 ? 0 : static_cast<uint8_t>(length | (part.exact ? kAclExact : 0));
  std::copy(part.name.begin(), part.name.end(), list.bytes.begin() + entry + 1);
  PutRights(list, entry + 1 + length, decoded.rights);
  return true;
}

bool AclInsertEntry(AclEntryList& list, const AclDecoded& decoded, int n) {
  const NamePart part = NameOf(decoded);
  if (n < 0 || part.name.empty() || part.name.size() > kAclNameMax) return false;
  const std::optional<size_t> entry = AclFindEntry(list, n);
  // The end is located before anything moves. This also proves the whole list sound, as the walk
  // fails at damage anywhere before the everybody entry.
  const std::optional<size_t> used = AclFindEntry(list, -1);
  if (!entry || !used) return false;
  const size_t size = AclEncodedSize(decoded);
  if (kAclListSize - *used < size) return false;
  // Moves everything from entry n up to the end, everybody entry included, so inserting at the
  // index of the everybody entry puts the new one last among the named entries.
  std::memmove(&list.bytes[*entry + size], &list.bytes[*entry], *used - *entry);
  return AclEncodeEntry(list, *entry, decoded);
}

bool AclDeleteEntry(AclEntryList& list, int n) {
  if (n < 0) return false;
  const std::optional<size_t> entry = AclFindEntry(list, n);
  const std::optional<size_t> used = AclFindEntry(list, -1);
  if (!entry || !used || AclIsEverybody(list, *entry)) return false;
  const size_t size = AclEntrySize(list, *entry);
  // With entries of 6, 5 and 3 bytes, deleting entry 0 moves 8 bytes from offset 6 to 0. The fill
  // then clears offsets 8 to 13, so no remains of old entries stay behind the list.
  std::memmove(&list.bytes[*entry], &list.bytes[*entry + size], *used - *entry - size);
  std::fill(list.bytes.begin() + static_cast<ptrdiff_t>(*used - size),
            list.bytes.begin() + static_cast<ptrdiff_t>(*used), 0);
  return true;
}

bool AclReplaceEntry(AclEntryList& list, const AclDecoded& decoded, int n) {
  if (n < 0) return false;
  const std::optional<size_t> entry = AclFindEntry(list, n);
  // Finding entry n checks the list only as far as that entry; the validation covers the rest,
  // which an overwrite in place would not look at.
  if (!entry || AclValidate(list) != NO_ERROR) return false;
  const NamePart part = NameOf(decoded);
  // The everybody entry stays the list's end, and no named entry becomes one.
  if (AclIsEverybody(list, *entry) != part.name.empty()) return false;
  const size_t old_size = AclEntrySize(list, *entry);
  const size_t new_size = AclEncodedSize(decoded);
  if (old_size == new_size) return AclEncodeEntry(list, *entry, decoded);
  // The old entry's bytes count as free because it is deleted first. All conditions of the
  // insertion must be checked here, since a refusal after the deletion would lose the entry.
  if (part.name.size() > kAclNameMax || AclFreeBytes(list) + old_size < new_size) return false;
  return AclDeleteEntry(list, n) && AclInsertEntry(list, decoded, n);
}

void AclSetEverybody(AclEntryList& list, uint16_t rights) {
  list = AclEntryList::Everybody(rights);
}

}  // namespace qm::netadmin
