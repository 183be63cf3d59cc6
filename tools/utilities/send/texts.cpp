// The send-message tool's string table and help panels.
#include "platform/pm/help.h"
#include "platform/pm/strings.h"

namespace {

const qm::pm::Strings kStrings{
    {502, "Quillmesh Send Message Help"},
    {601, "Error initializing window, can't continue."},
    {604, "Network error sending message (%x)."},
    {607, "Can't locate installation profile. Can't start redirector."},
    {608, "Duplicate machine name '%s'.  Can't start redirector."},
    {609, "Invalid machine name '%s'.  Can't start redirector."},
    {610, "Network error (%x).  Can't start redirector."},
};

const qm::pm::HelpPanels kPanels{
    {1, "Send Message Help",
     "Send Message sends a one-line message to another computer of the network, or to every "
     "computer at once. The message appears in a window on the computer it is sent to.\n\n"
     "Type the machine name of the computer, or * for everybody, type the message and select "
     "Send. The machine name stays for the next message."},
    {10, "Keys",
     "Enter: send the message.\n\n"
     "F1: help.\n\n"
     "Alt and the underlined letter: the field or button of that letter. Tab and Shift+Tab move "
     "between fields.\n\n"
     "Escape: close the window."},
    {200, "Send Message",
     "Machine Name: the computer that is to receive the message, up to 15 characters; * sends "
     "it to every computer on the network.\n\n"
     "Message: the text, up to 79 characters.\n\n"
     "Send: sends the message and clears the Message field for the next one. When the network "
     "refuses the message, both fields keep their text so that you can send it again.\n\n"
     "Cancel: closes the window."},
    {601, "Send Message Window",
     "The window could not be made, or the profile file QUILLMES.INI beside the user profile "
     "could not be opened. Check the USER_INI setting and start the program again."},
    {604, "Message Not Sent",
     "The network could not deliver the message; the code is the network's error. The fields "
     "keep their text: check the machine name and select Send again."},
    {607, "No Machine Name",
     "Neither the profile file QUILLMES.INI nor the installation profile names this computer, "
     "so the workstation cannot be started. Set the machine name with the configuration tool "
     "and start Send Message again."},
    {608, "Duplicate Machine Name",
     "Another computer on the network already uses this computer's machine name. Choose "
     "another name with the configuration tool."},
    {609, "Invalid Machine Name",
     "This computer's machine name is not one the network accepts. Choose another name with "
     "the configuration tool."},
    {610, "Network Error",
     "The workstation could not be started; the code is the network's error. Check the "
     "network adapter and its settings."},
};

}  // namespace
