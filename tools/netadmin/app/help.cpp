// The help panels of the network manager's frame and of its own dialogs.
#include "platform/pm/help.h"

namespace {

const qm::pm::HelpPanels kPanels{
    {1, "Network Manager Help",
     "The network manager edits one control directory at a time: the accounts and groups of a "
     "server, the directories and devices it shares with their access lists, and the server's "
     "settings.\n\n"
     "Use the File menu to select, create or delete a control directory, to back it up or "
     "restore it, and to export or import its accounts. Each page of the notebook edits one part "
     "of it; the tabs on the right turn to a part, the buttons at the bottom right turn the "
     "pages.\n\n"
     "Choose Help Index to find a topic by its title."},
    {2, "Using the Network Manager",
     "Select a control directory first (File, Select Control Directory). It may be a directory "
     "of this computer, a directory on a redirected drive, or a server's own control directory, "
     "named as \\\\SERVER.\n\n"
     "The Accounts, Groups and Resources pages list what the control directory holds; Cut, Copy "
     "and Paste in the Edit menu move items between control directories, also between two "
     "running network managers. The other pages hold the server's settings; Edit, Undo takes "
     "back what was changed on the page.\n\n"
     "Options, Edit Mode chooses the kind of server whose control directory is edited: it "
     "decides which settings pages there are. A running server on this computer is told about "
     "changes 15 seconds after the last one, and when the network manager ends."},
    {95, "Keys",
     "F1: help on the page or dialog.\n\n"
     "Shift+Delete, Ctrl+Insert, Shift+Insert: cut, copy and paste the selected item.\n\n"
     "Alt+Backspace: undo the changes of a settings page.\n\n"
     "Alt and the underlined letter: the menu, tab or field of that letter. Tab and Shift+Tab "
     "move between fields; Page Up and Page Down, with the notebook focused, turn its pages."},
    {1700, "Select Control Directory",
     "Type the control directory to work on, or press Find.\n\n"
     "A path of this computer or of a redirected drive is used as it is; a redirected drive is "
     "replaced by its network path. A server path such as \\\\SERVER stands for that server's "
     "own control directory. When the server wants a login, the network manager asks for a user "
     "name and password.\n\n"
     "With Servers set, Find lists the servers that this workstation knows; with Directories "
     "set, it shows the directories of the drives.\n\n"
     "A control directory protected by a password opens only after the password is given."},
    {1702, "Create or Delete a Control Directory",
     "Create makes the skeleton of a control directory: the directories SPOOL.NET and "
     "SYSTEM.NET, the access records of the directory and its spool area, an empty account list "
     "and a new server configuration. The new control directory is then selected. An existing "
     "control directory keeps its accounts, configuration and access records; only its print "
     "queue is renewed. A password typed here must be confirmed, and protects the new directory "
     "from then on.\n\n"
     "Delete removes a control directory: its print queue, accounts, groups, configuration, "
     "logs and resource records. Shared directories inside it are kept. Make sure that no "
     "running server uses it."},
    {1704, "Find a Server, or Restore a Control Directory",
     "Server Control Directory: choose or type the name of a server; its own control directory "
     "is then named as \\\\SERVER.\n\n"
     "Restore Control Directory: type the control directory that the archive is restored into. "
     "It is created first, as File, New does, and then selected."},
    {1800, "Hints Box",
     "With Enable Hints set, each page shows a short hint for the item under the mouse pointer, "
     "once the pointer has rested on it for the display delay (a quarter of a second to ten "
     "seconds).\n\n"
     "Switching hints on or off rebuilds the notebook: pages with hints have a hint area at "
     "their bottom."},
    {1900, "Control Directory Password",
     "This control directory is protected by a password. Type it to go on; upper and lower case "
     "count as the same. After three wrong passwords the control directory is not opened.\n\n"
     "When a password is set or changed, type the new password here (at most 16 characters, no "
     "blanks); you are asked for it a second time to confirm."},
    {1902, "Old Password, and Confirmation",
     "To change or remove the control directory's password, type the present one first.\n\n"
     "To confirm a new password, type it again exactly; when the two differ, nothing is "
     "changed."},
    {1904, "Login Server",
     "The server that holds the control directory wants you to log in. Type your user name and "
     "password on that server. A wrong name or password brings this dialog back; Cancel ends "
     "the operation."},
    {3600, "About Net Manager", "The name and version of the network manager."},
    {3700, "Icons",
     "Choose how the Accounts, Groups and Resources pages show their items: without icons, "
     "with small icons or with large ones. The pages are filled again at once."},
};

}  // namespace
