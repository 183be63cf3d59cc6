// Help panels of the Drives page, the Use dialogs and their messages.
#include "platform/pm/help.h"

namespace {

// The numbers are the keys: 400 and 1000 equal kDrivesPage and kUseDriveDialog, and 9007, 9013,
// 9020 and 9042 equal message numbers used by the page and the dialog, so a number must change in
// both places. Several texts speak of printer ports too, because the dialog and its messages are
// worded for both. Panel 400 spells out the rights letters in the order of the page's fallback
// "RWCMLDKNEAIP"; other letters in the string table would not change it. Adjacent literals join
// without a separator, so each piece needs its own trailing blank, and "\n\n" parts the
// paragraphs.
const qm::pm::HelpPanels kPanels{
    {400, "Drives",
     "The Drives page shows the drive letters A: to Z: of this computer and what each one is: "
     "a local drive, a letter that is available, a connection to a shared directory of a "
     "server of this network, or a connection made through another network.\n\n"
     "A connection of this network shows the server and the resource, your access rights on "
     "it and its description. The rights are the letters R (read), W (write), C (create), "
     "M (make directories), L (lookup), D (delete files), K (delete directories), N (rename), "
     "E (execute), A (change attributes), I (independent) and P (permissions).\n\n"
     "Use... connects the selected letter to a shared directory; a letter that is connected "
     "now is released first. Unuse releases the connection of the selected letter. Letters "
     "that are local, and connections of another network, can be neither used nor released "
     "here.\n\n"
     "Double-click a letter or press Enter to use it. Insert chooses Use..., Delete chooses "
     "Unuse."},
    {1000, "Use a Shared Resource",
     "Choose the computer whose resource you want to use, then the resource. The list of "
     "computers holds the servers of this network that you are logged in to; Computers... "
     "logs you in to another one.\n\n"
     "The list of resources shows what the computer shares, with each resource's "
     "description. You may also type the name of a resource that is not listed.\n\n"
     "OK connects the drive letter or printer port to the resource. When the resource asks "
     "for a login, you are asked for your user name and password, unless the default login "
     "is to be tried first (Connect Computer's \"Use default names\")."},
    {9007, "No Selection", "Select a drive letter or printer port first, then choose the command."},
    {9013, "Release Failed",
     "The connection could not be released. A file of the drive may still be open, or a job "
     "may still be printing through the port. Close the programs that use it and try again."},
    {9015, "Drive Not Connected",
     "The drive letter could not be connected to the resource. The code in the message tells "
     "why; the letter keeps the state that it had before."},
    {9016, "Printer Not Connected",
     "The printer port could not be connected to the printer. The code in the message tells "
     "why; the port keeps the state that it had before."},
    {9020, "No Computer",
     "Choose a computer from the list first. When the computer you want is not there, use "
     "Computers... to log in to it."},
    {9042, "No Resource",
     "Choose a shared directory from the list, or type the name of one, then choose OK."},
};

}  // namespace
