#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/endian.h"
#include "base/fixed_text.h"
#include "client/api/records.h"
#include "dos/net/system/dos.h"

// A server's mail as the mail screen lists it: the mail entries of its queue (type 1 on
// "@MAIL"), sorted into the user's incoming and outgoing lists, and the new-mail notice that
// tells an addressee of a sent one.
namespace qm::net {

enum MailKind : uint8_t { kOutgoing = 0, kIncoming = 1, kEndOfMail = 0xFF };

// One listed mail, in DOS memory where the lists' display program reads it. The sequence
// number tells whether the entry read again by its index is still this mail.
#pragma pack(push, 1)
struct MailLine {
  uint8_t kind = kEndOfMail;
  Le16 queue_index;
  Le16 date;  // DOS packed
  Le16 time;
  FixedText<16> name;  // the sender of incoming mail, the addressee of outgoing mail
  uint8_t voice = 0;   // 1: voice mail
  FixedText<40> comment;
  Le32 sequence;
};
#pragma pack(pop)
static_assert(sizeof(MailLine) == 68);

// Whether mail to `destination` reaches `user`: names compared as names (trimmed, in any
// case) up to 16 characters, where a "*" in either ends the comparison as a match.
bool AddressedTo(std::string_view destination, std::string_view user);

// The line of a mail entry for `user` (the account name), or kind kEndOfMail when the entry is
// not listed: in "all" mode every mail is incoming; otherwise the user's own mail is outgoing
// (mail to oneself included) and mail addressed to the user incoming. `index` is the entry's
// queue index.
MailLine LineOf(const QUEUE_ENTRY& entry, uint16_t index, std::string_view user, bool all);

// The mail of a server, read with 5FA0h from index 0 until the queue ends, the index comes back
// to 0 or repeats, or `most` lines are kept.
struct MailLists {
  std::vector<MailLine> incoming, outgoing;
};
MailLists ReadMail(Dos& dos, std::string_view server_path, std::string_view user, bool all,
                   size_t most);

// The notice of a new mail (5F98h): to the addressee's name up to its first "*" (at most 15
// characters, blank-padded, a NUL behind), from `sender` on `server_path`.
message_block NewMailNotice(std::string_view addressee, std::string_view server_path,
                            std::string_view sender, bool voice);

// 5F98h.
DosError SendNetworkMessage(Dos& dos, const message_block& message);

// 5FB2h: the user names of a server, at most `most`.
std::vector<std::string> ServerUserNames(Dos& dos, std::string_view server_path, size_t most);

}  // namespace qm::net
