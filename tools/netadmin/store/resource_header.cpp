/*
 * Edits the description and path fields of a resource record and derives list items from it. The
 * description may carry an icon tag in angle brackets, which SplitDescription takes off and
 * ComposeDescription puts back, so both must keep to the same form. MakeResourceItem joins the
 * packed type with that tag.
 */
#include "tools/netadmin/store/resource_header.h"

#include <algorithm>

#include "base/text.h"

namespace qm::netadmin {

namespace {

constexpr size_t kQueueNameMax = 15;

// Fills the first 16 bytes of the path area with a blank and the name.
void SetNamePath(ResourceRecord& record, std::string_view name) {
  // Queue Q1 is stored as " Q1" with length 3; 15 characters and the blank fill the 16 bytes. The
  // rest of the path area keeps its values.
  const std::string text = Concat(" ", name.substr(0, kQueueNameMax));
  record.path.name.fill('\0');
  std::copy(text.begin(), text.end(), record.path.name.begin());
  record.path_length = static_cast<uint16_t>(text.size());
}

}  // namespace

DescriptionParts SplitDescription(const Description& description) {
  const std::string_view whole = description.view();
  // The last "<" decides: "A<B <X>" splits into "A<B " and "X". Text behind the ">" is in neither
  // part.
  const size_t open = whole.rfind('<');
  if (open != std::string_view::npos) {
    const size_t close = whole.find('>', open + 1);
    if (close != std::string_view::npos) {
      return {whole.substr(0, open), whole.substr(open + 1, close - open - 1)};
    }
  }
  return {whole, {}};
}

void ComposeDescription(Description& field, std::string_view text, std::string_view tag) {
  std::string tag_part = tag.empty() ? std::string() : Concat("<", tag, ">");
  // The tag has precedence and the text is cut to what remains. Limiting the tag first keeps the
  // subtraction below from wrapping.
  tag_part.resize(std::min(tag_part.size(), Description::capacity()));
  const std::string composed =
      Concat(text.substr(0, Description::capacity() - tag_part.size()), tag_part);
  field.Assign(composed);
}

void SetDescriptionIcon(Description& description, uint16_t group, uint16_t icon_id) {
  const char letter = IconTagFromId(icon_id, group);
  const std::string text(SplitDescription(description).text);
  // A zero letter drops any old tag too, since just the text part is carried over.
  ComposeDescription(description, text, letter != 0 ? std::string_view(&letter, 1) : "");
}

void SetResourcePath(ResourceRecord& record, std::string_view text) {
  // The fill clears the whole path area, so the drive type is saved across it.
  const uint8_t drive_type = record.path.drive_type;
  std::ranges::fill(MutableBytesOf(record.path), 0);
  record.path.drive_type = drive_type;
  const std::string_view stored = text.substr(0, kResourcePathMax);
  CopyBytes(AsBytes(stored), MutableBytesOf(record.path));
  record.path_length = static_cast<uint16_t>(stored.size());
}

void SetQueuePath(ResourceRecord& record, std::string_view name) { SetNamePath(record, name); }

void SetDevicePath(ResourceRecord& record, int16_t code) { SetNamePath(record, DeviceName(code)); }

uint16_t ItemIconId(const ResourceItem& item) {
  const uint16_t group = IconGroupOf(item.resource_class);
  const uint16_t tagged = IconIdFromTag(SplitDescription(item.header.description).tag, group);
  // A missing or unknown tag gives 0 and falls back to the group's first icon.
  return tagged != 0 ? tagged : FirstIconId(group);
}

ResourceItem MakeResourceItem(std::string_view name, const ResourceRecord& header) {
  ResourceItem item;
  item.name = std::string(name.substr(0, kStoredResourceNameMax));
  item.header = header;
  const ResourceTypeCode type = PackResourceType(name, header);
  item.kind = TypeKind(type);
  item.resource_class = TypeClass(type);
  item.global = TypeIsGlobal(type) ? 1 : 0;
  // Must follow the header and class assignments, because ItemIconId reads both.
  item.icon_id = ItemIconId(item);
  return item;
}

}  // namespace qm::netadmin
