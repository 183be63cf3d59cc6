// A program of a test machine that makes the redirector's control calls through OS2NPI, or as a
// DOS session does through FSLINK$, and prints what came back on one line:
//
//   QMTCTLCL login LOGIN [PASSWORD [ADAPTER]]      status N
//   QMTCTLCL logout SERVERPATH                      status N
//   QMTCTLCL logins                                 logins SERVER:USER:ADAPTER ... end N
//   QMTCTLCL servers                                servers SERVER ... end N
//   QMTCTLCL set-default USER [PASSWORD]            status N
//   QMTCTLCL get-default                            status N user [USER] flag F
//   QMTCTLCL account SERVERPATH                     status N [name NAME privilege P secret S]
//   QMTCTLCL time SERVERPATH                        status N [year Y month M day D]
//   QMTCTLCL password OLD NEW                       status N
//   QMTCTLCL control FIRST SECOND SERVERPATH        status N [state W]
//   QMTCTLCL dir-info PATH                          status N [rights R description D]
//   QMTCTLCL translate LEVEL PATH                   status N [path P]
//   QMTCTLCL users SERVERPATH                       users USER@MACHINE ... end N
//   QMTCTLCL accounts SERVERPATH                    accounts NAME ... end N
//   QMTCTLCL terminate MINUTES USER MACHINE PATH    status N     ("-" for none)
//   QMTCTLCL send TYPE TO FROM TEXT [USER]          status N     (TO "*" for everybody)
//   QMTCTLCL get [SECONDS]                          status N [type T from F text X last B]
//   QMTCTLCL wait                                   status N
//   QMTCTLCL words                                  the local words, set and read back
//   QMTCTLCL error-text N                           status N text T
//   QMTCTLCL connect-info INDEX                     status N [type T]
//   QMTCTLCL resource-info PATH LENGTH              status N [count C bytes B]
//   QMTCTLCL authenticate PATH                      status N [flags F user U]
//   QMTCTLCL queue SERVERPATH                       status N [next I]
//   QMTCTLCL printer SERVERPATH                     status N [next I]
//   QMTCTLCL ext-printer SERVERPATH                 status N [next I name NAME]
//   QMTCTLCL redirect DEVICE PATH PASSWORD          status N     (a drive "X:" or a port)
//   QMTCTLCL redirection INDEX                      status N [DEVICE PATH type T]
//   QMTCTLCL cancel DEVICE                          status N
//   QMTCTLCL dos CODE HEX                           status N reply HEX (first 32 bytes)
//
// "get" with SECONDS asks again every 50 ms until a message is there or the time has passed.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "client/api/nos.h"
#include "client/api/records.h"
#include "formats/fslink.h"
#include "platform/os2/devices.h"
#include "platform/os2/files.h"

namespace qm {
namespace {

std::string Trimmed(std::string_view field) { return std::string(TrimRight(UpToNul(field), " ")); }

std::string Hex(Bytes bytes) {
  std::string text;
  for (const uint8_t byte : bytes) text += Format("%02X", byte);
  return text;
}

ByteVector FromHex(std::string_view hex) {
  ByteVector bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(ParseUnsigned(hex.substr(i, 2), 16).value_or(0)));
  }
  return bytes;
}

const char* Optional(const std::string& word) { return word == "-" ? nullptr : word.c_str(); }

int Dos(uint16_t code, std::string_view hex) {
  Result<os2::Opened> opened =
      os2::DosOpen(fslink::kDeviceName, os2::kOpenIfExists, os2::kAccessRead | os2::kShareDenyNone);
  if (!opened.ok()) {
    std::printf("open failed %u\n", opened.status());
    return 0;
  }
  fslink::RequestParm parm{
      .code = code, .parameter_length = 8, .data_length = fslink::kRequestDataSize, .result = 0};
  uint8_t data[fslink::kRequestDataSize] = {};
  CopyBytes(FromHex(hex), data);
  uint32_t parameter_length = sizeof parm;
  uint32_t data_length = sizeof data;
  const Status status =
      os2::DosDevIOCtl(opened->handle, fslink::kIoctlCategory, fslink::kRedirectorRequest,
                       MutableBytesOf(parm), &parameter_length, data, &data_length);
  std::printf("status %u reply %s\n", status & 0xFF, Hex(Bytes(data).first(32)).c_str());
  return 0;
}

int Main(const std::vector<std::string>& words) {
  if (words.empty()) return 2;
  const std::string& command = words[0];
  const size_t count = words.size();
  Status status = NO_ERROR;
  if (command == "login" && count >= 2 && count <= 4) {
    const uint16_t adapter =
        count == 4 ? static_cast<uint16_t>(ParseUnsigned(words[3]).value_or(0)) : nos::kAnyAdapter;
    status = NOSLogin(words[1].c_str(), count >= 3 ? words[2].c_str() : nullptr, adapter);
  } else if (command == "logout" && count == 2) {
    status = NOSLogout(words[1].c_str());
  } else if (command == "logins" && count == 1) {
    std::string line = "logins";
    for (uint16_t index = 0;; ++index) {
      char server[32] = {}, user[32] = {};
      uint16_t adapter = 0;
      status = NOSGetLogin(index, server, sizeof server, &adapter);
      if (status == NO_ERROR) status = NOSGetUserName(index, user, sizeof user, nullptr);
      if (status != NO_ERROR) break;
      line += Format(" %s:%s:%u", Trimmed(server).c_str(), Trimmed(user).c_str(), adapter);
    }
    std::printf("%s end %u\n", line.c_str(), status);
    return 0;
  } else if (command == "servers" && count == 1) {
    std::string line = "servers";
    for (uint16_t index = 0;; ++index) {
      char server[32] = {};
      status = NOSGetServer(index, server, sizeof server, nullptr);
      if (status != NO_ERROR) break;
      line += " " + Trimmed(server);
    }
    std::printf("%s end %u\n", line.c_str(), status);
    return 0;
  } else if (command == "set-default" && (count == 2 || count == 3)) {
    status = NOSSetAutoLogin(words[1].c_str(), count == 3 ? words[2].c_str() : nullptr, 255);
  } else if (command == "get-default" && count == 1) {
    char user[32] = {};
    uint16_t flag = 0;
    status = NOSGetAutoLogin(user, sizeof user, &flag);
    std::printf("status %u user [%s] flag %u\n", status, user, flag);
    return 0;
  } else if (command == "account" && count == 2) {
    USER_ACCOUNT account{};
    status = NOSGetAccount(&account, words[1].c_str());
    if (status == NO_ERROR) {
      const bool secret = !std::all_of(account.UA_internal.begin(), account.UA_internal.end(),
                                       [](uint8_t c) { return c == 0; });
      std::printf("status 0 name %s privilege 0x%02X secret %d\n",
                  Trimmed(account.UA_name.view()).c_str(), account.UA_privilege, secret ? 1 : 0);
      return 0;
    }
  } else if (command == "time" && count == 2) {
    TIME_BLOCK time{};
    status = NOSGetTime(&time, words[1].c_str());
    if (status == NO_ERROR) {
      std::printf("status 0 year %u month %u day %u\n", static_cast<unsigned>(time.TB_year),
                  time.TB_month, time.TB_day);
      return 0;
    }
  } else if (command == "password" && count == 3) {
    status = NOSChangePassword(words[1].c_str(), words[2].c_str());
  } else if (command == "control" && count == 4) {
    uint16_t state = 0;
    status = NOSServerControl(static_cast<uint16_t>(ParseUnsigned(words[1]).value_or(0)),
                              static_cast<uint16_t>(ParseUnsigned(words[2]).value_or(0)), &state,
                              words[3].c_str());
    if (status == NO_ERROR) {
      std::printf("status 0 state %u\n", state);
      return 0;
    }
  } else if (command == "dir-info" && count == 2) {
    RESOURCE_DESCRIPTION description{};
    uint16_t rights = 0;
    status = NOSGetDirInfo(&description, words[1].c_str(), &rights);
    if (status == NO_ERROR) {
      std::printf("status 0 rights 0x%04X description %s\n", rights,
                  description.text.str().c_str());
      return 0;
    }
  } else if (command == "translate" && count == 3) {
    char path[300] = {};
    status = NOSTranslatePath(path, sizeof path, words[2].c_str(),
                              static_cast<uint16_t>(ParseUnsigned(words[1]).value_or(0)));
    if (status == NO_ERROR) {
      std::printf("status 0 path %s\n", path);
      return 0;
    }
  } else if (command == "users" && count == 2) {
    std::string line = "users";
    uint16_t index = 0;
    for (int i = 0; i < 64; ++i) {
      USER_INFO info{};
      status = NOSGetUserInfo(&index, &info, words[1].c_str());
      if (status != NO_ERROR) break;
      line += " " + Trimmed(info.user.view()) + "@" + Trimmed(info.machine.view());
    }
    std::printf("%s end %u\n", line.c_str(), status);
    return 0;
  } else if (command == "accounts" && count == 2) {
    std::string line = "accounts";
    uint16_t index = 0;
    for (int i = 0; i < 64; ++i) {
      char name[32] = {};
      status = NOSGetUserAcct(&index, name, sizeof name, words[1].c_str());
      if (status != NO_ERROR) break;
      line += " " + Trimmed(name);
    }
    std::printf("%s end %u\n", line.c_str(), status);
    return 0;
  } else if (command == "terminate" && count == 5) {
    status = NOSTerminateUser(static_cast<uint16_t>(ParseUnsigned(words[1]).value_or(0)),
                              Optional(words[2]), Optional(words[3]), words[4].c_str());
  } else if (command == "send" && (count == 5 || count == 6)) {
    message_block message = MakeMessage(
        static_cast<MessageType>(ParseUnsigned(words[1]).value_or(1)), words[2], words[4]);
    if (words[3] != "-") AssignNetName(message.MB_from_machine, words[3]);
    if (count == 6) AssignNetName(message.MB_to_user, words[5]);
    status = NOSSendMsg(&message);
  } else if (command == "get" && count <= 2) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::seconds(count == 2 ? ParseUnsigned(words[1]).value_or(0) : 0);
    message_block message{};
    while ((status = NOSGetMsg(&message)) == ERROR_NO_DATA &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (status == NO_ERROR) {
      std::printf("status 0 type %u from [%.16s] text %s last %u\n", message.MB_type,
                  message.MB_from_machine.chars.data(), message.MB_text.str().c_str(),
                  static_cast<uint8_t>(message.MB_text.chars.back()));
      return 0;
    }
  } else if (command == "wait" && count == 1) {
    status = NOSWaitForMessage();
  } else if (command == "words" && count == 1) {
    uint16_t flag = 0, timeout = 0, control = 0;
    uint32_t vector = 0;
    uint8_t fail = 0;
    status = NOSSetMsgFlag(7);
    if (status == NO_ERROR) status = NOSSetLPTTimeout(45);
    if (status == NO_ERROR) status = NOSSetMsgVector(0x12345678);
    if (status == NO_ERROR) status = NOSSetRedirCtrlWord(0x0003);
    if (status == NO_ERROR) status = NOSGetMsgFlag(&flag);
    if (status == NO_ERROR) status = NOSGetLPTTimeout(&timeout);
    if (status == NO_ERROR) status = NOSGetMsgVector(&vector);
    if (status == NO_ERROR) status = NOSGetRedirCtrlWord(&control);
    if (status == NO_ERROR) status = NOSGetAutoFail(&fail);
    if (status == NO_ERROR) status = NOSSetRedirCtrlWord(0);
    std::printf("status %u flag %u timeout %u vector 0x%08X control %u autofail %u\n", status, flag,
                timeout, vector, control, fail);
    return 0;
  } else if (command == "error-text" && count == 2) {
    char text[300] = {};
    status = NOSGetErrorText(ParseUnsigned(words[1]).value_or(0), text, sizeof text);
    std::printf("status %u text %s\n", status, text);
    return 0;
  } else if (command == "connect-info" && count == 2) {
    SINFO info{};
    status = NOSGetConnectInfo(static_cast<uint16_t>(ParseUnsigned(words[1]).value_or(0)), &info);
    if (status == NO_ERROR) {
      std::printf("status 0 type %u\n", info.rlogin_connected_type);
      return 0;
    }
  } else if (command == "resource-info" && count == 3) {
    uint8_t buffer[300] = {};
    uint16_t word = 0;
    const auto length = static_cast<uint16_t>(ParseUnsigned(words[2]).value_or(0));
    status = NOSGetResourceInfo(buffer, words[1].c_str(), length, &word);
    if (status == NO_ERROR) {
      std::printf("status 0 count %u bytes %s\n", word, Hex(Bytes(buffer).first(length)).c_str());
      return 0;
    }
  } else if (command == "authenticate" && count == 2) {
    char user[32] = {};
    uint16_t flags = 0;
    status = NOSAuthenticateResource(user, sizeof user, words[1].c_str(), &flags);
    if (status == NO_ERROR) {
      std::printf("status 0 flags %u user %s\n", flags, user);
      return 0;
    }
  } else if (command == "queue" && count == 2) {
    uint16_t index = 0;
    QUEUE_ENTRY entry{};
    status = NOSGetQueue(&index, &entry, words[1].c_str());
    if (status == NO_ERROR) {
      std::printf("status 0 next %u\n", index);
      return 0;
    }
  } else if (command == "printer" && count == 2) {
    uint16_t index = 0;
    PRINTER_STATUS printer{};
    status = NOSGetStatus(&index, &printer, words[1].c_str());
    if (status == NO_ERROR) {
      std::printf("status 0 next %u\n", index);
      return 0;
    }
  } else if (command == "ext-printer" && count == 2) {
    uint16_t next = 0;
    EXT_PRINTER_STATUS printer{};
    status = NOSGetExtPrinterStatus(&printer, words[1].c_str(), 0, &next);
    if (status == NO_ERROR) {
      std::printf("status 0 next %u name %.8s\n", next,
                  reinterpret_cast<const char*>(printer.bytes.data()));
      return 0;
    }
  } else if (command == "redirect" && count == 4) {
    const bool drive = words[1].find(':') != std::string::npos;
    status = NOSRedirDevice(drive ? nos::kDriveRedirection : nos::kPrinterRedirection,
                            words[1].c_str(), words[2].c_str(), words[3].c_str());
  } else if (command == "redirection" && count == 2) {
    char device[32] = {}, path[300] = {};
    uint16_t type = 0;
    status = NOSGetRedirDevice(static_cast<uint16_t>(ParseUnsigned(words[1]).value_or(0)), device,
                               sizeof device, path, sizeof path, &type);
    if (status == NO_ERROR) {
      std::printf("status 0 %s %s type %u\n", device, path, type);
      return 0;
    }
  } else if (command == "cancel" && count == 2) {
    status = NOSCancelRedir(words[1].c_str());
  } else if (command == "copy" && count == 5) {
    // A copy on the server between two files that this program opens: the source from a
    // position, into a new target.
    const Result<os2::Opened> from =
        os2::DosOpen(words[1], os2::kOpenIfExists, os2::kAccessRead | os2::kShareDenyNone);
    const Result<os2::Opened> to = os2::DosOpen(words[2], os2::kCreateIfNew | os2::kReplaceIfExists,
                                                os2::kAccessWrite | os2::kShareDenyNone);
    if (!from.ok() || !to.ok()) {
      std::printf("status %u\n", from.ok() ? to.status() : from.status());
      return 0;
    }
    uint32_t position = 0;
    status = os2::DosSetFilePtr(
        from->handle, static_cast<int64_t>(ParseUnsigned(words[3]).value_or(0)), 0, &position);
    uint32_t copied = static_cast<uint32_t>(ParseUnsigned(words[4]).value_or(0));
    if (status == NO_ERROR) status = NOSCopyFile(&copied, from->handle, to->handle);
    Ignore(os2::DosClose(from->handle));
    Ignore(os2::DosClose(to->handle));
    if (status == NO_ERROR) {
      std::printf("status 0 copied %u\n", copied);
      return 0;
    }
  } else if (command == "dos" && count == 3) {
    return Dos(static_cast<uint16_t>(ParseUnsigned(words[1], 16).value_or(0)), words[2]);
  } else {
    return 2;
  }
  std::printf("status %u\n", status);
  return 0;
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv) { return qm::Main({argv + 1, argv + argc}); }
