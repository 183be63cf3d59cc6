// MSGPOP: shows the workstation's network messages as they arrive, one copy at a time.

#include <memory>

#include "platform/pm/application.h"
#include "tools/common/help_setup.h"
#include "tools/common/tool.h"
#include "tools/utilities/msgpop/identity.h"
#include "tools/utilities/msgpop/message_window.h"
#include "tools/utilities/msgpop/messages.h"

int main(int argc, char** argv) {
  qm::tools::SetTool(qm::msgpop::MessagePopupIdentity());
  // Another copy shows the messages already.
  qm::Result<qm::os2::OwnedMutexSem> running = qm::msgpop::HoldRunningSemaphore();
  if (!running.ok()) return 0;

  qm::pm::PmApplication application(argc, argv);
  // The window comes and goes with the messages; the program runs on without it.
  application.setQuitOnLastWindowClosed(false);
  qm::msgpop::MessagePopup popup;
  std::unique_ptr<qm::pm::HelpInstance> help = qm::tools::InitHelp();
  if (help) help->Associate(&popup.window());
  return application.exec();
}
