// PMQMCHAT: typing to the user of another computer of the network.

#include <string_view>

#include "base/text.h"
#include "platform/pm/application.h"
#include "tools/common/tool.h"
#include "tools/utilities/chat/window/chat_window.h"
#include "tools/utilities/chat/window/identity.h"

int main(int argc, char** argv) {
  qm::tools::SetTool(qm::chat::ChatIdentity());
  bool minimized = false;
  for (int i = 1; i < argc; ++i) {
    // The argument is compared in upper case, so -m and -M both start the window minimised.
    if (qm::ToUpper(argv[i]) == "-M") minimized = true;
  }
  qm::pm::PmApplication application(argc, argv);
  // Declared after the application, the window is destroyed before it when main returns.
  const std::unique_ptr<qm::chat::ChatMainWindow> window =
      qm::chat::ChatMainWindow::Create(minimized);
  if (!window) return -1;
  application.exec();
  return 0;
}
