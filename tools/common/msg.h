#pragma once

#include <QWidget>
#include <cstdint>

#include "platform/pm/message_box.h"

// Messages from the program's string table.
namespace qm::tools {

// Loads entry `id`, formats it with the printf-style arguments into the program's 1024-byte
// message buffer (cut there) and returns the buffer, valid until the next call. With an owner,
// also sounds the warning alarm and shows the text in a message box (the tool's title, OK and
// Help, id = the string id). An entry that does not load gives an empty text and the log line
// "Error loading resource string %u". (The id is a 16-bit string id; it is passed as 32 bits
// because the last parameter before the arguments must not be one that promotion widens.)
const char* Msg(QWidget* owner, uint32_t id, ...);

// A question: the entry formatted as by Msg, shown with the buttons and the question icon.
pm::MbAnswer Ask(QWidget* owner, pm::MbButtons buttons, uint32_t id, ...);

}  // namespace qm::tools
