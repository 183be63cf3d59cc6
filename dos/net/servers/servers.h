#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/api/records.h"
#include "dos/net/system/dos.h"

// The server list that every network function starts from, the queries that tell what the
// chosen server is and offers, the prompts that the functions share, and the error events that
// NET raises for an outside event program before it shows an error.
namespace qm::net {

struct Net;
struct WindowDescriptor;

// What kind of server the server-kind query (5FD8h) reported: 0 is one of this system.
using ServerKind = uint16_t;
constexpr ServerKind kThisSystem = 0;

struct SelectedServer {
  std::string path;        // "\\" + name, at most 17 characters
  uint8_t adapter = 0xFF;  // of its list entry; 0xFF when the name was typed
  ServerKind kind = kThisSystem;
  // The 12 bytes of the detailed server information (5FD4h); all capabilities count as present
  // when the call failed.
  uint8_t features[12] = {};
  bool features_read = false;
  bool printing() const { return (features[3] & 0x80) != 0; }  // and mail
  bool streams() const { return (features[3] & 0x04) != 0; }
  uint8_t capabilities() const { return features[2]; }
  // The account of the logged-in user on it, with the login's user name in its name field.
  USER_ACCOUNT account{};
};

// The gates of the network functions: a server of this system (account management, active
// users, server control); printing (a server of this system with the spooler bit, or a server
// of another kind, whose queues the print functions read their own way); mail (a server of
// this system with the spooler bit).
enum class Needs : uint8_t { kNothing, kThisSystem, kPrinting, kMail };

// The server list titled `title` (" Connect to Computer:", " Viewing Print Jobs at:", ...):
// Enter selects (logging in first when the server is only available), Ins logs in by name or
// pattern, Del logs out, F2 sets the default login, F6 the DOS shell, Space reads again, Esc
// leaves. A server that fails `needs` gets its refusal and the list again.
std::optional<SelectedServer> ChooseServer(Net& net, std::string_view title,
                                           Needs needs = Needs::kNothing);

// The queries on a server path.
std::optional<ServerKind> QueryServerKind(Net& net, std::string_view server_path);
bool QueryServerFeatures(Net& net, std::string_view server_path, uint8_t* reply, uint16_t length);
// 5F87h and the login's user name (5F80h/5F83h) in the account's name field.
DosError ReadAccount(Net& net, std::string_view server_path, USER_ACCOUNT* account);

// The error event of the outside event program (INT 2Fh AX=AE00h), raised before an error is
// shown: kind 1 with `code`, or kind 2 with the code and the DOS error.
void RaiseEvent(Net& net, uint16_t code, DosError error = kNoDosError);

// The shared prompts; each returns nothing on Esc.
std::optional<std::string> PromptText(Net& net, std::string_view prompt, std::string_view initial,
                                      int maximum, bool allow_empty = false, bool hidden = false,
                                      bool upper_case = false);
std::optional<std::string> PromptPattern(Net& net, std::string_view prompt,
                                         std::string_view initial, int maximum);
// A file name made full with the true-name call; it must name an existing file.
std::optional<std::string> PromptFileName(Net& net, std::string_view prompt,
                                          std::string_view initial = {});
// Below `minimum`, `too_small` is shown and the prompt asks again; above `maximum` the value
// becomes the maximum.
std::optional<uint16_t> PromptNumberIn(Net& net, std::string_view prompt, uint16_t current,
                                       uint16_t minimum, uint16_t maximum, int digits,
                                       std::string_view too_small);
std::optional<bool> PromptYesNo(Net& net, std::string_view prompt);
// "Enter the Refresh Period in Seconds (0-3600):"; the period in clock ticks.
std::optional<uint16_t> PromptRefreshPeriod(Net& net, uint16_t ticks);

// The small window of a call in progress (or of another notice that stands while calls run,
// at `row`), and the title line of a running function.
class Working {
 public:
  explicit Working(Net& net, std::string_view text = "   Working.  Please Wait   ",
                   uint8_t row = 9);
  ~Working();
  Working(const Working&) = delete;
  Working& operator=(const Working&) = delete;

 private:
  Net& net_;
  std::unique_ptr<WindowDescriptor> window_;
};
void SetFunctionTitle(Net& net, std::string_view title, std::string_view server_path);
void RestoreTitle(Net& net);

}  // namespace qm::net
