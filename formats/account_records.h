#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/endian.h"
#include "base/fixed_text.h"
#include "base/status.h"
#include "client/api/records.h"

// The account database of a control directory: three files of 128-byte records. ACCOUNTS holds
// USER_ACCOUNT records; record i of ALIASES holds the group names of account i; ACLGROUP holds
// the groups.
namespace qm {

constexpr size_t kAccountRecordSize = 128;
static_assert(sizeof(USER_ACCOUNT) == kAccountRecordSize);

constexpr size_t kGroupNameMax = 16;
constexpr size_t kAclGroupCount = 64;  // records of ACLGROUP

// The group names of one account, each NUL-terminated, ended by an empty name.
struct AliasRecord {
  std::array<char, 128> names{};

  // Calls `visit` with each name, within the record: the last name may end at the record's end
  // without a NUL. Stops early when `visit` returns false.
  template <typename Visit>
  void ForEachName(Visit visit) const;

  // The names. A name of more than 16 characters is ERROR_INVALID_DATA.
  Result<std::vector<std::string>> Names() const;
  // Adds a name behind the others while the record keeps room for the closing empty name.
  // ERROR_INVALID_DATA for an empty name or one over 16 characters, ERROR_BUFFER_OVERFLOW when
  // it does not fit.
  Status Add(std::string_view name);
};
static_assert(sizeof(AliasRecord) == 128);

// One ACL group. A record whose first byte is 0 is free.
struct AclGroupRecord {
  FixedText<16> name;  // may fill its field without a NUL
  FixedText<32> description;
  Le16 sequence;
  std::array<uint8_t, 78> reserved{};

  bool IsFree() const { return name.chars[0] == '\0'; }
};
static_assert(sizeof(AclGroupRecord) == 128);

template <typename Visit>
void AliasRecord::ForEachName(Visit visit) const {
  std::string_view rest(names.data(), names.size());
  while (!rest.empty() && rest.front() != '\0') {
    const std::string_view name = UpToNul(rest);
    if (!visit(name)) return;
    rest.remove_prefix(std::min(rest.size(), name.size() + 1));
  }
}

}  // namespace qm
