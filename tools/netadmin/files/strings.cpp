// The texts of the File menu's backup, restore, account export and account import.
#include "platform/pm/strings.h"

namespace {

// Maps message numbers to the texts of backup, restore, account import and account export. Numbers
// 710, 712 and 714 equal the radio button ids in format_dialog.h, so a hint and its button must be
// renumbered together. Placeholders are part of the contract with whoever fills in a text: their
// kind, count and order have to stay as they are when the wording changes. Texts 10110 to 10126
// each take one line number, while 10129 takes the field, then the account, then an unsigned
// count. The entries are grouped by task rather than strictly sorted, as 10134 stands before
// 10099.
const qm::pm::Strings kStrings{
    {7007, "Accounts Export"},
    {7008, "Accounts Import"},
    {9959, "Backup Control Directory"},
    {9960, "Restore Control Directory"},

    // The format dialog's hints.
    {710, "One line per account, each field in a column of fixed width."},
    {712, "One line per account, each field in double quotes, the fields separated by commas."},
    {714, "One line per field, made of the field's keyword, a colon and its value."},

    // Backup and restore.
    {10078, "Unable to open the backup file."},
    {10079, "Unable to open a data file."},
    {10080, "Error reading data."},
    {10081, "Error writing data."},
    {10082, "Disk is full."},
    {10083, "Error occurred during the archive operation."},
    {10084, "Out of memory."},
    {10085, "The control directory was not restored correctly."},
    {10087, "Backup file does not exist."},
    {10088, "Invalid backup file."},
    {10089, "This backup was made from a different control directory, %s.  Continue?"},
    {10134, "This file already exists.  Overwrite?"},

    // Account import.
    {10099, "Can't open import file %s."},
    {10100, "File Successfully Imported."},
    {10102, "Could Not Open or Write Account File."},
    {10103, "Could Not Open or Write ACL Groups File."},
    {10104, "Too many Wildcard Accounts."},
    {10105, "Too many ACL Group Names."},
    {10106, "ACL Group File corrupt."},
    {10107, "Could Not Access Import File."},
    {10108, "Exceeded Maximum Number of Allowed User Accounts."},
    {10110, "Field contains illegal whitespace characters on line %d."},
    {10111, "Duplicate Account Names on line %d."},
    {10112, "Missing Quotes on line %d."},
    {10113, "Invalid Wildcard Account on line %d."},
    {10114, "Invalid Format Selected on line %d."},
    {10115, "Invalid Password Renew Period on line %d."},
    {10116, "Field Out of Range on line %d."},
    {10117, "Unknown Privilege on line %d."},
    {10118, "Invalid Concurrent Logins on line %d."},
    {10119, "Invalid ACL Group Name on line %d."},
    {10121, "Invalid Allowed Login Times on line %d."},
    {10122, "Invalid Input File Format on line %d."},
    {10123, "Incorrect Account Expiration or Password on line %d."},
    {10124, "Unexpected End of Line on line %d."},
    {10125, "Unknown Character at the End of line %d."},
    {10126, "Unknown Character on Line %d."},

    // Account export.
    {10129,
     "The %s field of account %s will not read back as it is stored (%u such values in all).  "
     "Change them before the file is imported again."},
    {10130, "Account file open error, can't export."},
    {10131, "Can't create export file %s."},
    {10132, "File write error %x, can't finish export."},
};

}  // namespace
