#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "formats/resource_record.h"

// The editing of an access list in its 512-byte field, as every dialog does it. Entries are
// found by their offset in the list; n counts the entries from 0, and the everybody entry of a
// list with k named entries is entry k.
//
// Every operation stays within the 512 bytes. A list from a file or the clipboard is checked
// with AclValidate first; the other operations treat a damaged list as having no entry where
// the damage begins, and refuse to change it.
namespace qm::netadmin {

// An entry as the dialogs show it: the name, with "*" behind a prefix name; the everybody entry
// is "*" alone.
struct AclDecoded {
  std::string name;
  uint16_t rights = 0;
  friend bool operator==(const AclDecoded&, const AclDecoded&) = default;
};

// ERROR_INVALID_DATA for a list with a name over 16 characters or no everybody entry.
Status AclValidate(const AclEntryList& list);

bool AclIsEverybody(const AclEntryList& list, size_t entry);
// The bytes that the entry takes: its name's length plus 3.
size_t AclEntrySize(const AclEntryList& list, size_t entry);
// The entry behind `entry`; none behind the everybody entry or where the list is damaged.
std::optional<size_t> AclNextEntry(const AclEntryList& list, size_t entry);
// Entry n; none past the everybody entry. n = -1 gives the position behind the everybody entry.
std::optional<size_t> AclFindEntry(const AclEntryList& list, int n);
// The bytes up to and including the everybody entry, and the 512 bytes less those; a damaged
// list has no room.
size_t AclUsedBytes(const AclEntryList& list);
size_t AclFreeBytes(const AclEntryList& list);

// The decoded entry and the entry behind it (none behind the everybody entry).
std::optional<size_t> AclDecodeEntry(const AclEntryList& list, size_t entry, AclDecoded& decoded);
// The bytes a decoded entry needs: its name without a trailing "*", plus 3.
size_t AclEncodedSize(const AclDecoded& decoded);
// Writes the entry at `entry`, its length byte included. The caller has made room. False for a
// name over 16 characters or an entry that would not end within the list.
bool AclEncodeEntry(AclEntryList& list, size_t entry, const AclDecoded& decoded);

// Inserts a named entry before entry n. False, with the list unchanged, when entry n does not
// exist, the list has too few free bytes, or the name is empty, "*" or over 16 characters.
bool AclInsertEntry(AclEntryList& list, const AclDecoded& decoded, int n);
// Removes named entry n. False for the everybody entry or a missing entry.
bool AclDeleteEntry(AclEntryList& list, int n);
// Replaces entry n, with the rights the decoded form carries. The everybody entry takes only
// "*" (new rights); a named entry only another name. False, with the list unchanged, when the
// replacement does not fit.
bool AclReplaceEntry(AclEntryList& list, const AclDecoded& decoded, int n);
// The list becomes the everybody entry alone.
void AclSetEverybody(AclEntryList& list, uint16_t rights);

}  // namespace qm::netadmin
