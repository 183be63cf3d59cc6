#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/api/records.h"
#include "dos/net/system/dos.h"

// The small file tools of the network functions: the viewer of a job's or a mail's file, the
// built-in text editor, the list of local ports, and copying a server's file to a local file
// or port.
namespace qm::net {

struct Net;

// The server's file of a queue entry: the server path and `QE_spooled_file`, which must start
// with a backslash, hold no ".." component and end within its 48 bytes. Nothing otherwise.
std::optional<std::string> SpooledFilePath(std::string_view server_path, const QUEUE_ENTRY& entry);

// The viewer: the first 4,096 bytes of the entry's file.
void ViewEntry(Net& net, std::string_view server_path, const QUEUE_ENTRY& entry);

// The "Quillmesh Text Editor": the text typed, with CR LF line ends; empty when nothing is to
// be sent (Esc, or an untouched editor).
std::string EditText(Net& net);

// The " Printers" list of local ports ("LPT1".."COM4"); nothing after Esc.
std::optional<std::string> ChoosePort(Net& net);

// Asks for the target ("Enter the Pathname Where You Want to Copy the File:" or the caller's
// prompt), creates it (asking before an existing file is overwritten), opens the source
// first, and copies in 40,960-byte pieces. `event` is raised with "File not copied" on
// failure. True when copied.
bool CopyToFile(Net& net, std::string_view source, std::string_view prompt, int maximum,
                uint16_t event);
// Copies `source` to a local port chosen from the list, in raw mode.
bool CopyToPort(Net& net, std::string_view source, uint16_t event);

}  // namespace qm::net
