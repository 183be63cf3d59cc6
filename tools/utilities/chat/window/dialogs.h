#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <string_view>

// The chat's dialogs.
namespace qm::chat {

// Call (600): the name of the computer to call, upper case, at most 15 characters, never blank
// and never `own_name`; none when cancelled. `refuse` shows a message of the string table.
std::optional<std::string> RunCallDialog(QWidget* owner, std::string_view own_name,
                                         void (*refuse)(QWidget* owner, uint32_t id));

// About (500).
void RunAboutDialog(QWidget* owner);

}  // namespace qm::chat
