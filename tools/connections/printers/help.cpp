// Help panels of the Printers page, the print queue viewer and the job details.
#include "platform/pm/help.h"

namespace {

// Holds the help texts of the printer windows, each under an id with a title. Nothing refers to
// the object again, so its constructor does the work while the program's statics are set up. Id
// 402 is that of the Printers page and 9043 the number of its message for a missing resource name;
// the queue viewer and the job details clear the lowest bit of their dialog ids to find a panel,
// so theirs must be even, as 800 and 900 are. The texts repeat behaviour coded elsewhere and have
// to change with it.
const qm::pm::HelpPanels kPanels{
    {402, "Printers",
     "The Printers page shows the printer ports LPT1 to LPT9 and COM1 to COM4 of this computer "
     "and the printer that each one is connected to, with your access rights and the "
     "printer's description.\n\n"
     "Use... connects the selected port to a shared printer of a server; a port that is "
     "connected now is released first. Unuse releases the port. View... shows the print queue "
     "of the printer. Ports connected through another network can be neither used, released "
     "nor viewed here.\n\n"
     "Double-click a port or press Enter to use it. Insert chooses Use..., Delete chooses "
     "Unuse."},
    {800, "Print Queue",
     "The print queue lists the jobs waiting for the printer, by their number, with their "
     "destination, status, sender and comment. It is read again every five seconds, and the "
     "selected job stays selected while it is in the queue.\n\n"
     "Details... shows more of the selected job. Hold keeps a waiting job from printing and "
     "Release lets a held job print again. Delete removes the job at once, without asking. "
     "Rush moves a waiting job to the front; only a user with the queue privilege on the "
     "server may rush jobs, and only such a user may see the jobs of other computers by "
     "clearing \"View my jobs only\"."},
    {900, "Job Details",
     "The details of a print job: its comment, who sent it from which computer and when, when "
     "it is to be printed, its size, the number of copies, its status and whether the server "
     "deletes it once it has been printed."},
    {9043, "No Printer",
     "Choose a shared printer from the list, or type the name of one, then choose OK."},
};

}  // namespace
