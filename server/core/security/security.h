#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "client/api/records.h"
#include "formats/account_records.h"
#include "formats/password.h"
#include "formats/resource_record.h"
#include "platform/os2/clock.h"
#include "server/core/dbase/dbase.h"
#include "server/core/objects/access_control.h"

// Security: who may log in, the access token of each logged-in connection, the access lists of
// resources and file templates, passwords, logon hours and expiry, and the count of logins
// against the server's limit. Accounts come from the account database; the object manager keeps
// each connection's token and asks this part for rights through AccessControl.
//
// Thread safety: every call may be made from any thread. A login's count of the account's other
// logins and the making of its token are one step under the login lock, so two logins at once
// cannot both pass a limit. Lock order: the login lock, then the object manager's mutex, then
// the kernel mutex.
namespace qm::core {

// The security part as the object manager reaches it. Made once, at start, and kept for the
// life of the server.
AccessControl& ServerAccessControl();

// The access list of the resource `resource` ("NAME", "@NAME", "."), from its record: the read's
// error when the record cannot be read, ERROR_INVALID_DATA for a list that is not one.
Result<AclRef> SecBuildAcl(std::string_view resource);

// The login of AccessControl::Login: checks `account` against the account database, or another
// server's when the accounts are kept elsewhere, and makes the token. ERROR_INVALID_PASSWORD for
// an unknown account, the check's refusal, ERROR_TOO_MANY_LOGINS at the server's limit.
Result<TokenRef> SecLogin(const TokenRef& current, std::string_view account,
                          const EncodedPassword& password, uint32_t* minutes, uint32_t connection);
// The object manager has installed the token that SecLogin made: the login is reported.
void SecLoginInstalled(const TokenRef& token, void* connection_body, uint32_t connection);

// The account that a connection's user logged in through, cut after its first "*", as the login
// stored it in the CONNECTION body `connection_body` (read under the login lock); empty before
// any login.
std::string SecLoginAccount(const void* connection_body);

// The rights that `acl` gives `token` (either may be null), as for a resource.
uint32_t SecDetermineAccess(const AccessToken* token, const Acl* acl);
// The rights of a file template's access list for `token`: the user's first entry, else the
// default, with the rights of its groups' entries added when group lists are on. The caller
// decides whether templates apply (administrators and lists switched off bypass them). A list
// that cannot be read grants nothing.
uint32_t SecDetermineTemplateAccess(const AccessToken& token, const AclEntryList& list);
// The privilege word of a token: the account's privilege byte, its extended byte above it.
uint32_t SecGetPrivileges(const AccessToken& token);
// NO_ERROR when `token` holds any of `bits`; else, and without a token,
// ERROR_NETWORK_ACCESS_DENIED.
Status SecPrivilegeCheck(const AccessToken* token, uint32_t bits);
// The name that the token's user logged in with.
std::string SecUserName(const AccessToken& token);

// The checks of a login for an account record (with its id and the name used): 0 and the
// minutes that it may last (0 for no limit), or 86, 84, 74, 75, 76. `connection` is the caller's
// own, which the count of the account's logins skips.
Status SecValidateLogin(const AccountEntry& account, const EncodedPassword& password,
                        uint32_t* minutes, uint32_t connection);
// The same for a 128-byte account record that another server sent.
Status SecValidateRemoteLogin(const USER_ACCOUNT& account, const EncodedPassword& password,
                              uint32_t* minutes, uint32_t connection);
// Whether the logon hours allow a login at `now`: ERROR_OUTSIDE_LOGON_HOURS when the
// half-hour is forbidden, else 0 and the minutes left (0 for no limit).
Status CheckLogonHours(const USER_ACCOUNT& account, const os2::DateTime& now, uint32_t* minutes);

// Password change and disabling (administration functions 10 and 11): 65 for any refusal.
Status SecChangePassword(std::string_view account, const EncodedPassword& old_password,
                         const EncodedPassword& new_password);
Status SecDisableAccount(std::string_view account, const EncodedPassword& password);

}  // namespace qm::core
