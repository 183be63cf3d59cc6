/*
 * Packs a resource into one block of bytes for the clipboard, unpacks and checks such a block,
 * renders it as text, and writes a pasted resource into a control directory. Encoding and decoding
 * share ClipSize, so the template count, the size field and the block's length have to agree.
 * Pasting takes the decoded form and puts the old resource back when a replacement fails.
 */
#include "tools/netadmin/store/resource_clip.h"

#include <cstdio>

#include "base/text.h"
#include "tools/netadmin/store/acl_list.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/resource_list.h"

namespace qm::netadmin {

namespace {

constexpr size_t kRecordSize = sizeof(ResourceRecord);
constexpr size_t kTextWidth = 127;
constexpr size_t kDescriptionWidth = 64;

// The size that an object of `count` templates has.
constexpr size_t ClipSize(size_t count) { return sizeof(ResourceClipHeader) + count * kRecordSize; }

// Writes the resource's header and templates; the header alone for a resource without
// templates.
Status WriteResource(std::string_view control_dir, std::string_view name,
                     const ResourceRecord& header, const ResourceTemplates& templates,
                     bool replace) {
  // The header goes first; when it fails, no template is written.
  if (Status status = CreateResourceFiles(control_dir, name, header, replace)) return status;
  if (templates.empty()) return NO_ERROR;
  return WriteResourceTemplates(control_dir, name, templates);
}

}  // namespace

ByteVector EncodeResourceClip(const ResourceClip& clip) {
  ResourceClipHeader head{};
  head.control_dir.Assign(clip.control_dir);
  head.name.Assign(clip.name);
  head.type = PackResourceType(clip.name, clip.header);
  // A record takes 707 bytes, so two templates make 873 + 2 * 707 = 2287.
  head.size = static_cast<uint32_t>(ClipSize(clip.templates.size()));
  head.header = clip.header;
  // The count comes from the list, whatever the header passed in says, because the decoder sizes
  // the block by it.
  head.header.template_count = static_cast<uint8_t>(clip.templates.size());
  ByteVector bytes;
  Append(bytes, BytesOf(head));
  for (const ResourceRecord& record : clip.templates) Append(bytes, BytesOf(record));
  return bytes;
}

Result<ResourceClip> DecodeResourceClip(Bytes bytes) {
  ByteReader reader(bytes);
  const auto head = reader.Read<ResourceClipHeader>();
  if (!reader.ok()) return ERROR_INVALID_DATA;
  const size_t count = head.header.template_count;
  // Both the stated size and the real length must match, so a block with bytes left over is
  // refused as well as a short one. One template needs exactly 1580 bytes.
  if (head.size.value() != ClipSize(count) || bytes.size() != ClipSize(count)) {
    return ERROR_INVALID_DATA;
  }
  ResourceClip clip;
  clip.control_dir = std::string(head.control_dir.view());
  clip.name = std::string(head.name.view());
  clip.header = head.header;
  // The name becomes part of a file path when the resource is pasted, so it is checked before
  // anything uses it.
  if (!IsAcceptableResourceName(clip.name) || AclValidate(clip.header.acl) != NO_ERROR) {
    return ERROR_INVALID_DATA;
  }
  clip.templates.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    ResourceRecord record = reader.Read<ResourceRecord>();
    if (!reader.ok() || AclValidate(record.acl) != NO_ERROR) return ERROR_INVALID_DATA;
    // Replaces whatever the sender put into this byte, so a pasted template carries the mark in
    // any case.
    record.template_count = kTemplateMark;
    clip.templates.push_back(record);
  }
  return clip;
}

std::string ResourceClipText(const ResourceClip& clip, bool directory) {
  const auto line = [](const char* format, int width, std::string_view value) {
    const std::string text(value);
    // The first call only measures and the second writes. The width pads short values with blanks
    // on the right but does not cut long ones.
    const int size = std::snprintf(nullptr, 0, format, width, text.c_str());
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, format, width, text.c_str());
    return out;
  };
  return Concat(
      "Control Directory:\t", clip.control_dir, "\n\n", "Resource:\t", clip.name, "\n",
      line("Description:\t%-*s\n", kDescriptionWidth, clip.header.description.view()),
      line(directory ? "Path:\t\t%-*s\n" : "Type:\t\t%-*s\n", kTextWidth, clip.header.path_text()));
}

Status PasteResourceFiles(std::string_view control_dir, const ResourceClip& clip, bool replace) {
  // Nothing is saved on this branch, and the first error of the write is returned as it is.
  if (!replace) {
    return WriteResource(control_dir, clip.name, clip.header, clip.templates, false);
  }
  // What is replaced is kept until the new resource stands.
  const std::string path = BuildResourceRecordPath(control_dir, clip.name);
  ResourceRecord old_header;
  // Header and templates are both read before the delete, so a failed read leaves the old resource
  // untouched.
  if (Status status = ReadResourceHeader(path, old_header)) return status;
  ResourceTemplates old_templates;
  if (Status status = ReadResourceTemplates(control_dir, clip.name, old_templates)) return status;
  if (Status status = DeleteResourceFiles(control_dir, clip.name)) return status;
  if (ResourceRecordExists(control_dir, clip.name)) return ERROR_ACCESS_DENIED;

  const Status written = WriteResource(control_dir, clip.name, clip.header, clip.templates, true);
  if (written != NO_ERROR) {
    // The result of putting the old resource back is dropped; the caller gets the error that
    // stopped the new one.
    Ignore(WriteResource(control_dir, clip.name, old_header, old_templates, true));
  }
  return written;
}

}  // namespace qm::netadmin
