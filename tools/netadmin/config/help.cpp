// The help panels of the server configuration pages, by the dialog id of each page.
#include "platform/pm/help.h"

namespace {

// Holds the help text of the configuration pages as a table, each entry pairing a dialog id with a
// title and a body. A page that serves several kinds of server has an entry for each dialog, such
// as 400, 404 and 406 for the first general page. Limits are written out in the text, so "50 to
// 15000" must be edited by hand when kMaxFilesLow or kMaxFilesHigh changes. The compiler joins
// neighbouring literals without a separator, so a piece that continues a sentence ends in a blank,
// and "\n\n" starts a new paragraph.
const qm::pm::HelpPanels kPanels{
    {400, "General Server Options - DOS Server",
     "Maximum Number of Users is the number of users that can be logged in to the server at "
     "once (2 to 500). Number of Network Adapters is the number of adapters through which the "
     "server is reached (1 to 6).\n\n"
     "Maximum Open Files: select Use FILES = Option of CONFIG.SYS to let the server use the "
     "setting of its operating system, or Use Alternate and enter a number from 50 to 15000 in "
     "Value.\n\n"
     "Each change is saved in the control directory at once; Edit, Undo puts back the settings "
     "that the page had when you turned to it."},
    {402, "General Server Options - Page 2 - DOS Server",
     "Direct Floppy Drive Access lets workstations use the server's floppy drives. Diskless "
     "Workstation Support lets workstations without disks start from the server.\n\n"
     "Non-DOS Disk Support serves disks that DOS cannot read; enter the Number of Disk Buffers "
     "for them (1 to 2400). Clear it to switch the support off.\n\n"
     "Remote Server Control lets administrators shut the server down, run programs on it and "
     "send broadcasts from their workstations. Keyboard Run Buffer Size is the size of the "
     "keyboard buffer of remotely run programs (32 to 1024).\n\n"
     "Each change is saved in the control directory at once; Edit, Undo puts back the settings "
     "that the page had when you turned to it."},
    {404, "Server Options - Keystrand Server",
     "Maximum Number of Users is the number of users that can be logged in to the server at "
     "once (2 to 500). Number of Network Adapters is the number of adapters through which the "
     "server is reached (1 to 6).\n\n"
     "Maximum Open Files: select Use FILES = Option of CONFIG.SYS to let the server use the "
     "setting of its operating system, or Use Alternate and enter a number from 50 to 15000 in "
     "Value.\n\n"
     "Print Server, Enabled shares the server's printers. Remote Server Control, Enabled lets "
     "administrators shut the server down, run programs on it and send broadcasts from their "
     "workstations.\n\n"
     "Each change is saved in the control directory at once; Edit, Undo puts back the settings "
     "that the page had when you turned to it."},
    {406, "General Server Options - OS/2 Server",
     "Maximum Number of Users is the number of users that can be logged in to the server at "
     "once (2 to 500). Number of Network Adapters is the number of adapters through which the "
     "server is reached (1 to 6). Maximum Open Files is the number of files that the server "
     "keeps open at once (50 to 15000).\n\n"
     "Print Server: Enabled shares the server's printers. RPS Support lets remote print "
     "servers print the server's jobs. Initial RPS Printing at Server Startup starts printing "
     "the queued jobs as soon as the server starts. Display Local Print Jobs shows the jobs of "
     "the server's own computer in its queues.\n\n"
     "A running server takes over the number of users, adapters and open files only when it "
     "starts again.\n\n"
     "Each change is saved in the control directory at once; Edit, Undo puts back the settings "
     "that the page had when you turned to it."},
    {408, "General Server Options - Page 2 - OS/2 Server",
     "Number of Directory Handles is the number of directory searches that can be open on the "
     "server at once (1 to 1024).\n\n"
     "Remote Server Control lets administrators shut the server down, run programs on it and "
     "send broadcasts from their workstations. Session type says how programs that they run "
     "start: Windowed, Fullscreen, Asynchronous or Background.\n\n"
     "Each change is saved in the control directory at once; Edit, Undo puts back the settings "
     "that the page had when you turned to it."},
    {600, "Server Performance Options - Page 1",
     "These settings tune a DOS server: the size of its network task buffers (2048 to 57344 "
     "bytes) and of the buffer of each user request (32 to 57344 bytes), the number of network "
     "tasks that run at once (1 to 32), the processor share of background programs (1 to 255), "
     "the number of resource caches (1 to 50) and the size of the seek cache (0 to 64).\n\n"
     "Each change is saved in the control directory when you leave the field; Edit, Undo puts "
     "back the settings that the page had when you turned to it."},
    {602, "Server Performance Options - Page 2",
     "Record Lock Wait: when Enable is selected, a request for a locked record waits up to the "
     "Wait Time (2 to 182, in eighteenths of a second) before it fails; otherwise it fails at "
     "once.\n\n"
     "Internal Share Options: Enable lets the server keep its own tables of file locks and "
     "names: Locks to Maintain (1 to 39000) and File Name Buffer (1 to 600 kilobytes).\n\n"
     "Each change is saved in the control directory at once; Edit, Undo puts back the settings "
     "that the page had when you turned to it."},
    {604, "Server Performance Options - Keystrand Server",
     "Network Task Buffer Size is the size of the server's network buffers (2048 to 57344 "
     "bytes); Max. Concurrent Net Tasks the number of network tasks that run at once (1 to "
     "32).\n\n"
     "Record Lock Wait: when Enable is selected, a request for a locked record waits up to the "
     "Wait Time (2 to 182, in eighteenths of a second) before it fails; otherwise it fails at "
     "once.\n\n"
     "Each change is saved in the control directory at once; Edit, Undo puts back the settings "
     "that the page had when you turned to it."},
    {606, "Server Performance Options - OS/2 Server",
     "Network Task Buffer Size is the size of the buffers in which the server sends and "
     "receives (2048 to 57344 bytes); a running server takes it over when it starts again.\n\n"
     "Record Lock Wait: when Enable is selected, a request for a locked record waits up to the "
     "Wait Time (2 to 182, in eighteenths of a second) before it fails; otherwise it fails at "
     "once.\n\n"
     "Each change is saved in the control directory at once; Edit, Undo puts back the settings "
     "that the page had when you turned to it."},
    {800, "Server Printing Options",
     "Enable Print Server shares the server's printers. Max. Active Printer Tasks is the "
     "number of printers that print at once (1 to 7); Max. Printer Buffer Size the size of each "
     "printer's buffer (512 to 32768 bytes).\n\n"
     "Initial Printing at Server Startup starts printing the queued jobs when the server "
     "starts. Periodic Server Queue Maintenance tidies the queues at regular times. Remote "
     "Print Server Support lets remote print servers print the server's jobs. Printer Control "
     "by Resource Name lets users control a printer through its resource name. Immediate "
     "Printing prints a job while it is still being written.\n\n"
     "Each change is saved in the control directory at once; Edit, Undo puts back the settings "
     "that the page had when you turned to it."},
    {1000, "Server Security Options - Page 1",
     "Broadcast Server ID to all Network Users lets the server announce itself to every user. "
     "Use Login Accounts requires a login account of every user.\n\n"
     "Access Control List Checking: Enabled checks the access lists of shared resources; "
     "File-Level also checks the lists of single files, Group-Level those of ACL groups.\n\n"
     "Control Directory Password: Enabled protects this control directory with a password, "
     "which the network manager asks for before it opens, overwrites, deletes or restores into "
     "it. Clearing it removes the password after you typed it. Change... sets a new one. A "
     "password change takes effect at once and is not undone by Edit, Undo.\n\n"
     "Each change of the other settings is saved in the control directory at once; Edit, Undo "
     "puts back the settings that the page had when you turned to it."},
    {1002, "Server Security Options - Page 2",
     "Remote Servers lists up to eight servers that check logins for this server. To add one, "
     "enter its Server Name (up to 15 characters, no blanks and none of \\ ? * < > $) and the "
     "Adapter through which it is reached (255 for any adapter), select the line after which "
     "it goes, and select Add. A server can be listed once for each adapter, or once for any "
     "adapter. Remove takes the selected server off the list.\n\n"
     "Each change is saved in the control directory at once; Edit, Undo puts back the list "
     "that the page had when you turned to it."},
    {1200, "Server Audit Options - Page 1",
     "Enable Server Auditing lets the server write audit entries for the events selected "
     "below: server startups, logins, logouts, the start and end of print jobs, low disk space "
     "(below Min., in kilobytes), high processor use (above Max., in percent) and entries that "
     "users write.\n\n"
     "View Audit... opens this control directory's audit log in the audit log viewer.\n\n"
     "Each change is saved in the control directory at once; Edit, Undo puts back the settings "
     "that the page had when you turned to it."},
    {1202, "Server Audit Options - Page 2",
     "Select the uses of shared resources that the server audits when access is allowed: "
     "reading, writing, creating, deleting and renaming files, listing, making and removing "
     "directories, running programs, changing attributes, indirect files and physical access. "
     "Default selects reading, writing, creating and listing; Set All and Clear All select or "
     "clear every event.\n\n"
     "Each change is saved in the control directory at once; Edit, Undo puts back the settings "
     "that the page had when you turned to it."},
    {1204, "Server Audit Options - Page 3",
     "Select the uses of shared resources that the server audits when access is denied: "
     "reading, writing, creating, deleting and renaming files, listing, making and removing "
     "directories, running programs, changing attributes, indirect files and physical access. "
     "Default selects reading, writing, creating and listing; Set All and Clear All select or "
     "clear every event.\n\n"
     "Each change is saved in the control directory at once; Edit, Undo puts back the settings "
     "that the page had when you turned to it."},
    {1400, "Server Notification Options",
     "Enable Operator Notification sends the events selected below to the server's operator: "
     "logins, logouts, the start and end of print jobs, low disk space (below Min., in "
     "kilobytes) and high processor use (above Max., in percent).\n\n"
     "Each change is saved in the control directory at once; Edit, Undo puts back the settings "
     "that the page had when you turned to it."},
};

}  // namespace
