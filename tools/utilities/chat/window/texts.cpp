// The chat's string table and help panels.
#include "platform/pm/help.h"
#include "platform/pm/strings.h"
#include "tools/utilities/chat/engine/chat_engine.h"
#include "tools/utilities/chat/window/ids.h"

namespace {

const qm::pm::Strings kStrings{
    {8000, "Quillmesh Chat"},
    {8001, "Chat Help"},
    {8002, "Ver. "},
    {8003, "~Remote computer: "},
    {8004, "~This computer: "},
    {8005, "<< Connect >>"},
    {8006, "<< Disconnect >>"},
    {8007, "<< Calling %s >>"},
    {8008, "<< Hanging up >>"},
    {8009, qm::chat::kInvitationText.data()},
    {9001, "Error initializing Chat window, can't continue."},
    {9002, "Error %x initializing Chat window, can't continue."},
    {9003, "Insufficient memory or swap space."},
    {9004, "Clipboard error %x."},
    {9005, "NETBIOS error %d:x%x during Chat Wait - can't continue."},
    {9006, "NETBIOS error %d:x%x during Chat Originate Init/Rcv."},
    {9007, "NETBIOS error %d:x%x during Chat Calling."},
    {9008, "NETBIOS error %d:x%x waiting to Paste."},
    {9009, "NETBIOS error %d:x%x writing Paste data."},
    {9010, "NETBIOS error %d:x%x, can't continue."},
    {9011, "Duplicate machine name '%s'.  Can't start redirector."},
    {9012, "Invalid machine name '%s'.  Can't start redirector."},
    {9013, "Network error (%x).  Can't start redirector."},
    {9014, "Can't locate installation profile. Can't start redirector."},
    {9015,
     "Machine you're calling can't have the same name as your own machine.  Enter another "
     "machine name."},
    {9016, "Computer %s not found on the network."},
};

using namespace qm::chat::ids;

const qm::pm::HelpPanels kPanels{
    {kGeneralHelp, "Chat",
     "Chat lets you type to the user of another computer of the network. The upper pane shows "
     "what you type, the lower pane what the other user types; both see each other's characters "
     "as they are typed.\n\n"
     "To start a conversation choose Call from the Chat menu and type the other computer's "
     "name. While the call is out, the other computer is sent a message every few seconds that "
     "asks its user to start Chat. When a computer calls you, Chat connects at once and beeps.\n\n"
     "Hang up ends the conversation; Chat then waits for the next call. Several copies of Chat "
     "may run at once, each with its own conversation: Link passes what you type in this window "
     "to every linked window too, Link All links every window."},
    {kKeysHelp, "Chat Keys",
     "Characters, Backspace and Enter: typed into the upper pane and sent to the other "
     "computer.\n\n"
     "Home: clears your pane and the other user's view of it.\n\n"
     "Shift+Insert: pastes the clipboard's text and sends it. Ctrl+Insert copies the selection "
     "of the pane that has the focus.\n\n"
     "End and the arrow keys move in the pane. Delete does nothing but beep: what was sent "
     "cannot be taken back.\n\n"
     "Alt+T and Alt+R: the upper and the lower pane. F1: help."},
    {kAboutDialog, "About Chat", "Shows the version of Chat."},
    {kCallDialog, "Call",
     "Type the name of the computer to call, as the network knows it, and press OK. The name "
     "cannot contain blanks, and cannot be this computer's own name.\n\n"
     "The call is repeated until the other computer answers or you choose Hang up; meanwhile "
     "the other computer is asked by a message to start Chat."},
    {kFontHelp, "Font", "Choose the font of both panes. It is kept for the next start."},
};

}  // namespace
