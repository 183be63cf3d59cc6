#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/fixed_text.h"
#include "base/status.h"
#include "formats/resource_record.h"
#include "tools/netadmin/store/resource_header.h"
#include "tools/netadmin/store/resources.h"

// A shared resource on the clipboard, as one network manager gives it to another: where it came
// from, its name and type, its header and, for a shared directory, its file templates.
namespace qm::netadmin {

#pragma pack(push, 1)
struct ResourceClipHeader {
  FixedText<128> control_dir;  // the source control directory
  FixedText<12> name;          // no NUL when 12 characters
  std::array<uint8_t, 20> reserved{};
  Le16 type;              // ResourceTypeCode
  Le32 size;              // of the whole object: this header and the templates behind it
  ResourceRecord header;  // template_count counts the templates that follow
};
#pragma pack(pop)
static_assert(sizeof(ResourceClipHeader) == 873);

// The private format's name, which both sides register.
constexpr std::string_view kResourceClipFormat = "QADM:Resource";

struct ResourceClip {
  std::string control_dir;
  std::string name;
  ResourceRecord header{};
  ResourceTemplates templates;
};

// The object for the clipboard: the header and the templates behind it.
ByteVector EncodeResourceClip(const ResourceClip& clip);
// The object as another program gave it. ERROR_INVALID_DATA unless its size is exactly the one
// its template count gives, the name is one a resource may have, and every access list holds.
Result<ResourceClip> DecodeResourceClip(Bytes bytes);

// The text that goes on the clipboard beside the object, for programs that know only text.
std::string ResourceClipText(const ResourceClip& clip, bool directory);

// Creates the pasted resource's files (its header, then its templates). With `replace` the
// existing resource of the name is read first and deleted; when the new resource cannot be
// written, the old one is written back. A resource whose record file is still there after the
// delete is not replaced (ERROR_ACCESS_DENIED, or the code of the delete).
Status PasteResourceFiles(std::string_view control_dir, const ResourceClip& clip, bool replace);

}  // namespace qm::netadmin
