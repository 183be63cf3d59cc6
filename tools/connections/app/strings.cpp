// The connections tool's own texts: the notebook's tabs, the frame's messages and those that the
// pages share, and the hints of the menu.
#include "platform/pm/strings.h"

namespace {

// A tilde stands before the letter that becomes the mnemonic, so ~Drives answers to D. The texts
// with %x expect an unsigned number and show it in hex: code 53 makes 9019 read "Network error
// (35)." NetError falls back on 9019 for codes without a message of their own, and Login shows
// 9010 when it is asked for another network. Menu hints are numbered from 200, tabs and titles
// from 8000 and messages from 9000, so a new text belongs in the range of its kind.
const qm::pm::Strings kStrings{
    {8000, "~Drives"},
    {8001, "~Printers"},
    {8002, "~Computers"},
    {8021, "Network Connections Help"},

    // Messages.
    {9000, "Insufficient memory or system swap space.  Can't continue."},
    {9001, "Error initializing drives list."},
    {9002, "Error (%x) initializing notebook.  Can't continue."},
    {9003, "Error initializing notebook."},
    {9004, "Error (%x) initializing notebook."},
    {9005, "Error (%x) setting notebook page."},
    {9010, "Internal error."},
    {9019, "Network error (%x)."},

    // Hints of the menu.
    {200, "Save and restore the logins and connections of this workstation."},
    {202,
     "Keep the logins and the drive and printer connections of the moment, to be made "
     "again later."},
    {204, "Log in again and connect again what was saved."},
    {205, "Save the connections whenever Network Connections ends."},
    {206,
     "Restore the saved connections when Network Connections is started with -s at system "
     "start."},
    {208, "Hints and the size of the icons."},
    {212, "Switch the hints on or off, and choose how long the pointer rests before one shows."},
    {214, "Show the items of the pages without icons, or with small or large ones."},
    {216, "Help on Network Connections."},
    {217, "The contents of the help."},
    {218, "Every topic of the help, by its title."},
    {220, "How to use Network Connections."},
    {222, "The keys of Network Connections."},
    {224, "How to use the help window."},
    {226, "The version of Network Connections."},
};

}  // namespace
