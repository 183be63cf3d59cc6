// The messages of the start-up work and of saving and restoring connections, and their help.
#include "platform/pm/help.h"
#include "platform/pm/strings.h"

namespace {

// Each entry pairs a message number with a text whose placeholders the caller fills in order. 8041
// takes two strings: "SRV" and "BOB" give Restore (SRV\BOB), as the doubled backslash in the
// source is one character. 9022 and 9023 take a machine name, 9026 a number shown in hex. A
// changed placeholder needs the matching change wherever the message is shown.
const qm::pm::Strings kStrings{
    {8040, "Restore (%s)"},
    {8041, "Restore (%s\\%s)"},
    {9022, "Duplicate machine name '%s'.  Can't start redirector."},
    {9023, "Invalid machine name '%s'.  Can't start redirector."},
    {9026, "Can't start popup module (%x)."},
    {9032, "Can't locate installation profile."},
};

// The panels are keyed by message number: 9022, 9023, 9026 and 9032 explain the texts of the same
// number above, so renumbering one table means renumbering the other. The string pieces are joined
// without a separator, so a piece that ends inside a sentence must keep its trailing blank.
const qm::pm::HelpPanels kPanels{
    {9019, "Network Error",
     "The workstation or a server refused what was asked; the number is the network's error "
     "code.\n\nCheck that the server is running and that this workstation is connected to the "
     "network, then try again."},
    {9022, "Duplicate Machine Name",
     "Another computer on the network already uses this workstation's machine name, so the "
     "workstation cannot start.\n\nGive this workstation a name of its own with the "
     "configuration tool, then start Network Connections again."},
    {9023, "Invalid Machine Name",
     "The machine name in the installation profile is not one the network accepts.\n\nA machine "
     "name has 1 to 15 characters and none of * + = [ ] | ? < > , / \\ \" ; : or a blank. Correct "
     "it with the configuration tool."},
    {9025, "Restoring Connections",
     "A saved login or connection could not be made again.\n\nSelect Retry to try once more (you "
     "are asked for a password again when the server refused the one given), Ignore to go on "
     "with the next saved connection, or Abort to stop restoring. What was restored so far "
     "stays."},
    {9026, "Cannot Start the Message Pop-up",
     "The program that shows network messages (MSGPOP.EXE in the program directory) could not "
     "be started; the number is the system's error code.\n\nCheck the program directory with "
     "the configuration tool."},
    {9032, "Installation Profile Missing",
     "The installation profile does not name this workstation or its program directory, so the "
     "network cannot be used.\n\nSet the machine name and the program directory with the "
     "configuration tool, then start Network Connections again."},
};

}  // namespace
