#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/endian.h"
#include "base/status.h"
#include "client/api/records.h"
#include "formats/account_records.h"

// The private clipboard formats in which the network manager hands accounts and ACL groups from
// one running copy to another, and the text put beside them. The blocks come from another
// program, so a block is taken only when its size is exactly what its counts say.
namespace qm::netadmin {

constexpr std::string_view kAccountClipFormat = "QADM:Account";
constexpr std::string_view kGroupClipFormat = "QADM:Group";
constexpr uint16_t kAccountClipVersion = 1;
constexpr uint16_t kGroupClipVersion = 2;
// The text of either format fills at most this many bytes.
constexpr size_t kClipTextSize = 1024;

enum AccountKind : uint16_t { kIndividualAccount = 1, kWildcardAccount = 2 };

struct ClipHeader {
  Le16 version;
  Le16 count;
  std::array<uint8_t, 128> group{};  // an AclGroupRecord; zero in an account block
};
static_assert(sizeof(ClipHeader) == 132);

// One account of a block, with its group names.
struct ClipAccount {
  Le16 kind;
  USER_ACCOUNT account;
  AliasRecord alias;
};
static_assert(sizeof(ClipAccount) == 258);

constexpr size_t kAccountClipSize = sizeof(ClipHeader) + sizeof(ClipAccount);  // 390
constexpr size_t GroupClipSize(size_t members) {
  return sizeof(ClipHeader) + members * sizeof(ClipAccount);
}

constexpr uint16_t KindOf(const USER_ACCOUNT& account) {
  return account.UA_name.view().find('*') != std::string_view::npos ? kWildcardAccount
                                                                    : kIndividualAccount;
}
ClipAccount MakeClipAccount(const USER_ACCOUNT& account, const AliasRecord& alias);

ByteVector EncodeAccountClip(const USER_ACCOUNT& account, const AliasRecord& alias);
// The account of a block: version and count 1 and a known kind, else ERROR_INVALID_DATA; a block
// of another size than 390 bytes ERROR_BAD_LENGTH.
Result<ClipAccount> DecodeAccountClip(Bytes block);

struct GroupClip {
  AclGroupRecord group;
  std::vector<ClipAccount> members;
};
ByteVector EncodeGroupClip(const AclGroupRecord& group, std::span<const ClipAccount> members);
// Version 2 and a size of exactly 132 + 258 bytes a member, else ERROR_INVALID_DATA or
// ERROR_BAD_LENGTH. The kinds of the members are checked as each is pasted.
Result<GroupClip> DecodeGroupClip(Bytes block);

// The text beside the blocks, for other programs: names, kind and description, never the
// encoded password.
std::string AccountClipText(std::string_view control_dir, const USER_ACCOUNT& account);
std::string GroupClipText(std::string_view control_dir, const AclGroupRecord& group,
                          size_t members);

}  // namespace qm::netadmin
