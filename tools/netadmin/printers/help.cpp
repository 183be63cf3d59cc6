// The help panels of the printer's dialogs.
#include "platform/pm/help.h"

namespace {

// Supplies the help panels for printer options, serial settings, printer setup and the setup file
// choice. PrinterDialog::ShowHelp() clears the lowest bit of the dialog id, so a panel it opens
// needs an even number. The limits are repeated by hand: 3600, 255 and 32767 also appear in the
// range labels of printer_options.cpp and must change along with them. Adjacent literals are
// joined without a separator, so each piece carries its own blank or line breaks. A doubled
// backslash is one character on screen, which makes the sample path 21 of the 31 characters
// allowed.
const qm::pm::HelpPanels kPanels{
    {2100, "Printer Options",
     "Printer Options sets how the server prints the jobs of this printer.\n\n"
     "Notification tells the user who printed a job when the job has waited longer than the "
     "notification timeout, given in seconds from 0 to 3600.\n\n"
     "Immediate Printing starts a job while it is still being received, rather than when it "
     "is complete; the print timeout (0 to 3600 seconds) is how long the printer waits for "
     "more of such a job.\n\n"
     "Print Banner Page prints a page naming the user and the job ahead of each job. Send Form "
     "Feed ejects the last page after each job.\n\n"
     "Tab Width, Paper Width and Lines per Page describe the page (0 to 255 each). Characters "
     "per Second is the speed of the printer, from 0 to 32767.\n\n"
     "Select OK to keep the settings, or Cancel to leave them as they were. The resource is "
     "saved when its Resource Settings dialog is closed with OK."},
    {2300, "Serial Settings",
     "Serial Settings describes the serial line of a printer on a COM port.\n\n"
     "Port Access: Hardware lets the server drive the port directly, with every rate from "
     "110 to 115200 bits per second and a choice of flow control. INT 14 reaches the port "
     "through the BIOS serial interface, which offers the rates from 110 to 9600, and the "
     "parities None, Odd and Even; flow control is then the BIOS's own.\n\n"
     "Flow Control: None, Hardware (the handshake lines of the cable) or XON/XOFF (characters "
     "that the printer sends).\n\n"
     "Baud Rate, Parity, Word Length and Stop Bits must match the printer's own settings.\n\n"
     "Switching between Hardware and INT 14 keeps what can be kept: a rate that INT 14 lacks "
     "becomes the nearest lower one it offers.\n\n"
     "Select OK to keep the settings, or Cancel to leave them as they were."},
    {2400, "Printer Setup",
     "Printer Setup sets what the server sends the printer before and after each job.\n\n"
     "None sends nothing.\n\n"
     "Setup Strings sends a string of up to 64 codes before each job. Type a code in the Value "
     "field, as a decimal number, as two hexadecimal digits or as the character itself, and "
     "select Add Code: it is inserted before the selected line. Delete Code removes the "
     "selected code, and Reset String removes them all. The list ends with the line <End of "
     "String>.\n\n"
     "Files sends the setup file before each job and the cleanup file after it. Each name is a "
     "full name of at most 31 characters, such as C:\\PRINT\\LANDSCAP.SET; Find chooses one "
     "from a list.\n\n"
     "Setup Delay and Cleanup Delay are the seconds (0 to 3600) that the server waits after "
     "sending the setup and the cleanup. On an OS/2 server they can be changed for a remote "
     "printer only.\n\n"
     "Select OK to keep the setup, or Cancel to leave it as it was."},
    {4010, "Printer Setup File",
     "Choose the file that the server sends the printer before each job (the setup file) or "
     "after it (the cleanup file).\n\n"
     "Select the drive and the directory, then the file, and select OK. The full name, drive "
     "and directory included, may have at most 31 characters: a longer name is refused with "
     "an alarm, and the field keeps its name. Cancel leaves the field unchanged."},
};

}  // namespace
