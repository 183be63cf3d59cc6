// Help for the File menu's backup, restore, account export and account import.
#include "platform/pm/help.h"

namespace {

// Supplies three help panels, each a number, a title and a text. Panel 700 has the number of
// kImportFormatDialog, which the format dialog passes to ShowHelpPanel(), so the two must change
// together. Its closing sentence describes the fallback in dpImportFormat::form() and has to
// follow that code. The field list adds up: eleven fields and seven login-time days make the 18 of
// the comma form and the 18 keywords. A fixed-length line is thus 222 characters for the first
// eleven fields plus 7 x 48 = 336 for the days, 558 together.
const qm::pm::HelpPanels kPanels{
    {4020, "Backup and Restore Files",
     "Backup writes the whole selected control directory into one archive file: its accounts, "
     "groups, shared resources with their access lists, the server configuration and every "
     "other file and subdirectory, hidden ones included. Choose the drive, the directory and "
     "the name of the archive, then select OK. An archive that exists already is replaced only "
     "when you agree, and only once the new archive is complete.\n\n"
     "Restore fills a control directory from such an archive. Choose the archive first; it is "
     "checked whole before anything is changed. Then name the control directory to restore "
     "into. When the archive was made from another control directory you are asked whether to "
     "go on. After the restore the running server on this computer is told of the new "
     "accounts and shares.\n\n"
     "Store archives where other users cannot read them: they hold the encoded passwords of the "
     "accounts."},
    {4030, "Account Import and Export Files",
     "Export writes the accounts of the selected control directory to a text file that you can "
     "edit; an existing file of that name is replaced. Passwords are never written: each "
     "account's password mode is M, which keeps its password when the file is imported again.\n\n"
     "Import replaces all accounts of the selected control directory by the accounts of a text "
     "file. The whole file is checked first; when any line is wrong, the message names it and "
     "the accounts stay as they were.\n\n"
     "Choose the drive, the directory and the name of the file, then select OK. The next "
     "dialog asks for the form of the file."},
    {700, "Account Import/Export",
     "Choose the form in which the accounts are written or read.\n\n"
     "Simple (Fixed-Length): one line per account, each field in a column of fixed width: name "
     "16, description 32, account expiration 8, password 16, password mode 1, password "
     "expiration 8, renewal days 3, privileges 8, self-modify 1, concurrent logins 3, groups "
     "126, and 48 login-time characters for each day from Sunday to Saturday.\n\n"
     "Comma Delimited: one line per account, the same 18 fields in double quotes, separated by "
     "commas.\n\n"
     "Keyword Table: one line per field, such as NAME: TELLER, in the order NAME, DESC, AEDT, "
     "PSWD, PCHG, PSXD, PNEW, PRIV, AMOD, LOGS, ACLG and TOD1 to TOD7.\n\n"
     "Dates are written as year, month and day (19991231); 00000000 is no date. The password "
     "mode M keeps the password that an account has already, O takes the password of the file. "
     "The privilege letters are A, Q, M, U, S, O, D and N. In the login times a dot forbids a "
     "half hour and an asterisk allows it. Group names are separated by blanks.\n\n"
     "When no form is selected, OK chooses the keyword table."},
};

}  // namespace
