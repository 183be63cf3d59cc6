// The texts of the printer's dialogs: names in their lists, messages, and the hint of each
// control (the string whose id is the control's).
#include "platform/pm/strings.h"

namespace {

// Pairs each string id with its text in one constant table, built from a braced list and private
// to this source. Nothing else here refers to kStrings, so handing over the pairs is left to its
// construction. An id ties an entry to its user: a hint must carry the id of its control, so
// renumbering a control means renumbering its hint here. The ranges in the hints, such as 0 to
// 3600 seconds or 0 to 255 columns, are wording only; changing one does not change what a dialog
// accepts. Text 10072 takes one integer for its %d, which its caller must supply.
const qm::pm::Strings kStrings{
    // Parities of the serial line.
    {9830, "None"},
    {9831, "Even"},
    {9832, "Odd"},
    {9833, "Mark"},
    {9900, "<End of String>"},
    {9956, "Printer Setup File"},
    {9957, "Printer Cleanup File"},
    {10072, "Setup string can't be longer than %d characters."},

    // Printer Options.
    {2111, "Tell the user who printed a job when the printer has waited too long."},
    {2112, "Start printing a job while it is still being received."},
    {2113, "Print a page naming the user and the job before each job."},
    {2114, "Eject the last page after each job."},
    {2117, "How long a job may wait before its user is told."},
    {2118, "Seconds a job may wait before its user is told (0 to 3600)."},
    {2119, "The notification timeout is given in seconds."},
    {2120, "How long the printer waits for more of a job that is printed immediately."},
    {2121, "Seconds to wait for more of a job that is printed immediately (0 to 3600)."},
    {2122, "The print timeout is given in seconds."},
    {2123, "Columns between tab stops (0 to 255)."},
    {2124, "Characters in a printed line (0 to 255)."},
    {2125, "Lines on a printed page (0 to 255)."},
    {2126, "How many characters the printer takes in a second (0 to 32767)."},

    // Serial Settings.
    {2310, "The server drives the port's hardware directly."},
    {2311, "The server reaches the port through the BIOS serial interface."},
    {2312, "How the printer tells the server to stop and go on sending."},
    {2313, "No flow control: the printer must keep up."},
    {2314, "The printer signals on the handshake lines of the cable."},
    {2315, "The printer sends XON and XOFF characters."},
    {2316, "The speed of the serial line in bits per second."},
    {2317, "The parity bit of each character."},
    {2318, "Characters of 7 data bits."},
    {2319, "Characters of 8 data bits."},
    {2320, "One stop bit after each character."},
    {2321, "Two stop bits after each character."},

    // Printer Setup.
    {2410, "What the server sends the printer before and after each job."},
    {2411, "Send nothing before or after a job."},
    {2412, "Send a string of codes before each job."},
    {2413, "Send the contents of a file before and another after each job."},
    {2414, "How long the server waits after the setup."},
    {2415, "Seconds to wait after sending the setup (0 to 3600)."},
    {2416, "The setup delay is given in seconds."},
    {2417, "How long the server waits after the cleanup."},
    {2418, "Seconds to wait after sending the cleanup (0 to 3600)."},
    {2419, "The cleanup delay is given in seconds."},
    {2420, "The codes sent before each job, in order."},
    {2421, "The codes sent before each job; a new code goes before the selected line."},
    {2422, "The code to add, and how it is typed."},
    {2423, "Type the code to add in the chosen form."},
    {2424, "Type the code as a decimal number (0 to 255)."},
    {2425, "Type the code as two hexadecimal digits."},
    {2426, "Type the code as the character itself."},
    {2427, "Insert the code before the selected line."},
    {2428, "Remove the selected code."},
    {2429, "Remove every code of the string."},
    {2430, "The file sent to the printer before each job."},
    {2431, "The file sent before each job: a full name of at most 31 characters."},
    {2432, "Choose the setup file from a list."},
    {2433, "The file sent to the printer after each job."},
    {2434, "The file sent after each job: a full name of at most 31 characters."},
    {2435, "Choose the cleanup file from a list."},
};

}  // namespace
