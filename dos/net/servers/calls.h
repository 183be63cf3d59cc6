#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/api/records.h"
#include "dos/net/system/dos.h"

// The network calls of the server list, the logins and the accounts (INT 21h AX=5Fxxh), with
// the registers each takes. Strings and records go through the scratch area; every password
// placed there is wiped again once the call returned.
namespace qm::net {

constexpr DosError kNotEnoughMemory = 8;

// A block of the session's memory for the records of one screen, given back when it closes.
class OwnedBlock {
 public:
  OwnedBlock(Dos& dos, uint32_t bytes);
  ~OwnedBlock();
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;

  // False when DOS had no memory left.
  bool ok() const { return block_.has_value(); }
  const DosBlock& block() const { return *block_; }

 private:
  Dos& dos_;
  std::optional<DosBlock> block_;
};

// A name of the login or server list, trimmed, with the adapter it was seen on.
struct ListedName {
  std::string name;
  uint8_t adapter = 0;
};

// 5F80h and 5F84h: entry `index` of the logged-in or the available servers; nothing at the end.
std::optional<ListedName> LoginEntry(Dos& dos, uint16_t index);
std::optional<ListedName> ServerEntry(Dos& dos, uint16_t index);
// 5F83h: the user name of login `index`.
std::optional<std::string> LoginUserName(Dos& dos, uint16_t index);

// 5F81h: `login` is the server path (the default login) or the server path, "\" and a user;
// the password goes behind its NUL.
DosError Login(Dos& dos, std::string_view login, std::string_view password, uint8_t adapter);
// 5F82h.
DosError Logout(Dos& dos, std::string_view server_path);
// 5FB7h: the default user name.
DosResult<std::string> DefaultUserName(Dos& dos);
// 5FB6h: an empty user clears the defaults.
DosError SetDefaultLogin(Dos& dos, std::string_view user, std::string_view password);

// 5FC0h: the server's date and time.
DosResult<TIME_BLOCK> ServerTime(Dos& dos, std::string_view server_path);
// 5F87h into `account`, a block of the session's memory of 128 bytes.
DosError GetAccount(Dos& dos, std::string_view server_path, FarPointer account);
// 5F85h: the server path with "\" and the old password, then the new one.
DosError ChangePassword(Dos& dos, std::string_view server_path, std::string_view old_password,
                        std::string_view new_password);
// 5F86h: the server path with "\" and the password.
DosError DisableAccount(Dos& dos, std::string_view server_path, std::string_view password);

// The DOS clock (INT 21h AH=2Bh and 2Dh) set from a server's time block; DOS's refusal of a
// date or time it cannot hold counts as error 13 (invalid data).
DosError SetDosClock(Dos& dos, const TIME_BLOCK& time);

// Overwrites a typed secret before its string is dropped.
void WipeText(std::string& text);

}  // namespace qm::net
