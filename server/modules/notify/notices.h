#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/api/records.h"
#include "server/core/common/messages.h"
#include "server/core/kernel/request_block.h"
#include "server/core/objects/bodies.h"

// How the notify module words and sends one notice: the texts from the server's message file,
// the shutdown notice with its markers filled in, and the service requests that carry a message
// to the protocol module, which sends it on the network.
//
// Thread safety: every function may run on any thread at once; none keeps state.
namespace qm::notify {

// Reported failures name this source module.
inline constexpr std::string_view kModule = "NOTIFY";

// The privilege that makes a user a watcher of the server's events.
inline constexpr uint32_t kNotifiedPrivilege = uint32_t{kPrivilegeO} << 8;

// Server message `number` with its inserts, cut to a message text. A text that cannot be read
// or formatted is reported with `line` and given empty, so that the notice still goes out.
std::string ServerText(uint32_t number, uint32_t line, std::string_view format = {},
                       core::MessageInserts inserts = {});

// The shutdown notice as the users read it: the byte 0xFF becomes the minutes in decimal, and the
// byte 0xFE the plural ending, which 1 minute drops ('S' after a character below 'a', else 's').
// The result is cut to a message text, however long the minutes made it.
std::string ExpandShutdownNotice(std::string_view notice, uint32_t minutes);

// A message of the server (MB_from_server) with `text`.
message_block ServerMessage(MessageType type, std::string_view text);

// The user name of the connection's login; empty before one.
std::string UserOf(const core::ConnectionBody& connection);

// Hands `message` to the protocol module: to the session of `connection`, or with none to
// every adapter. `function` is the service function that carries it.
void Send(const message_block& message, const core::ConnectionBody* connection,
          uint32_t function = core::kServiceDeliverMessage);

// Sends `text` to each connection whose user watches the server, addressed to its machine.
void SendToWatchers(std::string_view text);

}  // namespace qm::notify
