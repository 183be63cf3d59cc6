/*
 * Supplies the pop-up program's strings, help panels and identity record. MessageWindow fetches
 * the strings and its F1 panel by the ids in identity.h, and main passes the record to SetTool
 * before it does anything else.
 */
#include "tools/utilities/msgpop/identity.h"

#include "platform/pm/help.h"
#include "platform/pm/strings.h"

namespace qm::msgpop {
namespace {

// MessageWindow::Show fills the single %s with the sender, so "SRV1" gives "From SRV1:"; another
// placeholder would need another argument there. The tilde marks the mnemonic letter, which the
// window strips again for the button's accessible name.
const pm::Strings kStrings{
    {kTitleString, "Network Message"},
    {kFromString, "From %s:"},
    {kOkString, "~OK"},
    {kHelpTitleString, "Network Message Help"},
};

// The first panel must keep the window's id, because F1 in MessageWindow asks for kMessageWindow.
const pm::HelpPanels kPanels{
    {kMessageWindow, "Network Message",
     "A message that another computer of the network sent to this workstation, or to every "
     "workstation. The line at the top names the computer it came from.\n\n"
     "Select OK when you have read it. Messages that arrive meanwhile wait, and each is shown "
     "in turn once you have closed the one before it.\n\n"
     "The window stays in front of the others but never takes the keyboard from the program "
     "you are working in."},
    {kContentsHelpPanel, "Network Message Help",
     "The message pop-up program runs in the background while the workstation runs and shows "
     "each network message as it arrives, in the Network Message window.\n\n"
     "Only one copy runs at a time: the connections tool starts it when it is asked to, and a "
     "second copy ends at once."},
    {kKeysHelpPanel, "Keys Help",
     "The Network Message window does not take the keyboard focus, so that typing in another "
     "program goes on undisturbed. Use the mouse to select OK.\n\n"
     "Once the window has been clicked: Enter or Esc closes the message, F1 shows this help."},
};

}  // namespace

const tools::ToolIdentity& MessagePopupIdentity() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The window position is stored under profile_app; a new name there would lose the saved
  // place.
  static const tools::ToolIdentity identity{
      .title = "Network Message",
      .log_file = "msgpop.log",
      .log_backup = "msgpop.bak",
      .open_failure = "ERRORLOG.C file open failure.\r\n",
      .profile_app = "MSGPOP",
      .program = "MSGPOP.C",
      .help_title = kHelpTitleString,
      .help_contents = kContentsHelpPanel,
      .help_keys = kKeysHelpPanel,
  };
  return identity;
}

}  // namespace qm::msgpop
