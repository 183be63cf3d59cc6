#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/fixed_text.h"
#include "formats/resource_record.h"
#include "tools/netadmin/store/resource_type.h"

// What the network manager writes into a resource's header: the description with its icon tag,
// and the path area. And the manager's in-memory form of a resource.
namespace qm::netadmin {

using Description = FixedText<64>;

// A description's text and the tag behind its last "<", when a ">" closes that tag.
struct DescriptionParts {
  std::string_view text;  // the whole description when it has no tag
  std::string_view tag;
};
// Reads within the field: a description may fill its 64 bytes without a NUL.
DescriptionParts SplitDescription(const Description& description);
// The text cut so that the tag part "<tag>" fits behind it; no tag part for an empty tag.
void ComposeDescription(Description& field, std::string_view text, std::string_view tag);
// Keeps the text and replaces the tag by the letter of the group's icon.
void SetDescriptionIcon(Description& description, uint16_t group, uint16_t icon_id);

// The path area but its last byte (the drive type) is cleared and the text stored with its
// length. A text longer than the area holds would be stored cut, naming another path: callers
// check ResourcePathFits first and refuse such a text with a message.
void SetResourcePath(ResourceRecord& record, std::string_view text);
constexpr bool ResourcePathFits(std::string_view text) { return text.size() <= kResourcePathMax; }
// The first 16 bytes of the path area hold a blank and up to 15 characters of the name.
void SetQueuePath(ResourceRecord& record, std::string_view name);
// The same with the device's name; an unknown code stores the blank alone.
void SetDevicePath(ResourceRecord& record, int16_t code);

constexpr size_t kStoredResourceNameMax = 12;

enum ResourceItemMode : uint16_t {
  kItemAdding = 0,
  kItemModifying = 1,  // an existing resource, or a pasted one being renamed
};

// One shared resource as the resources page and its dialogs hold it.
struct ResourceItem {
  std::string name;         // up to 12 characters
  ResourceRecord header{};  // record 0; template_count counts the templates
  uint16_t kind = 0;
  uint16_t resource_class = 0;
  uint16_t global = 0;
  uint16_t icon_id = 0;  // the program's pointer shown for the resource
  uint16_t mode = kItemAdding;

  ResourceTypeCode type() const { return MakeResourceType(global != 0, kind, resource_class); }
};

// The item of a resource read from its file: kind, class and global from the name and header;
// the icon that the description's tag selects, else its group's first.
ResourceItem MakeResourceItem(std::string_view name, const ResourceRecord& header);
// The icon of the item's description, else its group's first.
uint16_t ItemIconId(const ResourceItem& item);

}  // namespace qm::netadmin
