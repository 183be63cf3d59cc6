// The help panels of the Computers page and of the login and password dialogs.
#include "platform/pm/help.h"

namespace {

// Panels 600 and 700 carry the numbers of kConnectDialog and kPasswordDialog, which those dialogs
// pass on for their Help button, so a number must change on both sides together. The texts also
// restate rules that the code holds: the order of default login and prompt comes from Login, the
// three server time choices from SetTime, and the name offered next time from RunPasswordDialog.
// The lengths of 15 and 16 characters describe fields limited by kUserNameMax and kPasswordMax.
// Whoever changes one of these rules has to change the text here too.
const qm::pm::HelpPanels kPanels{
    {500, "Computers",
     "The computers that this workstation is logged in to. A computer with a check mark is "
     "reached through this workstation's own sessions.\n\n"
     "Connect opens the Connect Computer dialog, in which you log in to computers and out of "
     "them. Disconnect logs out of the selected computer: its drives and printers are "
     "disconnected with it.\n\n"
     "Insert presses Connect, Delete presses Disconnect."},
    {600, "Connect Computer",
     "Available computers lists the computers that this workstation knows; type another name "
     "to log in to a computer that is not listed. >> Connect logs in to the computer named, "
     "Disconnect << logs out of the computer selected in the connected list.\n\n"
     "With Use default names set, the default login is tried first, and you are asked for a "
     "user name and password only when it is refused. Defaults sets that default user name and "
     "password.\n\n"
     "Server time chooses whether this computer's clock is set from a server's after each "
     "login: always, never, or after asking you. A password that has expired, or expires today, "
     "is offered for a change after the login."},
    {700, "User Name and Password",
     "Type your user name and password on the computer; each has at most 15 and 16 characters "
     "and no blanks, and upper and lower case count as the same. The user name given here is "
     "offered first the next time.\n\n"
     "Cancel goes on without logging in."},
    {1500, "Change Password",
     "The password of your account on this computer has expired, or expires today. Type the "
     "present password and the new one; the new password must differ from the old. Cancel "
     "leaves the password as it is."},
};

}  // namespace
