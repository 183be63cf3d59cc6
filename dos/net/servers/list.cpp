#include "dos/net/servers/list.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos/net/servers/calls.h"

namespace qm::net {
namespace {

constexpr size_t kCapacity = ServerList::kMostLogins + ServerList::kMostServers;
constexpr size_t kNameLength = 15;

using EntryBytes = std::array<uint8_t, kServerEntrySize>;

EntryBytes MakeEntry(std::string_view text, uint8_t adapter) {
  EntryBytes entry{};
  std::memcpy(entry.data(), text.data(), std::min(text.size(), kServerTextSize - 1));
  entry[kServerTextSize] = static_cast<uint8_t>(adapter & kAdapterMask);
  return entry;
}

// Orders two entries by their texts, byte by byte through the collating table.
bool Before(const EntryBytes& a, const EntryBytes& b, const std::array<uint8_t, 256>* collating) {
  for (size_t i = 0; i < kServerEntrySize; ++i) {
    const uint8_t x = collating ? (*collating)[a[i]] : a[i];
    const uint8_t y = collating ? (*collating)[b[i]] : b[i];
    if (x != y) return x < y;
  }
  return false;
}

}  // namespace

ServerList::ServerList(Dos& dos) : dos_(dos), memory_(dos, (kCapacity + 1) * kServerEntrySize) {
  if (ok()) *Entry(0) = 0xFF;
}

uint8_t* ServerList::Entry(size_t index) const {
  std::optional<MutableBytes> bytes =
      dos_.At(memory_.block() + static_cast<uint32_t>(index * kServerEntrySize), kServerEntrySize);
  return bytes ? bytes->data() : nullptr;
}

void ServerList::Read(const std::array<uint8_t, 256>* collating) {
  if (!ok()) return;
  std::vector<EntryBytes> logins;
  for (uint16_t index = 0; logins.size() < kMostLogins; ++index) {
    const std::optional<ListedName> name = LoginEntry(dos_, index);
    if (!name) break;
    logins.push_back(MakeEntry("\\\\" + name->name, name->adapter));
  }
  std::vector<EntryBytes> servers;
  for (uint16_t index = 0; servers.size() < kMostServers; ++index) {
    const std::optional<ListedName> name = ServerEntry(dos_, index);
    if (!name) break;
    servers.push_back(MakeEntry("(" + name->name + ")", name->adapter));
  }
  const auto order = [collating](const auto& a, const auto& b) { return Before(a, b, collating); };
  std::ranges::sort(logins, order);
  std::ranges::sort(servers, order);
  size_ = 0;
  for (const std::vector<EntryBytes>* run : {&logins, &servers}) {
    for (const EntryBytes& entry : *run) std::memcpy(Entry(size_++), entry.data(), entry.size());
  }
  *Entry(size_) = 0xFF;
}

std::string ServerList::text(size_t index) const {
  const uint8_t* entry = index < size_ ? Entry(index) : nullptr;
  if (!entry) return {};
  const auto* chars = reinterpret_cast<const char*>(entry);
  return std::string(chars, strnlen(chars, kServerTextSize));
}

uint8_t ServerList::adapter(size_t index) const {
  const uint8_t* entry = index < size_ ? Entry(index) : nullptr;
  return entry ? static_cast<uint8_t>(entry[kServerTextSize] & kAdapterMask) : 0xFF;
}

bool ServerList::logged_in(size_t index) const { return text(index).starts_with("\\\\"); }

uint8_t ServerList::marks(size_t index) const {
  const uint8_t* entry = index < size_ ? Entry(index) : nullptr;
  return entry ? static_cast<uint8_t>(entry[kServerTextSize] & kLoginMarks) : 0;
}

void ServerList::set_marks(size_t index, uint8_t marks) {
  if (uint8_t* entry = index < size_ ? Entry(index) : nullptr) {
    entry[kServerTextSize] =
        static_cast<uint8_t>((entry[kServerTextSize] & kAdapterMask) | (marks & kLoginMarks));
  }
}

bool ServerList::several_adapters() const {
  for (size_t i = 1; i < size_; ++i) {
    if (adapter(i) != adapter(0)) return true;
  }
  return false;
}

std::string ServerList::NameOf(std::string_view text) {
  std::string name;
  for (const char c : text) {
    if (c == '(' || c == ')' || c == '\\') continue;
    if (c == ' ' || c == '\0') break;
    name.push_back(c);
  }
  if (name.size() > kNameLength) name.resize(kNameLength);
  return name;
}

}  // namespace qm::net
