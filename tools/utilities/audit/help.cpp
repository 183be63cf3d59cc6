// The audit viewer's help panels.

#include "platform/pm/help.h"

namespace {

const qm::pm::HelpPanels kPanels{
    {1000, "Audit Viewer",
     "The Audit Viewer shows the audit trail of a server: one line for each event that the "
     "server audits, such as its start, a login or logout, an access to a file or a print "
     "job, in the order in which they happened.\n\n"
     "Each line begins with a letter for the kind of event, then the date and time, the user "
     "and the computer, and what the event was about. The title bar names the control "
     "directory whose trail is shown.\n\n"
     "Use the File menu to show the trail of another control directory, to clear the trail or "
     "to save it to a file; the Edit menu to copy a selection; and the Options menu to choose "
     "the font and colours of the text."},
    {1003, "Audit Viewer Help Contents",
     "Audit Viewer: what the window shows.\n\n"
     "Select Control Directory: showing the trail of another server.\n\n"
     "Clear Audit File: starting a new trail.\n\n"
     "Save as: keeping the trail, or a part of it, in a file.\n\n"
     "Copy: copying a selection to the clipboard.\n\n"
     "Font and Colors: how the text looks.\n\n"
     "Choose Help Index in the Help menu to find a topic by its title."},
    {2400, "About Audit Viewer", "Shows the name and version of the Audit Viewer."},
    {2500, "Select Control Directory",
     "Type the control directory whose audit trail you want to see, and select OK.\n\n"
     "You may type a path on this computer (C:\\QUILLMES.NET), a path on a redirected drive, "
     "a network path (\\\\SERVER\\RESOURCE\\DIRECTORY), or only the server's name with two "
     "backslashes before it (\\\\SERVER), which stands for that server's own control "
     "directory.\n\n"
     "Find... helps you fill in the field: with Servers selected it lists the servers that "
     "this workstation knows; with Directories selected it lets you pick a directory.\n\n"
     "When the directory holds no audit trail, a message says so and the dialog stays open."},
    {2600, "Server Control Directory",
     "Choose a server from the list, or type its name, and select OK: the control directory "
     "field then names that server's own control directory.\n\n"
     "The list holds the servers that this workstation is logged in to, then the servers that "
     "it knows."},
    {2700, "Control Directory",
     "Pick the control directory whose trail you want to see.\n\n"
     "Choose its drive in the Drive list; the Directory list shows the path from the root, "
     "followed by the directories that the last one holds. Select a line to pick that "
     "directory, or double-click it to open it. Select OK to put the directory into the "
     "Select Control Directory dialog."},
    {2800, "Save as",
     "Name the file that the trail is saved to, and select OK.\n\n"
     "When text is selected from its start towards its end, only the selection is saved; "
     "otherwise the whole trail is. When the file exists, you are asked whether to write over "
     "it; answer No to choose another name."},
    {2900, "Font",
     "Choose the font of the trail. Only fonts whose characters all have the same width are "
     "offered, so that the columns of the trail stay in line.\n\n"
     "Select OK to use the font; the Audit Viewer keeps it for the next time."},
    {3000, "Audit Viewer Keys",
     "F1: help for the window.\n\n"
     "F3: end the Audit Viewer.\n\n"
     "Ctrl+Insert: copy the selected text to the clipboard.\n\n"
     "Arrow keys, Page Up, Page Down, Ctrl+Home and Ctrl+End: move through the trail; with "
     "Shift they select text.\n\n"
     "F10 or Alt: go to the menu bar."},
    {8010, "No audit file",
     "The control directory holds no audit trail: the server has not audited any event yet, "
     "its trail was cleared, or auditing is off. Choose another control directory, or turn "
     "auditing on in the server's configuration."},
    {8012, "Error reading the audit file",
     "The audit trail could not be read. The code in the message says why. Try again; when "
     "the trail is on another computer, check that the network connection to it works."},
    {8014, "Insufficient memory",
     "The trail is too large to be shown, or there is not enough memory. Save or clear the "
     "trail on the server, or close other programs and try again."},
    {8016, "Not a valid control directory",
     "The name is not that of a control directory that this workstation can reach. Check the "
     "spelling; a network path needs the server and the resource name, and the workstation "
     "must be logged in to that server."},
    {8017, "Can't clear the audit trail",
     "The trail file could not be removed: it may be in use, or you may not have the rights "
     "to delete it."},
    {8019, "File already exists",
     "Select Yes to replace the file with the trail, or No to choose another name."},
    {8020, "Can't open file",
     "The file could not be created. Check the name, and that the drive and directory exist "
     "and may be written to; then choose the file again."},
    {8022, "Error writing file",
     "The file could not be written whole. The code in the message says why; the disk may "
     "be full."},
};

}  // namespace
