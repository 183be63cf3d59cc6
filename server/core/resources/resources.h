#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/endian.h"
#include "base/fixed_text.h"
#include "base/status.h"
#include "server/core/files/files.h"
#include "server/core/kernel/request_block.h"
#include "server/core/objects/bodies.h"
#include "server/core/objects/objects.h"

// The shared resources: one RESOURCE object below "\RESOURCE" per resource of the control
// directory, with its access list and file templates, and the requests of the resource class.
// Every client path reaches the local file system through a resource and through the one path
// normaliser below, which keeps it inside the resource.
//
// Thread safety: the resources are rebuilt only with the server paused; every other call may be
// made from any thread.
namespace qm::core {

// Builds "\RESOURCE" and its resources (SRV messages 41 to 44 for what fails).
Status InitResourceModule();
// Lets the present resources go as their last references drop (open files keep working) and
// builds them afresh.
Status UpdateResources();

// A client's text below a resource made safe: a text with "..", ":", "/" or a control character
// is ERROR_PATH_NOT_FOUND; "." components and doubled backslashes are collapsed and no leading
// backslash is kept. The one normaliser for paths, rename targets, the contents of indirect
// files and pipe names.
Status NormaliseClientPath(std::string_view text, std::string* normalised);

// The types of the FILE objects that the resources make: a file or directory below a share, a
// named pipe below "PIPE", a path on another server's resource. The close callback closes the
// file or pipe when one is open (and counts dwOpenFiles down); the release callback frees the
// body with what it holds.
extern const ObjectType kFileType;
extern const ObjectType kPipeFileType;
extern const ObjectType kOtherServerFileType;

// The check that a pattern walk on `file` (a delete or rename with wildcards) runs for each path
// that it is about to touch, each rename target included: the same checks as an open of that
// path through the file's resource with `rights` (the escape rules, the control directory's
// system files, device names, the file templates). `file` must outlive the check.
MatchCheck ResourceMatchCheck(const FileBody& file, uint32_t rights);

// Opens "\RESOURCE\" + `path` (a leading backslash dropped) with `rights` for the connection
// `owner`, and gives the FILE object's handle and a reference to its body. With `audit`, the
// open or its refusal is audited as the configuration asks. ERROR_INVALID_HANDLE (and nothing
// held) when the path names no file.
Status NewResourceObject(std::string_view path, uint32_t rights, uint32_t owner, uint32_t* handle,
                         ObjectRef* file, bool audit);

// Opens an existing file of a network path ("\\SERVER\RES\DIR\FILE", or "RES\DIR\FILE") for a
// connection's request that the server carries out itself, such as copying a file into a print
// job: through the connection's rights (read access needs R, write access W) and the same
// checks as any client path. `open_mode` is DosOpen's; `file` receives the handle, which the
// caller closes with os2::DosClose.
Status OpenFullPathFile(std::string_view network_path, uint32_t owner, uint32_t open_mode,
                        os2::HFILE* file);

// The requests of the resource class.
Status DoResourceRq(SXB& sxb);

// Functions of the resource class.
enum ResourceFunction : uint32_t {
  kResResolvePath = 1,
  kResClose = 7,
  kResOpen = 8,
  kResInfo = 9,
  kResAccess = 10,
};

// The bytes that the path translation writes at most, its NUL included.
constexpr size_t kResolvedPathSize = 128;

// Added to the rights of the replies when resource access lists are off.
constexpr uint16_t kRightsWithoutAcls = 0xFFA0;
// Set in the rights of an information reply when the resource is another server's.
constexpr uint16_t kAliasMark = 0x0008;

// The reply of the information request.
struct ResourceInfoReply {
  Le16 rights;
  FixedText<64> description;
  Le16 pathLength;
  std::array<char, 88> path;  // cut to fit in front of the kind
  Le16 kind;                  // ResourceKind
  std::array<uint8_t, 17> reserved;
};
static_assert(sizeof(ResourceInfoReply) == 175);

// The reply of the access request: the rights and what the resource's record holds behind its
// path length (a printer's settings).
struct ResourceAccessReply {
  Le16 rights;
  std::array<uint8_t, 114> fields;
  std::array<uint8_t, 13> reserved;
};
static_assert(sizeof(ResourceAccessReply) == 129);

}  // namespace qm::core
