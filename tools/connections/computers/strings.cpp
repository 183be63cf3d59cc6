// The texts of the Computers page, the logins and the password dialogs.
#include "platform/pm/strings.h"

namespace {

const qm::pm::Strings kStrings{
    {9017, "Invalid username or password."},
    {9018, "Logout failed (%x)."},
    {9027, "Can't locate server '%s' on the network."},
    {9028, "Account %s on computer %s has expired."},
    {9029, "Password for account %s on computer %s has expired."},
    {9030, "Logins to computer %s have been temporarily suspended."},
    {9033, "Set your computer to '%s' computer's time?"},
    {9034, "Error setting time (%x)."},
    {9035, "Password for computer %s has expired."},
    {9036, "Password for computer %s expires today."},
    {9037, "New password can't be the same as the old password."},
    {9038, "Invalid old password."},
    {9039, "Password NOT changed."},
    {9040, "Too many logins or redirections to connect server %s."},
    {9041, "Computer %s is not listening."},

    // Hints of the Computers page.
    {510, "The computers that this workstation is logged in to."},
    {512,
     "Log in to a computer, or out of one, and choose the default login and whether this "
     "computer's clock follows a server's."},
    {514, "Log out of the selected computer; its drives and printers are disconnected."},
};

}  // namespace
