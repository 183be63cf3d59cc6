#pragma once

#include <QWidget>

// The audit viewer's dialogs.
namespace qm::audit {

class AuditViewer;

// Select Control Directory: 1 when a control directory was loaded, 0 on Cancel.
int RunCtrlDirDialog(AuditViewer* viewer);
void RunAbout(QWidget* owner);

}  // namespace qm::audit
