// The server control panel's identity, string table and help panels.
#include <string>

#include "platform/os2/sessions.h"
#include "platform/pm/help.h"
#include "platform/pm/strings.h"
#include "tools/utilities/server_panel/identity.h"
#include "tools/utilities/server_panel/ids.h"

namespace qm::server_panel {
namespace {

// Supplies the panel's wording and its identity: a table of message texts, a table of help panels,
// and a record that ties the tool's names to them. Both tables have internal linkage and nothing
// here reads them by name, so their effect comes from their construction at static initialisation;
// ServerPanelIdentity() is the one name that other files can link to. Entries are found by id, and
// placeholders must match the arguments of the calls in number, order and type: kCountdown takes
// minutes and then seconds, so 2 and 5 give "2:05". kAnyAdapterText starts with a space because it
// is appended directly to a server name.
const pm::Strings kStrings{
    {kHelpTitle, "Quillmesh Server Help"},
    {kVersionWord, "Ver. "},
    {kCountdown, "Sharing will shut down in: %d:%02d"},
    {kSharingActive, "Sharing is active."},
    {kSharingInactive, "Sharing is not active."},
    {kEnabled, "Enabled"},
    {kDisabled, "Disabled"},
    {kAnyAdapterText, " (Any)"},
    {kNoAccountServers, "<None>"},
    {kLockWaitFormat, "%-3d (%d ms)"},
    {kWindowFailed, "Error initializing server window, can't continue."},
    {kCannotStartServer, "Can't start server module (%x)."},
    {kConfirmShutdown,
     "Press OK to shut down sharing in %d minutes.  Press Cancel to continue sharing."},
    {kSharingShutDown, "Sharing has been shut down."},
    {kNotResponding, "The sharing server module is not responding."},
    {kServerError, "Sharing server module error (%x)."},
    {kConfirmShutdownNow,
     "Other users are currently sharing your computer.  Press OK to shutdown immediately.  "
     "Press Cancel to continue sharing."},
    {kDuplicateName, "Duplicate machine name '%s'.  Can't start redirector."},
    {kInvalidName, "Invalid machine name '%s'.  Can't start redirector."},
    {kNetworkError, "Network error (%x)."},
    {kNoMachineName, "Can't locate machine name."},
    {kNoProgramDir, "Can't locate installed program directory name."},
    {kNoControlDir, "Can't locate control directory name."},
};

// Several panels carry the id of a message in kStrings, such as kServerError or kConfirmShutdown,
// so one id stands for both the message and its help; renumbering must keep the two together. The
// texts state behaviour in words, such as three minutes' notice, an answer within 30 seconds, an
// update every second and the -m, -s and -c options. Nothing ties those words to the code that
// does the work, so a change there needs a change here. Adjacent literals are joined without a
// separator, hence the space at the end of each continued piece; a blank line starts a new
// paragraph.
const pm::HelpPanels kPanels{
    {kContentsHelpPanel, "Server Control Panel Help",
     "The server control panel shares this computer's directories and printers with the "
     "network by running the server program in the background, and shows what the server is "
     "doing.\n\n"
     "Choose Share Now in the Sharing menu to start sharing, Stop Sharing to end it after a "
     "warning time, or Stop Sharing Now to end it at once. The slider sets how the server "
     "shares the processor with the programs of this computer.\n\n"
     "Choose Help Index to find a topic by its title."},
    {kKeysHelpPanel, "Keys",
     "F1: help on the panel or dialog.\n\n"
     "Alt and the underlined letter: the menu or field of that letter. Tab and Shift+Tab move "
     "between fields; the arrow keys move the slider."},
    {kPanelDialog, "Server Control Panel",
     "The first line says whether sharing is active, or how long it is until sharing shuts "
     "down. Users counts the workstations logged in to this server, Open Files the files they "
     "have open. The panel brings them up to date every second.\n\n"
     "The slider sets how the server shares the processor: to the left the programs of this "
     "computer run fastest, to the right the server does. The setting is kept and given to the "
     "server whenever it starts from the panel.\n\n"
     "Sharing menu: Share Now starts the server with the control directory of the "
     "installation. Stop Sharing gives the users three minutes' notice and then ends sharing; "
     "Cancel Shutdown takes that back while the countdown runs. Stop Sharing Now ends sharing "
     "at once, asking first when users are logged in. Flush Server Caches makes the server "
     "read its control directory again. Server Summary shows the server's settings.\n\n"
     "Options menu: with Share on System Startup checked, the panel starts sharing when it is "
     "started with -s (as at the computer's start).\n\n"
     "Command line: -m starts the panel minimised, -s starts sharing, -c does the start-up work "
     "and ends the panel."},
    {kSummaryDialog, "Server Summary",
     "The settings of the running server: its name, its control directory and version, its "
     "limits for logins, open files and directory searches, how long a locked record is waited "
     "for, which of its services are enabled, the servers that keep its accounts, the network "
     "adapters that it answers on, and its network buffer size. The settings are changed with "
     "the network manager and take effect when sharing starts again."},
    {kAboutDialog, "About", "The name and version of the server control panel."},
    {kConfirmShutdown, "Stop Sharing",
     "OK tells the users of this computer's resources that sharing ends, and ends it after the "
     "minutes shown. Until then Cancel Shutdown in the Sharing menu takes it back. Cancel "
     "leaves sharing as it is."},
    {kConfirmShutdownNow, "Stop Sharing Now",
     "Workstations are logged in to this computer. OK ends sharing at once: files that they "
     "have open are closed and their connections fail. Cancel leaves sharing as it is."},
    {kSharingShutDown, "Sharing Has Been Shut Down",
     "The server has ended, so this computer's resources are no longer shared. Choose Share "
     "Now to share them again."},
    {kNotResponding, "Server Not Responding",
     "The server program was started but did not answer within 30 seconds. Its reason is in "
     "the server's own messages; check the control directory of the installation, and that no "
     "other server runs on this computer."},
    {kCannotStartServer, "Cannot Start the Server",
     "The server program could not be started. Check the program directory of the "
     "installation (the configuration tool shows it): it must hold the server program."},
    {kServerError, "Server Error",
     "The server did not answer the request for its settings; the code says why. Sharing may "
     "have ended meanwhile."},
    {kNoProgramDir, "No Program Directory",
     "The installation does not say where its programs are, so the server cannot be started. "
     "Set the program directory with the configuration tool."},
    {kNoControlDir, "No Control Directory",
     "No control directory is set for this computer, so the server does not know what to "
     "share. Set it with the configuration tool."},
    {kNoMachineName, "No Machine Name",
     "This computer has no machine name, so the workstation cannot be started. Set the name "
     "with the configuration tool."},
    {kDuplicateName, "Duplicate Machine Name",
     "Another computer on the network uses this machine name. Choose another with the "
     "configuration tool."},
    {kInvalidName, "Invalid Machine Name",
     "The machine name of this computer cannot be used on the network. Choose another with the "
     "configuration tool."},
    {kNetworkError, "Network Error",
     "The workstation could not be started; the code says why. Check the network adapter and "
     "its settings."},
};

}  // namespace

// Builds the record on the first call and returns the same object from then on, so callers may
// keep the reference until static destruction. The language makes the first initialisation of
// function statics run once even when threads race for it. Because the title is fetched inside the
// function, the session is asked at first use and not during static initialisation, and a later
// change of the session title is not picked up.
const tools::ToolIdentity& ServerPanelIdentity() {
  // Must stay static and stand before the identity, which is given the pointer from c_str(). A
  // plain local would be destroyed on return and leave that pointer dangling. Since statics are
  // destroyed in reverse order, the string also outlives the record that refers to it.
  static const std::string title = os2::SessionTitle();
  // Designated initialisers must follow the order in which the structure declares its members. The
  // profile application repeats the value of kProfileApp in server_control.h, which this file does
  // not include, so the two have to be changed together. The program name is what
  // RunServerSummary() passes to the error log as the source of an entry. The three help members
  // are ids: the title is a text in kStrings, while the contents and keys are panels in kPanels,
  // and an id without its entry there would name nothing.
  static const tools::ToolIdentity identity{
      .title = title.c_str(),
      .log_file = "pmqmsrv.log",
      .log_backup = "pmqmsrv.bak",
      .open_failure = "ERRORLOG.C file open failure.\r\n",
      .profile_app = "PMQMSRV",
      .program = "PMQMSRV.C",
      .help_title = kHelpTitle,
      .help_contents = kContentsHelpPanel,
      .help_keys = kKeysHelpPanel,
  };
  return identity;
}

}  // namespace qm::server_panel
