#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os2/clock.h"

// One line of the audit trail, as the audit log viewer and anyone with a text editor read it:
//
//   offset  0  the event letter
//           2  the date, "YY.MM.DD"
//          11  the time, "HH:MM:SS"
//          20  the first name (normally the user), blank-filled to 16
//          37  the second name (normally the machine), blank-filled to 16
//          53  the kind, blank-filled to 8
//          62  the text, of any length
//              CR LF
//
// Each field is cut to its width. Every field may come from a client, so its control
// characters are replaced: a CR LF in a user's text would otherwise start a record of its own.
namespace qm::audit {

constexpr size_t kHeaderSize = 62;
constexpr size_t kNameWidth = 16;
constexpr size_t kKindWidth = 8;
// What stands in a field for a control character.
constexpr char kControlReplacement = '?';

struct AuditFields {
  char letter = ' ';
  std::string_view first;  // names
  std::string_view second;
  std::string_view kind;
  std::string_view text;
};

// The whole line with its CR LF, stamped with `when`.
std::string AuditLine(const AuditFields& fields, const os2::DateTime& when);

// The letters of a token's privilege word, in the order A Q M U S O D.
std::string PrivilegeLetters(uint32_t privileges);
// The letters of a rights mask, in the order R W C M L D K N E P A I G.
std::string RightsLetters(uint32_t rights);
// The kind of a logout record by the connection's logout reason; empty for an unknown reason.
std::string_view LogoutKind(uint32_t reason);

}  // namespace qm::audit
