#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/os2/files.h"

// The files that programs read at run time but never change, such as message files. They are
// installed in share/quillmesh beside the bin/ of the programs and the lib/ of this layer; the
// build tree has the same shape. They lie outside every drive of the machine. Thread-safe.
namespace qm::os2 {

// The host directory of those files: the program's ../share/quillmesh when it exists, else the
// one beside this layer's library (for programs outside bin/, such as tests).
const std::string& DataHostDirectory();

// Opens one of them for reading, sharing allowed, as DosOpen opens a file: the handle serves
// DosRead, DosSetFilePtr and DosClose. `name` is a single file name, matched as it is written.
// ERROR_FILE_NOT_FOUND when there is no such regular file, ERROR_INVALID_NAME for a name that
// is not one component.
Result<Opened> DosOpenDataFile(std::string_view name);

}  // namespace qm::os2
