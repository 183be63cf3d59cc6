// The help panels of the accounts and groups pages and their dialogs. A dialog's panel has the
// dialog's id with its lowest bit cleared, so two dialogs of a pair share one panel.
#include "platform/pm/help.h"

namespace {

// Panels are keyed by even ids, because a dialog's lowest id bit is cleared before the match: 302
// and 303 both reach the panel 302, and an entry with an odd id could not be reached that way. The
// compiler joins the string pieces of a text without adding anything, so each piece that ends
// inside a sentence carries its own trailing blank, and \n\n separates paragraphs. The limits,
// keys and year ranges quoted here are plain prose, tied to no constant, so a change to such a
// rule, for instance the keys of the login hours grid, has to be repeated here by hand.
const qm::pm::HelpPanels kPanels{
    {100, "Accounts",
     "The Accounts page lists the accounts of the selected control directory in two folders. "
     "Individual Accounts belong to one user each and are listed by name. Wildcard Accounts end "
     "in an asterisk and let anybody whose name begins with the letters before it log in; they "
     "are tried in the order shown, and at most 20 of them exist.\n\n"
     "Select a folder or an account, then choose Add to make a new account of that kind, Delete "
     "to remove the account (or, on a folder, every account in it), Modify to change it, Details "
     "to see what it holds, or Groups to choose its ACL groups. Insert adds and Delete deletes; "
     "Enter opens a folder or modifies an account.\n\n"
     "Every change is written to the control directory at once. When another administrator "
     "changed the same account meanwhile, the change is refused and the list is read again.\n\n"
     "Cut, Copy and Paste in the Edit menu move an account with its groups between control "
     "directories, also between two running network managers. A pasted account whose name is "
     "taken, or whose kind differs from the folder it is pasted into, is given a new name first; "
     "you may also replace the account of that name."},
    {102, "Account and Privileges",
     "Name is the account's name: up to 15 characters, no blanks. A wildcard account's name ends "
     "in an asterisk. Description tells who or what the account is for.\n\n"
     "Enabled under Account lets the account log in; Concurrent Logins is how many workstations "
     "may use it at once. Clear Enabled to disable the account without deleting it.\n\n"
     "Enabled under Account Expiration makes the account expire on the date typed, in the "
     "order the hint beside the field shows. Years 70 to 99 are 1970 to 1999, 00 to 69 are 2000 "
     "to 2069; a date that you leave as it was shown is kept as stored.\n\n"
     "Allow User to Modify Account lets the user change the account's password.\n\n"
     "Privileges chooses the special rights: Super ACL, Super Queue, Super Mail, User Audit, "
     "System Manager, Network Manager, Operator Notify and Remote Despooling. Set All and Clear "
     "All choose all eight at once. Password and Login Hours open their own dialogs."},
    {104, "Password and Account Details",
     "Keep password leaves the password as it is; it is not offered while the account has none. "
     "No password removes it. Set password gives the account the password typed beside, up to 16 "
     "characters without blanks; case does not matter.\n\n"
     "Enabled under Password Expiration makes the password expire on the date typed; Renew every "
     "asks the user for a new password that many days after each change (0 for never).\n\n"
     "The details dialog shows what the account holds: its name and description, whether the "
     "user may modify it, its last login, its privilege letters, its concurrent logins, when it "
     "and its password expire, the renewal period and the number of its ACL groups."},
    {106, "Account Groups",
     "The left list holds the ACL groups that the account does not belong to, the right list "
     "those it belongs to. Select one or more names and choose Add or Remove, or double-click a "
     "name, to move it. OK writes the account's new group list.\n\n"
     "An account's group names share 126 characters; when a name does not fit, use shorter group "
     "names."},
    {108, "Paste Account",
     "The account being pasted needs another name: the name is taken already, or the account is "
     "pasted into the other folder. Type the name to use: an individual account's name has no "
     "asterisk, a wildcard account's name ends in one. When you type the name of an existing "
     "account you are asked whether to replace it."},
    {500, "Login Hours",
     "The grid shows the week from Sunday to Saturday in half hours from midnight. White half "
     "hours allow logins, grey ones forbid them.\n\n"
     "Press the mouse button on a half hour and drag to select a rectangle, or move the outlined "
     "cell with the arrow keys, Home and End (with Ctrl to the first or last day); hold Shift to "
     "extend the selection. Allow, Disallow and Toggle change every half hour selected. A "
     "double click changes one half hour. Present Position names the outlined half hour."},
    {300, "ACL Groups",
     "The Groups page lists the ACL groups of the selected control directory. Access lists "
     "name groups, and an account has the rights of every group it belongs to. At most 64 groups "
     "exist.\n\n"
     "Add makes a group, Delete removes it (its members leave it), Modify changes its "
     "description, Details shows how many accounts belong to it and Members chooses them. Insert "
     "adds and Delete deletes; Enter modifies.\n\n"
     "Cut, Copy and Paste in the Edit menu move a group with its member accounts between control "
     "directories, also between two running network managers. When the name is taken you give "
     "the pasted group another name, or replace the group of that name."},
    {302, "ACL Group and Members",
     "Name is the group's name: up to 16 characters, no blanks. Description tells what the group "
     "is for; only it can be changed once the group exists.\n\n"
     "In the members dialog the left list holds the accounts that do not belong to the group, "
     "the right list its members. Select names and choose Add or Remove, or double-click a name. "
     "OK writes the accounts' group lists; an account whose group names leave no room for this "
     "one is left out."},
    {304, "ACL Group Details",
     "Shows the group's name, its description and how many accounts belong to it."},
};

}  // namespace
