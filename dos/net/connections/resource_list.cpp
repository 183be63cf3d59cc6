/*
 * Turns the bytes of server replies into SharedResource values and decides which of them a list
 * admits; it makes no calls itself. ResourceOf reads the reply about one resource, SharesOf a
 * whole list of shares, and Admits holds a resource against a filter. Texts, kinds and list
 * entries are read only as far as the reply reaches, so a short reply leaves defaults or gives
 * fewer shares.
 */
#include "dos/net/connections/resource_list.h"

#include <algorithm>

#include "base/text.h"

namespace qm::net {
namespace {

constexpr size_t kDescriptionAt = 2, kDescriptionSize = 64;
constexpr size_t kPathAt = 66, kKindAt = 154, kSubKindAt = 172;
constexpr size_t kShareEntriesAt = 8, kShareEntry = 20, kShareName = 13;
constexpr size_t kRemarkSize = 64;

std::string TextAt(Bytes bytes, size_t at, size_t size) {
  // A field beyond the end is empty, and one that the end cuts through gives the part that is
  // there.
  if (at >= bytes.size()) return {};
  return std::string(
      TrimRight(UpToNul(AsText(bytes.subspan(at, std::min(size, bytes.size() - at))))));
}

}  // namespace

ResourceFilter PrintJobFilter() {
  return {.directories = false,
          .kinds = {0, 1, 2, 3, 4, 5, 6, 7, 8, kOtherServer, kSpoolerQueue, kAnyDevice}};
}

SharedResource ResourceOf(std::string name, Bytes reply, uint16_t filled) {
  // Only the filled part counts; bytes behind it in the buffer are no answer. The first() call
  // needs the smaller of the two sizes.
  const Bytes given = reply.first(std::min<size_t>(filled, reply.size()));
  SharedResource resource;
  resource.name = std::move(name);
  ByteReader reader(given);
  resource.rights = reader.U16();
  resource.description = TextAt(given, kDescriptionAt, kDescriptionSize);
  if (given.size() >= kPathAt + 2 && given[kPathAt] == '\\' && given[kPathAt + 1] == '\\') {
    // A path starting with two backslashes settles the kind, and the kind word at 154 is then not
    // looked at.
    resource.kind = kOtherServer;
  } else if (given.size() >= kKindAt + 2) {
    // Low byte first: 0x03 followed by 0x01 is 0x0103.
    resource.kind = static_cast<uint16_t>(given[kKindAt] | given[kKindAt + 1] << 8);
  }
  if (given.size() > kSubKindAt) resource.sub_kind = given[kSubKindAt];
  return resource;
}

std::vector<SharedResource> SharesOf(Bytes reply, bool directories) {
  ByteReader reader(reply);
  const uint16_t result = reader.U16();
  const uint16_t base = reader.U16();
  const uint16_t count = reader.U16();
  if (!reader.ok() || result != 0) return {};
  std::vector<SharedResource> shares;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kShareEntriesAt + i * kShareEntry;
    // The count is the reply's own claim; reading stops at the last entry that is wholly inside.
    // Entry 2 takes bytes 48 to 67.
    if (at + kShareEntry > reply.size()) break;
    ByteReader entry(reply.subspan(at, kShareEntry));
    SharedResource share;
    share.name = std::string(TrimRight(UpToNul(entry.Text(kShareName))));
    // The byte after the 13 of the name is passed over, which puts the type at 14 and the remark
    // at 16.
    entry.Skip(1);
    const uint16_t type = entry.U16();
    // With a base of 0x0100, a remark of 0x0130 is the text at byte 48 of the reply.
    const uint16_t remark = entry.U16();
    if (share.name.empty() || share.name.ends_with('$')) continue;
    // Type 0 is a directory; every other type belongs to the list of devices.
    if ((type == 0) != directories) continue;
    // The remark's pointer counts from the base; one that leaves the buffer gives no remark.
    if (remark >= base) share.description = TextAt(reply, remark - base, kRemarkSize);
    share.kind = directories ? 0 : kOtherServer;
    shares.push_back(std::move(share));
  }
  return shares;
}

bool Admits(const ResourceFilter& filter, const SharedResource& resource, bool rights_known) {
  if (!filter.directories) {
    // An empty list of kinds admits every kind.
    if (!filter.kinds.empty() &&
        std::find(filter.kinds.begin(), filter.kinds.end(), resource.kind) == filter.kinds.end()) {
      return false;
    }
    // The sub-kind is held only against resources of the kind it belongs to, or against all with
    // kAnyDevice; the others pass untested.
    const bool checked = filter.sub_kind_of == kAnyDevice || filter.sub_kind_of == resource.kind;
    if (filter.sub_kind && checked && resource.sub_kind != *filter.sub_kind) return false;
  }
  // All the rights asked for must be present: 0x03 satisfies a filter of 0x01, but 0x02 does not
  // satisfy 0x03. Unknown rights do not exclude a resource.
  return !rights_known || (resource.rights & filter.rights) == filter.rights;
}

}  // namespace qm::net
