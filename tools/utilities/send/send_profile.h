#pragma once

#include <string>
#include <string_view>

#include "client/api/records.h"

// What PMQMSEND keeps and sends, without windows: the place of its private profile and the
// message record.
namespace qm::send {

// "QUILLMES.INI" in the directory of `user_ini` (its text up to and including its last
// backslash); in the current directory when there is no such variable or it has no backslash.
std::string PrivateProfilePath(const std::string* user_ini);

// The record of one message: type 1, to `machine` (blank-padded; "*" alone is everybody, whose
// destination stays all zero), from `from` (this machine, as NOSGetMachineName gives it), the
// text cut to 79 characters and its NUL.
message_block BuildMessage(std::string_view machine, std::string_view from, std::string_view text);

// The default name of the command line: at most 15 characters, upper case, no trailing blanks.
std::string DefaultMachineName(std::string_view argument);

}  // namespace qm::send
