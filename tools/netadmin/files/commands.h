#pragma once

#include "tools/netadmin/app/admin.h"

// The File menu's commands that move whole control directories and account lists: backup,
// restore, account import and export. Each runs its dialogs owned by the frame.
namespace qm::netadmin {

void BackupCommand(Admin& admin);
// True when a control directory was restored (and is selected): the notebook reloads.
bool RestoreCommand(Admin& admin);
// True when the account files were replaced, also after a partial failure: the pages reload.
bool ImportCommand(Admin& admin);
void ExportCommand(Admin& admin);

}  // namespace qm::netadmin
