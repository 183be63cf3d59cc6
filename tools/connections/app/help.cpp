// The help panels of the connections tool's frame and of its Options and About dialogs.
#include "platform/pm/help.h"

namespace {

// Pairs help panel ids with a title and a text. Ids 1, 2 and 3000 repeat the constants of
// help_panels.h, and 1200 repeats kAboutDialog, so a changed id must be changed in both places.
// ShowDlgHelp clears the lowest bit of a dialog id, so a dialog's panel needs an even number here.
// The texts also describe behaviour that is coded elsewhere: the shortcuts of BuildMenu, the
// switches of ReadSwitches and the rebuilding in ResetNB. The shortest hint delay named, a quarter
// of a second, is one 250 ms tick of the main window's timer, and ten seconds are 40.
const qm::pm::HelpPanels kPanels{
    {1, "Network Connections Help",
     "Network Connections connects the drive letters and printer ports of this workstation to "
     "the directories and printers that servers share, shows the print jobs of a connected "
     "printer, and logs in to and out of computers.\n\n"
     "The Drives page lists the letters A: to Z:, the Printers page the ports LPT1 to LPT9 and "
     "COM1 to COM4, the Computers page the computers that this workstation is logged in to. "
     "The tabs on the right turn to a page.\n\n"
     "The Connections menu saves the logins and connections of the moment, and restores them "
     "later. Choose Help Index to find a topic by its title."},
    {2, "Using Network Connections",
     "Select a letter or port and press Use to connect it to a shared resource of a computer, "
     "or Unuse to disconnect it. When the resource asks for a login, you are asked for a user "
     "name and password; the computers you are logged in to are listed on the Computers "
     "page.\n\n"
     "Connections, Save Connections keeps the logins and connections of the moment; Restore "
     "Connections makes them again. With Save Connections on Exit set, they are saved whenever "
     "the program ends; with Restore Connections at System Startup set, the program started "
     "with -s at system start makes them again.\n\n"
     "The program takes these switches: -m starts it minimised, -s restores the saved "
     "connections, -p starts the message pop-up program, and -c ends it after this start-up "
     "work without opening a window."},
    {1200, "About Network Connections", "The name and version of Network Connections."},
    {1300, "Icons",
     "Choose how the Drives, Printers and Computers pages show their items: without icons, with "
     "small icons or with large ones. The page shown is filled again at once."},
    {1400, "Hints",
     "With Enable Hints set, each page shows a short hint for the item under the mouse pointer "
     "in its hint field, once the pointer has rested on it for the display delay (a quarter of "
     "a second to ten seconds).\n\n"
     "Switching hints on or off rebuilds the notebook, which turns to the Drives page: the pages "
     "with hints have a hint field at their bottom."},
    {3000, "Keys",
     "F1: help on the page or dialog.\n\n"
     "Ctrl+S: save the connections. Ctrl+R: restore the saved connections.\n\n"
     "Insert: Use on the Drives and Printers pages, Connect on the Computers page. Delete: "
     "Unuse, or Disconnect.\n\n"
     "Alt and the underlined letter: the menu, tab or field of that letter. Tab and Shift+Tab "
     "move between fields; Alt+Page Up and Alt+Page Down turn the notebook's pages."},
};

}  // namespace
