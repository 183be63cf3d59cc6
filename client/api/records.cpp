/*
 * Fills and interprets the records exchanged with the redirector: blank-padded names, message
 * recipients, logon hours, startup settings and icon tags. MakeMessage builds a complete message
 * through the record's own setters.
 */
#include "client/api/records.h"

#include <algorithm>

#include "base/text.h"

namespace qm {

void AssignNetName(NetName& field, std::string_view name) {
  // A longer name is cut to the field's capacity without an error.
  field.AssignBlankPadded(ToUpper(name.substr(0, NetName::capacity())));
}

void message_block::SetToMachine(std::string_view machine) {
  if (machine.empty() || machine == "*") {
    // All NULs mean everybody, which is what IsForEverybody tests. A named recipient is padded
    // with blanks instead, so the two cannot be confused.
    MB_to_machine = {};
  } else {
    AssignNetName(MB_to_machine, machine);
  }
}

bool message_block::IsForEverybody() const {
  return std::all_of(MB_to_machine.chars.begin(), MB_to_machine.chars.end(),
                     [](char c) { return c == '\0'; });
}

message_block MakeMessage(MessageType type, std::string_view to_machine, std::string_view text) {
  message_block message{};
  message.MB_type = type;
  message.SetToMachine(to_machine);
  message.SetText(text);
  return message;
}

bool USER_ACCOUNT::LogonForbidden(unsigned weekday, unsigned half_hour) const {
  // Times outside the week's 7 * 48 half hours count as not forbidden, and the table is not read.
  if (weekday >= 7 || half_hour >= 48) return false;
  const unsigned bit = weekday * 48 + half_hour;
  // The highest bit of a byte is its earliest half hour. Weekday 1, half hour 3 is bit 51: byte 6,
  // mask 0x80 >> 3 = 0x10. A set bit forbids the logon.
  return (UA_allowed_times[bit / 8] & (0x80 >> (bit % 8))) != 0;
}

STARTUP StartupFromProfile(Bytes entry) {
  // An entry of any other size is ignored as a whole, never read in part; the caller gets a
  // default STARTUP.
  if (entry.size() != sizeof(STARTUP)) return STARTUP{};
  ByteReader reader(entry);
  return reader.Read<STARTUP>();
}

std::optional<char> RESOURCE_DESCRIPTION::icon_tag() const {
  const std::string_view description = text.view();
  const size_t open = description.rfind('<');
  // The last '<' counts: "A<B> <P>" gives 'P'. One that ends the text has no character behind it
  // and gives no tag.
  if (open == std::string_view::npos || open + 1 >= description.size()) return std::nullopt;
  return description[open + 1];
}

}  // namespace qm
