#pragma once

#include <QWidget>

#include "formats/control_pipe.h"

// The server control panel's dialogs.
namespace qm::server_panel {

// Server Summary: the running server's settings, as it reports them. A failed request is shown
// and logged, and no dialog opens.
void RunServerSummary(QWidget* owner);
// The dialog of the settings that the server reported (the part of RunServerSummary that shows
// them).
void ShowServerSummary(QWidget* owner, const ServerSettings& settings);

void RunAbout(QWidget* owner);

}  // namespace qm::server_panel
