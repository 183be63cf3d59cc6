#pragma once

#include <string_view>
#include <vector>

#include "base/status.h"
#include "formats/resource_record.h"

// The files of shared resources in a control directory. A resource file is an array of
// 707-byte records: record 0 is the resource's header, records 1 to n its file templates, n the
// header's template count. Results are NO_ERROR or the code of the call that failed;
// ERROR_INVALID_DATA stands for a short record or a damaged access list.
namespace qm::netadmin {

// A template that the file says is there could not be read.
constexpr Status ERROR_ACL_FILE_READ{10061};
// The root resource is never deleted.
constexpr Status ERROR_ROOT_RESOURCE = ERROR_INVALID_FUNCTION;

// Fewer bytes than this make no header.
constexpr uint32_t kMinimumHeaderBytes = 191;

using ResourceTemplates = std::vector<ResourceRecord>;

// Reads record 0 of the file at `path` into a zero-filled record; a header of 191 to 706 bytes
// reads its missing bytes as zeros.
Status ReadResourceHeader(std::string_view path, ResourceRecord& record);
// Writes record 0, keeping the file's read-only and hidden attributes.
Status WriteResourceHeader(std::string_view path, const ResourceRecord& record);

// The resource's templates. A file that ends before all of them gives those it holds; a record
// that is there but cannot be read is ERROR_ACL_FILE_READ, so that no caller takes the first
// templates for all of them.
Status ReadResourceTemplates(std::string_view control_dir, std::string_view name,
                             ResourceTemplates& templates);
// Writes the templates as records 1 to n, stores n in the header and cuts the file behind them
// (a failure of the cut is passed over). At most 255 templates.
Status WriteResourceTemplates(std::string_view control_dir, std::string_view name,
                              const ResourceTemplates& templates);

// Creates the record file of a new resource holding `header` (and the directory of a directory
// resource). With `replace` an existing record file is deleted first; without it an existing one
// fails the call and stays as it is. Record files of the root and of directory resources are
// read-only and hidden, those of device resources read-only.
Status CreateResourceFiles(std::string_view control_dir, std::string_view name,
                           const ResourceRecord& header, bool replace);
// Creates the file at `path` with the one record, read-only and hidden; for a new control
// directory.
Status CreateRootResourceRecord(std::string_view path, const ResourceRecord& header);
// Deletes the record file and, when it is left empty, the directory of a directory resource.
// The root "." gives ERROR_ROOT_RESOURCE and nothing is done.
Status DeleteResourceFiles(std::string_view control_dir, std::string_view name);

}  // namespace qm::netadmin
