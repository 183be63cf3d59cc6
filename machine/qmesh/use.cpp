// qmesh use: attaches a drive letter or a printer port of the machine to a server's resource,
// and detaches it again. It asks the machine's redirector through the programming interface,
// as every program of the machine does: a login, then the redirection.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "base/text.h"
#include "client/api/nos.h"
#include "machine/common/layout.h"
#include "machine/qmesh/commands.h"
#include "machine/qmesh/password.h"
#include "platform/host/fd.h"
#include "platform/os2/devices.h"

namespace qm::machine {
namespace {

constexpr const char* kUsage =
    "usage: qmesh [-m DIR] use X: '\\\\SERVER\\RES' [--user NAME]\n"
    "       qmesh [-m DIR] use LPT1 '\\\\SERVER\\RES' [--user NAME]\n"
    "       qmesh [-m DIR] use X: --delete\n";
// The limit holds for server names in a network path and for the name after --user; resource names
// get a longer one in ParseNetworkPath.
constexpr size_t kMaxComputerName = 15;
// How long a new mount may take to appear on the host after the attach.
constexpr auto kMountWait = std::chrono::seconds(2);

// Complaints and hints go to standard error, while the lines that report a finished attach or
// detach go to standard output, so a script can keep the two apart.
void Say(std::string_view line) {
  std::fprintf(stderr, "qmesh use: %.*s\n", static_cast<int>(line.size()), line.data());
}

// For requests that were well formed but could not be carried out: the exit code comes from the
// status. Refuse below gives the fixed code 2 for command lines that cannot be understood.
int Fail(Status status, std::string_view line) {
  Say(line);
  return ExitCode(status);
}

// A command line that makes no sense.
int Refuse(std::string_view line) {
  Say(line);
  return 2;
}

// `name` is kept in one canonical form, upper case, with a colon for a drive and without one for a
// port. RedirectionOf and the mount point in Attach depend on that form.
struct Device {
  std::string name;  // "X:" or "LPT1"
  bool drive = false;
};

// "X:" (or "x"), or a port LPT1..LPT9, COM1..COM9 (with or without a colon).
std::optional<Device> ParseDevice(std::string_view text) {
  // Upper-casing comes first, so the tests below need one case only: "x" and "x:" both become
  // "X:", and "lpt1:" becomes "LPT1".
  std::string name = ToUpper(text);
  if (name.size() == 1 || (name.size() == 2 && name[1] == ':')) {
    if (!IsLetter(name[0])) return std::nullopt;
    return Device{{name[0], ':'}, true};
  }
  // Dropping the colon here leaves one length to test. "COM10" has five characters but no colon at
  // its end, so it stays as it is and fails the length test below.
  if (name.size() == 5 && name.back() == ':') name.pop_back();
  if (name.size() == 4 && (name.starts_with("LPT") || name.starts_with("COM")) && name[3] >= '1' &&
      name[3] <= '9') {
    return Device{name, false};
  }
  return std::nullopt;
}

// A name of the network: a computer, user or resource.
bool IsNetName(std::string_view name, size_t longest) {
  if (name.empty() || name.size() > longest) return false;
  for (const char c : name) {
    // Barring the backslash is what keeps a resource to one component. In "\\SRV\A\B" the part
    // after the server is "A\B", which is refused here.
    if (IsControl(c) || std::string_view(" \\/:*?\"<>|+=;,[]").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Both strings are upper case, and `text` starts with two backslashes, `server` and one more
// backslash. AttachFailure counts on this layout when it cuts the resource out again.
struct NetworkPath {
  std::string server;  // "SRV"
  std::string text;    // "\\SRV\RES"
};

// "\\SERVER\RES", upper-cased.
std::optional<NetworkPath> ParseNetworkPath(std::string_view text) {
  if (!text.starts_with("\\\\")) return std::nullopt;
  const std::string_view rest = text.substr(2);
  // For "\\srv\@lp" the rest is "srv\@lp" and the backslash is at 3, which gives the server "srv"
  // and the resource "@lp". The result holds "SRV" and "\\SRV\@LP".
  const size_t slash = rest.find('\\');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view server = rest.substr(0, slash);
  const std::string_view resource = rest.substr(slash + 1);
  // A resource is one name; printers' names may begin with "@".
  const std::string_view bare = resource.starts_with('@') ? resource.substr(1) : resource;
  // The resource is tested without its "@", so a lone "@" counts as an empty name and is refused.
  // The "@" itself stays in the returned text.
  if (!IsNetName(server, kMaxComputerName) || !IsNetName(bare, 255)) return std::nullopt;
  return NetworkPath{ToUpper(server), ToUpper(text)};
}

std::string ServerPath(const NetworkPath& path) { return Concat("\\\\", path.server); }

// The redirection that holds `device`, if any: its network path.
std::optional<std::string> RedirectionOf(const Device& device) {
  // The interface lists redirections by index. The first index that does not answer NO_ERROR ends
  // the search, so a call that fails for another reason also reads as "not redirected".
  for (uint16_t index = 0;; ++index) {
    char name[16] = {};
    char path[300] = {};
    uint16_t type = 0;
    if (NOSGetRedirDevice(index, name, sizeof name, path, sizeof path, &type) != NO_ERROR) break;
    std::string_view held = name;
    // Port names in a Device have no colon, so one in the listed name is dropped before the
    // comparison. A drive keeps its colon on both sides.
    if (held.ends_with(':') && !device.drive) held.remove_suffix(1);
    if (EqualsIgnoreCase(held, device.name)) return std::string(path);
  }
  return std::nullopt;
}

// Whether any redirection still uses the server.
bool ServerInUse(std::string_view server_path) {
  for (uint16_t index = 0;; ++index) {
    char name[16] = {};
    char path[300] = {};
    uint16_t type = 0;
    if (NOSGetRedirDevice(index, name, sizeof name, path, sizeof path, &type) != NO_ERROR) {
      return false;
    }
    const std::string_view held = path;
    // The prefix must end where the server's name ends: "\\SRV" matches "\\SRV\RES" but not
    // "\\SRV2\RES", where the next character is "2". The size comparison comes first so that the
    // index stays inside `held`.
    if (StartsWithIgnoreCase(held, server_path) &&
        (held.size() == server_path.size() || held[server_path.size()] == '\\')) {
      return true;
    }
  }
}

// The user of the workstation's login to `server`, if it has one.
std::optional<std::string> LoggedInAs(std::string_view server) {
  // There are three outcomes: no value when no login to the server is listed, the user's name when
  // it can be read, and an empty string when the login exists but its name cannot be read.
  for (uint16_t index = 0;; ++index) {
    char name[32] = {};
    uint16_t adapter = 0;
    if (NOSGetLogin(index, name, sizeof name, &adapter) != NO_ERROR) return std::nullopt;
    if (!EqualsIgnoreCase(Trim(name), server)) continue;
    char user[32] = {};
    // The login still counts as present. Attach uses it when no --user was given, and treats it as
    // another user's login when one was.
    if (NOSGetUserName(index, user, sizeof user, &adapter) != NO_ERROR) return std::string();
    return std::string(Trim(user));
  }
}

// Says why the machine cannot take requests, or returns 0 when its workstation runs.
int CheckWorkstation(const std::string& directory) {
  bool started = false;
  const Status status = NOSGetMachineName(nullptr, 0, nullptr, &started);
  if (status == NO_ERROR) return 0;
  // Asked only after the interface has failed, to choose the more useful hint. RunningKernel
  // returns 0 when no machine runs; other results lead to the message about the workstation.
  if (RunningKernel(directory) == 0) {
    return Fail(status,
                Concat("the machine is not running; start it with qmesh -m ", directory, " up"));
  }
  return Fail(status, Format("the workstation of the machine is not started (error %u)", status));
}

// The message for a failed login.
std::string LoginFailure(Status status, const NetworkPath& path, const std::string& user) {
  const std::string server = ServerPath(path);
  switch (status) {
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_INVALID_PASSWORD:
      // An empty user means that no password was asked for, so a message about a wrong password
      // would mislead.
      if (user.empty()) {
        return Concat(server, " did not take the workstation's default login; give --user NAME");
      }
      return Concat("wrong user name or password for ", server);
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_NETPATH:
      return Concat("no server ", path.server, " on the network");
    case ERROR_REM_NOT_LIST:
      return Concat(server, " is not listening");
    case ERROR_LOGINS_DISABLED:
      return Concat("logins to ", server, " are suspended for now");
    case ERROR_ACCOUNT_EXPIRED:
      return Concat("the account ", user, " on ", server, " has expired");
    case ERROR_PASSWORD_EXPIRED:
      return Concat("the password of ", user, " on ", server, " has expired");
    case ERROR_OUTSIDE_LOGON_HOURS:
      return Concat(user, " may not log in to ", server, " at this hour");
    case ERROR_OUT_OF_STRUCTURES:
      return Concat("too many logins or redirections to ", server, ", or the account is disabled");
    default:
      return Format("cannot log in to %s: network error %u", server.c_str(), status);
  }
}

// The message for a failed attach.
std::string AttachFailure(Status status, const Device& device, const NetworkPath& path,
                          const std::string& user) {
  switch (status) {
    case ERROR_BAD_NET_NAME:
      // The offset skips the two leading backslashes, the server and the backslash after it. For
      // "\\SRV\RES" that is 3 + 3 = 6, which leaves "RES".
      return Concat(ServerPath(path), " has no resource ",
                    path.text.substr(path.server.size() + 3));
    case ERROR_BAD_NETPATH:
      return Concat("no server ", path.server, " on the network");
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
      return Concat(user.empty() ? "this workstation" : user, " may not use ", path.text);
    case ERROR_ALREADY_ASSIGNED:
      return Concat(device.name, " is in use");
    case ERROR_BAD_DEV_TYPE:
      return Concat(path.text, device.drive ? " is a printer, not a directory"
                                            : " is not a printer (their names begin with @)");
    case ERROR_OUT_OF_STRUCTURES:
      return Concat("too many logins or redirections to ", ServerPath(path));
    case ERROR_INVALID_DRIVE:
      return Concat(device.name, " cannot be redirected");
    default:
      return Format("cannot attach %s to %s: network error %u", device.name.c_str(),
                    path.text.c_str(), status);
  }
}

// Compares device numbers, which differ across a mount. A path that cannot be examined gives
// false, the same answer as two different file systems, so Mounted has to test for existence
// separately.
bool SameFileSystem(const std::string& a, const std::string& b) {
  struct stat one {};
  struct stat two {};
  return ::stat(a.c_str(), &one) == 0 && ::stat(b.c_str(), &two) == 0 && one.st_dev == two.st_dev;
}

// A directory is a mount point when it lies on another device than its parent. Without the first
// stat, a missing `point` would look mounted, because SameFileSystem gives false for it.
bool Mounted(const std::string& point, const std::string& parent) {
  struct stat about {};
  return ::stat(point.c_str(), &about) == 0 && !SameFileSystem(point, parent);
}

// A log that does not exist yet has size 0, so that whatever is written to it later counts as new.
size_t LogSize(const std::string& directory) {
  struct stat about {};
  return ::stat(Concat(directory, "/", kLogName).c_str(), &about) == 0
             ? static_cast<size_t>(about.st_size)
             : 0;
}

// Why a drive that the redirector took is not mounted on the host: what the machine logged about
// mounts since `log_start`, else where to look.
std::string WhyNotMounted(const std::string& directory, size_t log_start) {
  // The size test also covers a log that has become shorter since `log_start` was taken: substr
  // throws when its start lies beyond the end.
  if (Result<std::string> log = host::ReadFile(Concat(directory, "/", kLogName));
      log.ok() && log->size() > log_start) {
    std::string reason;
    for (std::string_view line : Split(std::string_view(*log).substr(log_start), '\n')) {
      if (line.find("mount") != std::string_view::npos ||
          line.find("FUSE") != std::string_view::npos) {
        // Without the log's date and time: "2026-01-31 12:00:00 ".
        if (line.size() > 20 && line[4] == '-' && line[10] == ' ' && line[19] == ' ') {
          line.remove_prefix(20);
        }
        // Each matching line replaces the one before it, so the latest message about mounts is the
        // one reported.
        reason = std::string(line);
      }
    }
    if (!reason.empty()) return reason;
  }
  return Concat("see ", directory, "/", kLogName);
}

// The order matters: local drives and existing redirections are ruled out first, so that nobody is
// asked for a password in vain, then comes the login, and last the redirection that needs it. A
// drive that is redirected but does not show up on the host still counts as success.
int Attach(const std::string& directory, const Device& device, const NetworkPath& path,
           const std::string& user) {
  if (int refused = CheckWorkstation(directory)) return refused;

  if (device.drive) {
    if (Result<os2::FsAttachment> local = os2::DosQueryFSAttach(device.name);
        local.ok() && local->type == os2::AttachType::kLocalDrive) {
      return Fail(ERROR_ALREADY_ASSIGNED, Concat(device.name, " is a drive of this machine"));
    }
  }
  if (const std::optional<std::string> held = RedirectionOf(device)) {
    return Fail(ERROR_ALREADY_ASSIGNED, Concat(device.name, " is in use: ", *held, " (qmesh use ",
                                               device.name, " --delete frees it)"));
  }

  // A login that the workstation has serves; else one is made for this redirection.
  const std::string server_path = ServerPath(path);
  // Set only when this call logs in. If the redirection then fails, a login made here is undone,
  // while one that was there before is left alone.
  bool logged_in_here = false;
  const std::optional<std::string> current = LoggedInAs(path.server);
  // Another user's login is changed only while none of its drives or printers would follow.
  if (current && !user.empty() && !EqualsIgnoreCase(*current, user) && ServerInUse(server_path)) {
    return Fail(ERROR_ALREADY_ASSIGNED,
                Concat("the workstation is logged in to ", server_path, " as ", *current,
                       "; detach its drives and printers to log in as ", user));
  }
  if (!current || (!user.empty() && !EqualsIgnoreCase(*current, user))) {
    Status status = NO_ERROR;
    if (user.empty()) {
      // Without --user, the name stops after the backslash and no password is passed; LoginFailure
      // calls this the workstation's default login.
      status = NOSLogin(Concat(server_path, "\\").c_str(), nullptr, nos::kAnyAdapter);
    } else {
      // Asked once, since the server checks the password. The Secret lives until the end of this
      // block, which is past the login, and overwrites its text when it goes.
      Result<Secret> password =
          ReadPassword(Concat("Password for ", user, " on ", server_path, ": "), false);
      if (!password.ok()) {
        return Fail(password.status(), "no password: give it on the terminal or on standard input");
      }
      status = NOSLogin(Concat(server_path, "\\", user).c_str(), password->text().c_str(),
                        nos::kAnyAdapter);
    }
    if (status != NO_ERROR) return Fail(status, LoginFailure(status, path, user));
    logged_in_here = true;
  }

  // Taken before the redirection is requested. Measured later, the mark could lie behind the very
  // lines about the mount that WhyNotMounted looks for.
  const size_t log_start = LogSize(directory);
  const uint16_t type = device.drive ? nos::kDriveRedirection : nos::kPrinterRedirection;
  if (Status status = NOSRedirDevice(type, device.name.c_str(), path.text.c_str(), nullptr)) {
    if (logged_in_here) Ignore(NOSLogout(server_path.c_str()));
    return Fail(status, AttachFailure(status, device, path, user));
  }

  if (!device.drive) {
    std::printf("%s prints to %s\n", device.name.c_str(), path.text.c_str());
    return 0;
  }
  const std::string drives = Concat(directory, "/drives");
  // The letter without its colon names the directory: "F:" is looked for at drives/F under the
  // machine's directory.
  const std::string point = Concat(drives, "/", device.name.substr(0, 1));
  const auto deadline = std::chrono::steady_clock::now() + kMountWait;
  while (!Mounted(point, drives) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Tested once more after the loop, so that a mount which appeared just as the time ran out is
  // still found.
  if (!Mounted(point, drives)) {
    std::printf("%s is %s\n", device.name.c_str(), path.text.c_str());
    // Standard output may be buffered; flushing it keeps this line ahead of the hint that follows
    // on standard error when both go to the same place.
    std::fflush(stdout);
    Say(Concat(device.name, " works for the machine's programs; no host mount: ",
               WhyNotMounted(directory, log_start)));
    return 0;
  }
  std::printf("%s is %s, mounted at %s\n", device.name.c_str(), path.text.c_str(), point.c_str());
  return 0;
}

int Detach(const std::string& directory, const Device& device) {
  if (int refused = CheckWorkstation(directory)) return refused;
  // The path has to be fetched before the redirection is cancelled, because it names the server
  // that may be logged out afterwards.
  const std::optional<std::string> held = RedirectionOf(device);
  if (!held) return Fail(ERROR_INVALID_DRIVE, Concat(device.name, " is not redirected"));
  if (Status status = NOSCancelRedir(device.name.c_str())) {
    return Fail(status, Format("cannot detach %s (error %u)", device.name.c_str(), status));
  }
  // The login that the redirection needed goes with the server's last redirection.
  const std::string_view path = *held;
  // The search starts behind the two leading backslashes. In "\\SRV\RES" it finds position 5, and
  // the first five characters are "\\SRV". If there is no further backslash, the whole path is
  // taken.
  const size_t end = path.find('\\', 2);
  const std::string server_path(path.substr(0, end));
  // Asked after the cancel, since before it the redirection being removed would itself count as
  // use. A failed logout is ignored: the device is free by then.
  if (!ServerInUse(server_path)) Ignore(NOSLogout(server_path.c_str()));
  std::printf("%s is free\n", device.name.c_str());
  return 0;
}

}  // namespace

int Use(const std::string& directory, const std::vector<std::string>& arguments) {
  std::optional<Device> device;
  std::optional<NetworkPath> path;
  std::string user;
  bool remove = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // Options may stand anywhere among the words. Of the others, the first is the device, the
    // second the network path, and a third brings up the usage.
    if (word == "--delete") {
      remove = true;
    } else if (word == "--user") {
      if (i + 1 >= arguments.size() || !IsNetName(arguments[i + 1], kMaxComputerName)) {
        return Refuse("--user needs a user name of 1 to 15 characters");
      }
      user = ToUpper(arguments[++i]);
    } else if (!device) {
      device = ParseDevice(word);
      if (!device) {
        return Refuse(Concat("not a drive letter (X:) or a port (LPT1, COM1): ", word));
      }
    } else if (!path) {
      path = ParseNetworkPath(word);
      if (!path) {
        return Refuse(Concat("not a network path of the form \\\\SERVER\\RES: ", word));
      }
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // The equality catches two mistakes at once: --delete together with a path (true and true), and
  // an attach without one (false and false). It also ensures that `path` holds a value when Attach
  // dereferences it below.
  if (!device || remove == path.has_value() || (remove && !user.empty())) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return remove ? Detach(directory, *device) : Attach(directory, *device, *path, user);
}

}  // namespace qm::machine
