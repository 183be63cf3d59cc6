#pragma once

#include <string>
#include <string_view>

// Network paths: an optional server part (two backslashes and a name), a resource name, an
// optional directory and a file name, separated by single backslashes, as in
// \\SERVER\RES\DIR1\DIR2\FILE.
namespace qm::core {

struct NetworkPath {
  std::string server;     // the name after two leading backslashes; empty without them
  std::string resource;   // the first component after the server
  std::string directory;  // from the backslash behind the resource to the last backslash
  std::string file;       // what follows the last backslash
};

// \\SRV\RES\D1\D2\F.TXT gives SRV, RES, \D1\D2\ and F.TXT; \\SRV\RES\F.TXT gives an empty
// directory; RES\D1\ gives an empty server and an empty file.
NetworkPath SplitNetworkPath(std::string_view path);

// Joins a server (empty for none) and three components (empty ones add nothing) with exactly
// one backslash between neighbours: SRV, C:\SHARE\, \DIR and FILE give \\SRV\C:\SHARE\DIR\FILE.
std::string BuildFullPath(std::string_view server, std::string_view first, std::string_view second,
                          std::string_view third);

// Takes the next component of `*cursor` (up to a backslash or the end) into `*component` and
// steps behind it and its backslash. False once the cursor is at the end. Over \A\B it gives an
// empty component, then A, then B.
bool ExtractPartialPath(std::string* component, std::string_view* cursor);

}  // namespace qm::core
