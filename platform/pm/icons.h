#pragma once

#include <QIcon>
#include <string_view>

// The system's own icons, drawn as SVG and built into the program. Names:
//   account, account-disabled, group, folder, folder-open, share, printer, serial, mail,
//   program, server, control-directory, key, clock, about, find, warning, error, information,
//   question
// An unknown name gives an empty icon.
namespace qm::pm {

QIcon PmIcon(std::string_view name);

}  // namespace qm::pm
