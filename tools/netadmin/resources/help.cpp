// Help panels of the resources page, its dialogs and the access-control editor.
#include "platform/pm/help.h"

namespace {

// Each entry is a panel number, a title and a text. Numbers such as 2500, 2900 and 3200 equal the
// kId of a dialog, so the two must change together. Adjacent literals are joined without a
// separator: each piece needs its own closing blank, and "\n\n" starts a paragraph. A doubled
// backslash shows as one, so the text reads C:\DATA. Some texts repeat rules that the code
// enforces, such as the 8 characters and the refused signs of a queue name, and have to follow
// when those rules change.
const qm::pm::HelpPanels kPanels{
    {200, "Resources",
     "The Resources page lists what this server shares: its directories, printers, keyboard, "
     "screen and mail queue, and the resources of other computers that it offers under names "
     "of its own. The mail queue comes first, then the devices, the control directory (\".\") "
     "and the directories.\n\n"
     "Add... shares something new. Delete stops sharing the selected resource; the directory "
     "or device itself is not touched. Modify... changes its description, icon and location. "
     "Access... sets which users and groups may use it and what they may do.\n\n"
     "Every change is saved at once; the server on this computer takes it up a few seconds "
     "later. Cut, Copy and Paste in the Edit menu move resources between control directories, "
     "also between two network managers. Insert adds a resource and Delete deletes the "
     "selected one."},
    {900, "Print Queue",
     "Type the name of the print queue as the other computer's printer settings give it: at "
     "most 8 characters, without blanks, dots or any of , | \" \\ / < > : ? * + =."},
    {2000, "Add Shared Resource",
     "Choose what to share and type the name under which users will find it.\n\n"
     "A directory's name has up to 11 characters; a name longer than 8 gets a dot after its "
     "eighth character. The name of a device begins with @, which is added for you. The mail "
     "queue is always @MAIL. Keyboards, the screen and mail can only be shared by DOS and "
     "Keystrand servers.\n\n"
     "More... goes on to the resource's settings; nothing is saved before you close them with "
     "OK. When a pasted resource's name is taken, type another name, or keep it to replace the "
     "resource of that name."},
    {2200, "Printer Settings",
     "This Computer: choose the port or print queue that the printer uses. On an OS/2 server "
     "the list shows this computer's print queues; for a queue of another computer choose "
     "Other OS/2 Print Queue or type its name.\n\n"
     "A Remote Printer prints on a workstation that serves this server. Another Computer "
     "offers a printer that another server shares; once changed, it stays another computer's "
     "printer.\n\n"
     "Serial, Options and Setup set the line, the print options and the codes sent around each "
     "job."},
    {2500, "Mail Settings",
     "The mail queue is on this computer, or is another server's @MAIL, which this server "
     "then offers to its users. Type that server's name."},
    {2600, "Screen Settings",
     "Binary passes what users send to the screen unchanged; Ascii interprets control "
     "characters."},
    {2700, "Keyboard Settings",
     "Binary passes keys unchanged; Ascii passes them as text. Direct gives each key at once; "
     "Batch collects them."},
    {2800, "Another Computer's Device",
     "Type the name of the computer that shares the device and the device's name there, "
     "which begins with @."},
    {2900, "Directory Settings",
     "This Computer: type the directory to share, beginning with its drive letter (C:\\DATA), "
     "or pick it with Find.... The path can have at most 64 characters. Choose the kind of "
     "file system that holds it.\n\n"
     "Another Computer: type the server's name and the directory's resource name there; this "
     "server then offers it under the name of this resource."},
    {3000, "Access Control",
     "Choose a user or group and check the rights it has. Names are matched in the order of "
     "the list; a name ending in * stands for every name that begins so, and the last entry, "
     "*, holds for everybody else.\n\n"
     "Files Affected lists the file templates of the directory: paths below it, with * and ? "
     "for any names, each with a list of its own. * stands for the directory itself.\n\n"
     "Default gives the usual rights, Set All every right and Clear All none. Nothing is saved "
     "before OK."},
    {3100, "Access Control",
     "Choose a user or group and check the rights it has. Names are matched in the order of "
     "the list; a name ending in * stands for every name that begins so, and the last entry, "
     "*, holds for everybody else. Default gives the usual rights, Set All every right and "
     "Clear All none. Nothing is saved before OK."},
    {3200, "Icon", "Select the icon that shows the resource in the list, then choose OK."},
    {3900, "File Template",
     "Type a path below the shared directory, beginning with a backslash: \\DATA\\*.DOC, say. "
     "* and ? match any names."},
    {4000, "User or Group",
     "Type the name of a user or group. End it with * to stand for every name that begins so: "
     "SALES* holds for SALES1, SALESMGR and SALES itself."},
    {10057, "Delete Resource",
     "Yes stops sharing the resource and removes its access lists. Its directory or device is "
     "not touched."},
    {10094, "Replace Resource",
     "Yes replaces the resource of that name, with its access lists and templates, by the "
     "pasted one. No lets you type another name; Cancel pastes nothing."},
};

}  // namespace
