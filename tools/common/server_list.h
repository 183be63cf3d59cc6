#pragma once

#include <QComboBox>
#include <QListWidget>

// The servers that the workstation is logged in to, then those it knows, inserted sorted; a
// server that is both is listed twice. Nothing when the workstation is not started.
namespace qm::tools {

void FillServerList(QComboBox* box);
void FillServerList(QListWidget* list);

}  // namespace qm::tools
