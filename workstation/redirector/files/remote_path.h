#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

// The names of the redirected drives: what a program gives, checked and put into the form that
// goes to the server. Everything here refuses a name that the protocol cannot carry before any
// request is made, so that no such name ever reaches a server, least of all as a pattern.
namespace qm::redirector {

// A place on a server: the resource and the path below it.
struct RemotePath {
  std::string server;    // upper case, at most 15 characters
  std::string resource;  // upper case
  std::string rest;      // empty for the resource's root, else "\DIR\NAME" as the program spelt it
  // A search of the server's own directory, whose entries are its resources: `resource` is the
  // pattern ("\\SERVER\*") and `rest` is empty.
  bool resources = false;
};

// The longest component that the protocol carries.
constexpr size_t kLongestComponent = 255;
constexpr size_t kLongestServerName = 15;

// "\\SERVER\RES" as attach data carries it: the server and the resource, upper-cased, with
// nothing behind them. ERROR_BAD_NETPATH when it is not of that form, ERROR_INVALID_NAME for a
// name that cannot be one.
Result<RemotePath> ParseNetworkPath(std::string_view text);

// "\\SERVER\RES\DIR\NAME": a UNC path, whose part below the resource is checked as by
// BelowResource. With `pattern`, "\\SERVER\PATTERN" is a search of the server's resources, and
// so is "\\SERVER\@DEVICE", which finds the device's own entry.
Result<RemotePath> ParseUncPath(std::string_view text, bool pattern);

// The part of a path below a resource ("\DIR\NAME", with backslashes or slashes) in its
// checked form: components joined by single backslashes, "." dropped, ".." taken back (never
// above the root: ERROR_PATH_NOT_FOUND). A component with '*', '?', a control character, one of
// "<>|: or more than 255 characters is ERROR_INVALID_NAME; with `pattern`, the last component
// may hold '*' and '?'.
Result<std::string> BelowResource(std::string_view text, bool pattern);

// The path as it goes to the server: "\RES\DIR\NAME", "\RES\." for the resource's root, or
// "\PATTERN" for a search of the server's resources;
// ERROR_FILENAME_EXCED_RANGE when it is longer than the protocol carries.
Result<std::string> WirePath(const RemotePath& where);

// Whether a name that a server listed is one name that a program can use: not empty, no
// separator, no NUL, within the length.
bool UsableListedName(std::string_view name);

// The canonical name of a device that can be attached: "X:" for a drive letter, "\DEV\LPT1" for
// "\DEV\lpt1", "LPT1" or "LPT1:" (printer and serial ports). Empty when `name` is none.
std::string DeviceName(std::string_view name);
inline bool IsDrive(std::string_view device) { return device.size() == 2 && device[1] == ':'; }

}  // namespace qm::redirector
