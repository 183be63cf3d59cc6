// PMQMSEND: sends a one-line message to a machine of the network, or to every machine.

#include <string>

#include "platform/os2/environment.h"
#include "platform/os2/profile.h"
#include "platform/pm/application.h"
#include "platform/pm/text.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/common/tool.h"
#include "tools/utilities/send/identity.h"
#include "tools/utilities/send/send_dialog.h"
#include "tools/utilities/send/send_profile.h"

namespace {

constexpr uint16_t kInitFailed = 601;

}  // namespace

int main(int argc, char** argv) {
  qm::tools::SetTool(qm::send::SendMessageIdentity());
  // Copied before the application object gets argc and argv, since a Qt application may take its
  // own options out of them.
  const std::string default_name = argc > 1 ? argv[1] : "";
  qm::pm::PmApplication application(argc, argv);
  const qm::Result<std::string> user_ini = qm::os2::DosScanEnv("USER_INI");
  // Without USER_INI a null pointer is passed, which leaves the choice of path to
  // PrivateProfilePath.
  const qm::Result<qm::os2::HINI> profile =
      qm::os2::PrfOpenProfile(qm::send::PrivateProfilePath(user_ini.ok() ? &*user_ini : nullptr));
  // Without the private profile the dialog has nowhere to keep its settings, so the program
  // reports the error, logs it and ends with -1.
  if (!profile.ok()) {
    const char* text = qm::tools::Msg(nullptr, kInitFailed);
    // No window exists yet to own the box: it stands alone.
    qm::pm::WinMessageBox(nullptr, qm::pm::FromPm(text), qm::pm::FromPm(qm::tools::Tool().title),
                          kInitFailed, qm::pm::MbButtons::kOkHelp);
    qm::tools::erLog("PMQMSEND", __LINE__, static_cast<uint16_t>(profile.status()), text);
    return -1;
  }
  int result = 0;
  {
    // The dialog lives in its own block because it uses the profile handle up to its end, its
    // closeEvent saving the window position there. The handle is closed only after the destructor
    // has run. When started() is false the event loop is never entered and the result stays 0.
    qm::send::SendDialog dialog(*profile, default_name);
    if (dialog.started()) {
      dialog.show();
      result = application.exec();
    }
  }
  (void)qm::os2::PrfCloseProfile(*profile);
  return result;
}
