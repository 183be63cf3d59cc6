// The configuration tool's string table and help panels.
#include "platform/pm/help.h"
#include "platform/pm/strings.h"

namespace {

// Texts are looked up by number, as help_title = 502 in ConfigurationIdentity does, so a number
// must change together with its users. Nothing refers to kStrings by name: building it at program
// start is what counts, and a linker that takes this file from a static library may drop it
// because no other file needs a symbol from it. "Ver. " ends in a blank so that text can follow it
// directly. The %x in 607 takes one unsigned argument and prints it in hexadecimal, so error 112
// reads "Error 70".
const qm::pm::Strings kStrings{
    {502, "Quillmesh Configuration Help"},
    {504, "Ver. "},
    {604,
     "The new configuration settings will become effective the next time you start up your "
     "computer.  The new control directory will become effective the next time you Start "
     "Sharing in the Server Control Panel."},
    {605, "Do you want to save your configuration changes?"},
    {606, "Can't find installation directory."},
    {607, "Error %x saving the configuration settings."},
};

// Panels 1, 2 and 10 are kContentsHelpPanel, kGeneralHelpPanel and kKeysHelpPanel of identity.h.
// Panels 604 to 607 carry the same numbers as the strings above and explain those messages, so the
// two tables are renumbered together. Some rules are written out here in words and do not follow
// the code by themselves: the 15 characters of a machine name are kComputerNameMax, and panel 450
// describes the drive, colon and backslash that ProgramDirFromText demands. The ranges 1 to 500
// and 2 to 10 stand in both panel 2 and panel 200. Adjacent literals join without a gap, so each
// piece needs its own blank at the break.
const qm::pm::HelpPanels kPanels{
    {1, "Configuration Help",
     "The configuration tool sets up this workstation for the network: the machine name by "
     "which other computers know it, how many connections and tasks the redirector makes room "
     "for, and the control directory that the server control panel shares by default.\n\n"
     "Change the fields and choose File, Save. The settings are used the next time the "
     "workstation starts.\n\n"
     "Choose Help Index to find a topic by its title."},
    {2, "Using the Configuration Tool",
     "Machine Name is the name of this computer on the network, up to 15 characters. It may "
     "not hold blanks or any of * + = [ ] | ? < > , / \\ \" ; :.\n\n"
     "Maximum Connections is the number of connections to other computers that the redirector "
     "keeps room for, from 1 to 500. Maximum Tasks is the number of requests it handles at "
     "once, from 2 to 10.\n\n"
     "Server Control Directory is the control directory that this computer's server uses "
     "unless told otherwise. Find lets you pick it from the directories of the drives.\n\n"
     "The Installation group shows who the programs are installed for and where they lie."},
    {10, "Keys",
     "F1: help on the window or dialog.\n\n"
     "Alt and the underlined letter: the menu or field of that letter. Tab and Shift+Tab move "
     "between fields; the Up and Down keys change a value.\n\n"
     "Escape or Alt+F4: close the window. When something was changed, you are asked whether "
     "to save it first."},
    {200, "Configuration",
     "Machine Name: the name of this computer on the network, up to 15 characters.\n\n"
     "Maximum Connections (1 to 500) and Maximum Tasks (2 to 10): the room that the redirector "
     "makes when the workstation starts.\n\n"
     "Server Control Directory: the control directory that the server control panel shares "
     "when you start sharing. Select Find to pick it.\n\n"
     "Installation: the user and company that the programs are installed for, and the "
     "directory that holds them.\n\n"
     "File, Save stores the settings. Both fields must be filled in."},
    {300, "About Configuration",
     "The name and version of the configuration tool. Select OK to close the box."},
    {400, "Server Control Directory",
     "Pick the directory that holds the server's control directory.\n\n"
     "Choose its drive in the Drive list, then select its line in the Directory list; "
     "double-click a line, or press Enter, to show the directories that it holds. Select OK to "
     "put the directory into the Server Control Directory field."},
    {450, "Program Directory",
     "Type the directory that holds the network's programs, such as C:\\QUILLMES\\OS2. It must "
     "begin with a drive letter, a colon and a backslash.\n\n"
     "Select OK to store it; the other tools start their helper programs from there. Cancel "
     "leaves it unchanged."},
    {604, "New Configuration",
     "The settings are stored. The machine name and the start-up values are used when the "
     "workstation starts next, at the next start of the computer. The server control panel "
     "uses the new control directory when you next start sharing."},
    {605, "Save Changes",
     "Something in the window differs from the stored settings.\n\n"
     "Select Yes to save the changes and close, No to close without saving them, or Cancel to "
     "go back to the window. When a field that must be filled in is empty, Yes leaves the "
     "window open so that you can complete it."},
    {606, "Installation Directory",
     "The installation profile does not say where the network's programs lie, so the "
     "Installation group shows no directory. Ask whoever installed the network to set it."},
    {607, "Settings Not Saved",
     "A setting could not be stored in the profile; the code is the system's error. The window "
     "stays open with your changes: free some disk space or correct the fault and save "
     "again."},
};

}  // namespace
