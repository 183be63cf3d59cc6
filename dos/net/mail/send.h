#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dos/net/servers/servers.h"
#include "dos/net/system/dos.h"

// Making a new mail on a server's "@MAIL": its source settled first (typed text, or a file
// already open), then the addressee and the comment, the entry, the data, and the notice to
// the addressee, which goes out only once the whole mail is on the server.
namespace qm::net {

struct Net;

struct MailSource {
  std::string text;              // typed in the built-in editor
  std::optional<uint16_t> file;  // or an open file, copied whole; SendMail closes it
  bool voice = false;
};

// True when the mail was sent; nothing is left on the server otherwise.
bool SendMail(Net& net, const SelectedServer& server, MailSource source,
              std::string_view default_comment = {});

// Ins in the mail lists: the " Creating a Mail Message..." menu, its source, and the sending.
void CreateMail(Net& net, const SelectedServer& server);

// The mailing list of the addressee prompt: a user name of the server, nothing after Esc.
std::optional<std::string> ChooseFromMailingList(Net& net, std::string_view server_path);

}  // namespace qm::net
