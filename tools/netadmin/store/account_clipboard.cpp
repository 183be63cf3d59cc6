#include "tools/netadmin/store/account_clipboard.h"

#include <cstdio>
#include <cstring>

namespace qm::netadmin {
namespace {

template <typename... Args>
void AppendFormat(std::string& text, const char* format, Args... args) {
  char line[kClipTextSize];
  const int written = std::snprintf(line, sizeof line, format, args...);
  if (written > 0) text.append(line, std::min(static_cast<size_t>(written), sizeof line - 1));
}

std::string Cut(std::string text) {
  // The text block is 1024 bytes with its closing NUL.
  if (text.size() > kClipTextSize - 1) text.resize(kClipTextSize - 1);
  return text;
}

}  // namespace

ClipAccount MakeClipAccount(const USER_ACCOUNT& account, const AliasRecord& alias) {
  ClipAccount entry;
  entry.kind = KindOf(account);
  entry.account = account;
  entry.alias = alias;
  return entry;
}

ByteVector EncodeAccountClip(const USER_ACCOUNT& account, const AliasRecord& alias) {
  ClipHeader header;
  header.version = kAccountClipVersion;
  header.count = 1;
  const ClipAccount entry = MakeClipAccount(account, alias);
  ByteVector block;
  Append(block, BytesOf(header));
  Append(block, BytesOf(entry));
  return block;
}

Result<ClipAccount> DecodeAccountClip(Bytes block) {
  if (block.size() != kAccountClipSize) return ERROR_BAD_LENGTH;
  ByteReader reader(block);
  const auto header = reader.Read<ClipHeader>();
  const auto entry = reader.Read<ClipAccount>();
  if (header.version != kAccountClipVersion || header.count != 1) return ERROR_INVALID_DATA;
  if (entry.kind != kIndividualAccount && entry.kind != kWildcardAccount) {
    return ERROR_INVALID_DATA;
  }
  return entry;
}

ByteVector EncodeGroupClip(const AclGroupRecord& group, std::span<const ClipAccount> members) {
  ClipHeader header;
  header.version = kGroupClipVersion;
  header.count = static_cast<uint16_t>(members.size());
  std::memcpy(header.group.data(), &group, sizeof group);
  ByteVector block;
  block.reserve(GroupClipSize(members.size()));
  Append(block, BytesOf(header));
  for (const ClipAccount& member : members) Append(block, BytesOf(member));
  return block;
}

Result<GroupClip> DecodeGroupClip(Bytes block) {
  if (block.size() < sizeof(ClipHeader)) return ERROR_BAD_LENGTH;
  ByteReader reader(block);
  const auto header = reader.Read<ClipHeader>();
  if (header.version != kGroupClipVersion) return ERROR_INVALID_DATA;
  if (block.size() != GroupClipSize(header.count)) return ERROR_BAD_LENGTH;
  GroupClip clip;
  std::memcpy(&clip.group, header.group.data(), sizeof clip.group);
  clip.members.reserve(header.count);
  for (uint16_t i = 0; i < header.count; ++i) clip.members.push_back(reader.Read<ClipAccount>());
  if (!reader.ok()) return ERROR_BAD_LENGTH;
  return clip;
}

std::string AccountClipText(std::string_view control_dir, const USER_ACCOUNT& account) {
  std::string text;
  const std::string dir(control_dir);
  const std::string name(account.UA_name.view());
  const std::string description(account.UA_description.view());
  AppendFormat(text, "Control Directory:\t%s\n\n", dir.c_str());
  AppendFormat(text, "Account:\t\t%s\n", name.c_str());
  text += KindOf(account) == kWildcardAccount ? "Account Type:\t\tWildCard\n"
                                              : "Account Type:\t\tIndividual\n";
  AppendFormat(text, "Description:\t\t%-*s\n", 32, description.c_str());
  return Cut(std::move(text));
}

std::string GroupClipText(std::string_view control_dir, const AclGroupRecord& group,
                          size_t members) {
  std::string text;
  const std::string dir(control_dir);
  const std::string name(group.name.view());
  const std::string description(group.description.view());
  AppendFormat(text, "Control Directory:\t%s\n\n", dir.c_str());
  AppendFormat(text, "Group:\t\t\t%s\n", name.c_str());
  AppendFormat(text, "Description:\t\t%-*s\n", 32, description.c_str());
  AppendFormat(text, "Number of Accounts:\t%d\n", static_cast<int>(members));
  return Cut(std::move(text));
}

}  // namespace qm::netadmin
