#pragma once

#include <QIcon>
#include <string_view>

// The system's own icons, drawn as SVG and built into the program. Names:
//   account, account-disabled, group, folder, folder-open, share, printer, serial, mail,
//   program, server, control-directory, key, clock, about, find, warning, error, information,
//   question, drive-local, drive-available, drive-diskette, drive-no-diskette, drive-cdrom,
//   network-foreign, port-free, drive-share-a ... drive-share-m,
//   printer-share-a ... printer-share-f, chat, connections, computer, computer-session (logged
//   in through this workstation's redirector), configuration, send-message
// An unknown name gives an empty icon.
namespace qm::pm {

QIcon PmIcon(std::string_view name);

}  // namespace qm::pm
