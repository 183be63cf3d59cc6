#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/status.h"
#include "formats/snb/wire.h"
#include "platform/os2/driver.h"
#include "workstation/redirector/control/control.h"
#include "workstation/redirector/session/session.h"

// What the handlers of the control calls share: the redirector's own state, one call's packet,
// and the pieces every handler is made of (reading strings of the packet, naming servers,
// asking a server).
namespace qm::redirector {

class Control::State {
 public:
  State(Workstation& workstation, Servers& servers, Drives& drives)
      : workstation(workstation), servers(servers), drives(drives) {}

  Workstation& workstation;
  Servers& servers;
  Drives& drives;

  // The values that only the redirector keeps.
  std::mutex words_mutex;  // alone
  uint16_t message_flag = 0;
  uint32_t message_vector = 0;
  uint16_t lpt_timeout = 0;
  uint8_t auto_fail = 0;

  // The calls in flight by process, so that the end of a process lets go of its calls.
  std::mutex calls_mutex;  // alone
  std::multimap<int32_t, std::stop_source*> calls;
};

// One control call.
struct Call {
  Control::State& state;
  const os2::Caller& caller;
  uint16_t function;
  MutableBytes packet;  // the request, overwritten by the reply
  std::stop_token stop;

  // The reply: the packet cleared, then written from offset 0.
  ByteWriter Reply();
};

using Handler = Status (*)(Call& call);

// ---- reading a request

// A string of the packet: up to its NUL. A string without one is refused.
struct Strings {
  explicit Strings(Bytes packet, size_t from = 0) : reader(packet) { reader.Seek(from); }
  // The next string; `ok()` turns false when there is none.
  std::string_view Next() { return reader.CString(); }
  // The next string, or empty when the packet ends first.
  std::string_view NextOrEmpty() { return reader.remaining() ? reader.CString() : ""; }
  bool ok() const { return reader.ok(); }
  ByteReader reader;
};

// A name that the network carries: upper case, without padding.
std::string NetworkName(std::string_view text);

// "\\SERVER", "\\SERVER\" or "\\SERVER\RES\...": the server's name, and the rest behind its
// backslash. ERROR_BAD_NETPATH for anything else.
struct ServerPath {
  std::string server;  // upper case, at most 15 characters
  std::string rest;    // upper case, without the leading backslash; may be empty
};
Result<ServerPath> SplitServerPath(std::string_view path);
// The resource of "\\SERVER\RES[\...]": ERROR_BAD_NET_NAME when the path names none.
std::string ResourceOf(const ServerPath& path);

// ---- asking a server

// The header of a request.
snb::SnbRequestHeader SnbHeader(uint8_t command);
// A request message: its fixed part (the header first), then `text` and its NUL.
ByteVector SnbMessage(Bytes fixed);
ByteVector SnbMessage(Bytes fixed, std::string_view text);

// Sends `message` to `server` on its session (made with the server's login or the default
// login) and gives the reply data behind the header when the server answered with success and
// the reply holds at least `least` bytes of it.
Result<ByteVector> AskServer(Call& call, std::string_view server, Bytes message, size_t least);

// ---- the handlers, by subject

// The workstation, its messages and the values it keeps.
Status StartWorkstation(Call& call);
Status StopWorkstation(Call& call);
Status GetMachineName(Call& call);
Status SendMessage(Call& call);
Status GetMessage(Call& call);
Status WaitForMessage(Call& call);
Status GetMessageFlag(Call& call);
Status SetMessageFlag(Call& call);
Status PopUpMessage(Call& call);
Status GetControlWord(Call& call);
Status SetControlWord(Call& call);
Status GetLptTimeout(Call& call);
Status SetLptTimeout(Call& call);
Status GetMessageVector(Call& call);
Status SetMessageVector(Call& call);
Status GetErrorText(Call& call);
Status GetAddNameInfo(Call& call);
Status GetAutoFail(Call& call);
// The daemon's code in the redirector's range, which only the daemon serves.
Status NotForRedirector(Call& call);

// Logins and the server list.
Status GetLogin(Call& call);
Status Login(Call& call);
Status Logout(Call& call);
Status GetUserName(Call& call);
Status GetServer(Call& call);
Status GetAutoLogin(Call& call);
Status SetAutoLogin(Call& call);
Status GetConnectInfo(Call& call);

// Accounts and the administration of servers.
Status ChangePassword(Call& call);
Status Disable(Call& call);
Status GetAccount(Call& call);
Status CreateAudit(Call& call);
Status GetUserInfo(Call& call);
Status GetUserAcct(Call& call);
Status GetTime(Call& call);
Status Shutdown(Call& call);
Status CancelShutdown(Call& call);
Status StuffServerBuffer(Call& call);
Status Flush(Call& call);
Status TerminateUser(Call& call);
Status ServerControl(Call& call);
Status GetServerStatistics(Call& call);
Status SetServerTime(Call& call);

// Resources, paths and files on servers.
Status GetDirInfo(Call& call);
Status TranslatePath(Call& call);
Status CreateIndirect(Call& call);
Status GetIndirect(Call& call);
Status GetResourceInfo(Call& call);
Status AuthenticateResource(Call& call);
Status CopyFile(Call& call);

// Print queues, printers, streams and printer redirections.
Status GetQueue(Call& call);
Status SetQueue(Call& call);
Status ControlQueue(Call& call);
Status GetPrinterStatus(Call& call);
Status GetStreamInfo(Call& call);
Status SetStreamInfo(Call& call);
Status GetExtPrinterStatus(Call& call);
Status CancelPrinter(Call& call);
Status ListPrinter(Call& call);
Status GetQueueBySequence(Call& call);

}  // namespace qm::redirector
