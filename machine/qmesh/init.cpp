// qmesh init: makes a new machine directory. It never touches one that exists: the machine is
// built beside it and moved into place in one step, which fails when the place is taken.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "base/text.h"
#include "formats/password.h"
#include "formats/resource_record.h"
#include "machine/common/layout.h"
#include "machine/qmesh/commands.h"
#include "machine/qmesh/password.h"
#include "platform/host/fd.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/resource_type.h"
#include "tools/netadmin/store/server_setup.h"

namespace qm::machine {
namespace {

constexpr uint32_t kDefaultPortBase = 8000;
constexpr const char* kControlDirectory = "C:\\QUILLMES.NET";
// A server of a new machine takes this much and this many: enough that tests and small networks
// never meet the limits.
constexpr uint16_t kNetworkBuffer = 57344;
constexpr uint16_t kLogins = 250;
constexpr uint16_t kOpenFiles = 5000;
// Logged-in users may do all in a shared directory but reach the device below it or use
// indirect files.
constexpr uint16_t kSharedDirectoryRights = kAllRights & ~(kRightPhysical | kRightIndirect);
// The NetBIOS name, datagram and session services listen at the port base plus these.
constexpr uint32_t kServicePorts[] = {137, 138, 139};

struct Adapter {
  std::string address;  // dotted
  uint32_t bits = 8;
};

struct Share {
  std::string resource;
  std::string path;     // "D:\PATH" for a directory
  std::string printer;  // "LPT1" for a printer
};

struct InitOptions {
  std::string name;
  std::vector<Adapter> adapters;
  uint32_t port_base = kDefaultPortBase;
  std::vector<DriveLine> drives;
  std::vector<PrinterLine> printers;
  std::vector<Share> shares;
  std::string user;
};

int Refuse(std::string_view why) {
  std::fprintf(stderr, "qmesh init: %.*s\n", static_cast<int>(why.size()), why.data());
  return 2;
}

// A NetBIOS computer name: 1 to 15 characters, no blanks, no path or wildcard characters.
bool IsComputerName(std::string_view name) {
  if (name.empty() || name.size() > 15) return false;
  for (const char c : name) {
    if (IsControl(c) || std::string_view(" \\/:*?\"<>|+=;,[]").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

Result<Adapter> ParseAddress(std::string_view text) {
  Adapter adapter;
  const size_t slash = text.find('/');
  adapter.address = std::string(text.substr(0, slash));
  in_addr parsed{};
  if (::inet_pton(AF_INET, adapter.address.c_str(), &parsed) != 1) return ERROR_INVALID_PARAMETER;
  if (slash != std::string_view::npos) {
    const std::optional<uint32_t> bits = ParseUnsigned(text.substr(slash + 1));
    if (!bits || *bits < 1 || *bits > 32) return ERROR_INVALID_PARAMETER;
    adapter.bits = *bits;
  } else {
    adapter.bits = adapter.address.starts_with("127.") ? 8 : 24;
  }
  return adapter;
}

// Whether a socket of `type` can take `port` at `address` now.
bool PortFree(const std::string& address, uint32_t port, int type) {
  const host::Fd probe(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (!probe) return false;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  return ::bind(probe.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
}

bool ServicePortsFree(const std::string& address, uint32_t base) {
  for (const uint32_t offset : kServicePorts) {
    const uint32_t port = base + offset;
    if (port < 1024) return PortFree(address, 0, SOCK_STREAM);  // needs root: the address only
    if (!PortFree(address, port, offset == 139 ? SOCK_STREAM : SOCK_DGRAM)) return false;
  }
  return true;
}

// A loopback address whose service ports nobody uses.
Result<Adapter> FreeLoopbackAddress(uint32_t base) {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 200; ++attempt) {
    const uint32_t host = std::uniform_int_distribution<uint32_t>(0x010000, 0xFEFFFE)(random);
    if ((host & 0xFF) == 0 || (host & 0xFF) == 0xFF) continue;
    Adapter adapter{Format("127.%u.%u.%u", host >> 16, (host >> 8) & 0xFF, host & 0xFF), 8};
    if (ServicePortsFree(adapter.address, base)) return adapter;
  }
  return ERROR_NETWORK_BUSY;
}

// Reads the options; on a mistake says which and returns nonzero.
int ParseOptions(const std::vector<std::string>& arguments, InitOptions* options) {
  if (arguments.empty()) return Refuse("a machine needs a NAME");
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!argument.starts_with("--")) {
      if (!options->name.empty()) return Refuse(Concat("one NAME only: ", argument));
      if (!IsComputerName(argument)) {
        return Refuse(Concat("not a computer name (1 to 15 characters, no blanks): ", argument));
      }
      options->name = ToUpper(argument);
      continue;
    }
    if (i + 1 >= arguments.size()) return Refuse(Concat(argument, " needs a value"));
    const std::string& value = arguments[++i];
    if (argument == "--address") {
      Result<Adapter> adapter = ParseAddress(value);
      if (!adapter.ok()) return Refuse(Concat("not an IPv4 address with optional /BITS: ", value));
      options->adapters.push_back(*adapter);
    } else if (argument == "--port-base") {
      const std::optional<uint32_t> base = ParseUnsigned(value);
      if (!base || *base > 65535 - 139) return Refuse(Concat("not a port base: ", value));
      options->port_base = *base;
    } else if (argument == "--drive") {
      const size_t equals = value.find('=');
      std::error_code error;
      const std::string host_directory =
          equals == std::string::npos
              ? ""
              : std::filesystem::absolute(value.substr(equals + 1), error).lexically_normal();
      Result<DriveLine> drive =
          os2::ParseDriveStatement(Concat(value.substr(0, equals), ": ", host_directory));
      if (equals == 1 && drive.status() == ERROR_INVALID_DRIVE) {
        return Refuse("C: is the machine's own c/ directory");
      }
      if (equals != 1 || !drive.ok()) return Refuse(Concat("not of the form D=HOSTDIR: ", value));
      if (!std::filesystem::is_directory(host_directory, error)) {
        return Refuse(Concat("no directory ", host_directory));
      }
      for (const DriveLine& earlier : options->drives) {
        if (earlier.letter == drive->letter) return Refuse(Concat("drive given twice: ", value));
      }
      options->drives.push_back(std::move(*drive));
    } else if (argument == "--printer") {
      const size_t equals = value.find('=');
      Result<PrinterLine> printer =
          equals == std::string::npos
              ? Result<PrinterLine>(ERROR_INVALID_PARAMETER)
              : ParsePrinterLine(Concat(value.substr(0, equals), " ", value.substr(equals + 1)));
      if (!printer.ok()) {
        return Refuse(Concat("not of the form LPT1=file:HOSTPATH or LPT1=cups:QUEUE: ", value));
      }
      options->printers.push_back(std::move(*printer));
    } else if (argument == "--share") {
      const size_t equals = value.find('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == value.size()) {
        return Refuse(Concat("not of the form RES=D:\\PATH or @RES=LPT1: ", value));
      }
      Share share;
      share.resource = ToUpper(value.substr(0, equals));
      const std::string target = value.substr(equals + 1);
      if (share.resource.starts_with('@')) {
        share.printer = ToUpper(target);
      } else if (target.size() >= 3 && IsLetter(target[0]) && target[1] == ':' &&
                 target[2] == '\\') {
        share.path = ToUpper(target.substr(0, 1)) + target.substr(1);
      } else {
        return Refuse(Concat("a shared directory is D:\\PATH: ", value));
      }
      options->shares.push_back(std::move(share));
    } else if (argument == "--user") {
      if (!IsComputerName(value)) return Refuse(Concat("not a user name: ", value));
      options->user = ToUpper(value);
    } else {
      return Refuse(Concat("unknown option ", argument));
    }
  }
  if (options->name.empty()) return Refuse("a machine needs a NAME");

  // Each share names a drive or a printer that the machine has.
  for (const Share& share : options->shares) {
    if (!share.printer.empty()) {
      bool known = false;
      for (const PrinterLine& printer : options->printers) known |= printer.port == share.printer;
      if (!known)
        return Refuse(
            Concat(share.resource, " shares ", share.printer, ", which has no --printer"));
      continue;
    }
    const char letter = share.path[0];
    bool known = letter == 'C';
    for (const DriveLine& drive : options->drives) known |= drive.letter == letter;
    if (!known)
      return Refuse(Concat(share.resource, " is on drive ", share.path.substr(0, 2),
                           ", which has no --drive"));
  }
  if (!options->user.empty() && options->shares.empty()) {
    return Refuse("--user makes an account in the control directory, which --share makes");
  }
  return 0;
}

// S:, or the last letter that no --drive takes.
char SpoolDrive(const InitOptions& options) {
  const auto taken = [&](char letter) {
    for (const DriveLine& drive : options.drives) {
      if (drive.letter == letter) return true;
    }
    return false;
  };
  if (!taken('S')) return 'S';
  for (char letter = 'Z'; letter > 'C'; --letter) {
    if (!taken(letter)) return letter;
  }
  return 'S';
}

std::string ConfigText(const InitOptions& options) {
  std::string text = Concat("REM The machine ", options.name, "\n");
  for (const DriveLine& drive : options.drives) {
    text += Format("DRIVE=%c: %s\n", drive.letter, drive.directory.c_str());
  }
  for (const PrinterLine& printer : options.printers) {
    text += Concat("PRINTER=", printer.port, " ", printer.target, "\n");
  }
  // A machine that prints shows its spool directory as a drive, so that the server can share
  // it and programs find it through the profile, where the spooler names it.
  if (!options.printers.empty()) text += Format("DRIVE=%c: spool\n", SpoolDrive(options));
  // Every machine is a workstation: the link driver carries the network's sessions, the
  // redirector starts under the computer name. A machine that shares runs the server; one that
  // does not gives its DOS programs the network: the bridge, the server calls that the bridge
  // does not carry, and the daemon that serves the bridge's redirections, logouts and copies.
  text += "DEVICE=FSLINK.SYS\nIFS=QUILLMES.IFS\n";
  if (options.shares.empty()) {
    text += "DEVICE=VDMRDIR.SYS\nDEVICE=VDMNET.SYS\nRUN=QMDAEMON\n";
  } else {
    text += "RUN=SERVER\n";
  }
  return text;
}

std::string ProtocolText(const InitOptions& options) {
  std::string text = Format(
      "; The machine's network. The NetBIOS name, datagram and session services listen at\n"
      "; PORT_BASE + 137, 138 and 139; 0 gives the standard ports.\n"
      "[NETBIOS]\n"
      "  PORT_BASE = %u\n"
      "  ADAPTERS = %zu\n",
      options.port_base, options.adapters.size());
  for (size_t i = 0; i < options.adapters.size(); ++i) {
    text += Format("\n[ADAPTER%zu]\n  ADDRESS = %s/%u\n", i, options.adapters[i].address.c_str(),
                   options.adapters[i].bits);
  }
  return text;
}

Status MakeDirectory(const std::string& path, mode_t mode) {
  return ::mkdir(path.c_str(), mode) == 0 ? NO_ERROR : host::StatusFromErrno();
}

// The control directory with its shares and its first account. The machine's file calls see the
// machine being built, so the records hold machine paths (C:\QUILLMES.NET, D:\) only.
Status BuildControlDirectory(const InitOptions& options, const std::string& password,
                             std::string* why) {
  if (Status status = netadmin::CreateControlDirectory(kControlDirectory)) {
    *why = "cannot make the control directory";
    return status;
  }
  const uint16_t adapters = static_cast<uint16_t>(options.adapters.size());
  if (Status status =
          netadmin::EditServerConfig(kControlDirectory, [&](ServerConfigRecord& config) {
            config.network_buffer_size = kNetworkBuffer;
            config.adapter_count = adapters;
            config.max_logins = kLogins;
            config.max_open_files = kOpenFiles;
          })) {
    *why = "cannot write the server configuration";
    return status;
  }
  for (const Share& share : options.shares) {
    const Status status =
        share.printer.empty()
            ? netadmin::AddDirectoryResource(kControlDirectory, share.resource, share.path,
                                             {.everybody = kSharedDirectoryRights})
            : netadmin::AddDeviceResource(
                  kControlDirectory, share.resource, share.printer,
                  {.everybody = netadmin::DefaultResourceRights(
                       netadmin::kKindDevice, share.printer.starts_with("COM")
                                                  ? netadmin::kClassSerialPrinter
                                                  : netadmin::kClassParallelPrinter)});
    if (status) {
      *why = Concat("cannot share ", share.resource);
      return status;
    }
  }
  if (!options.user.empty()) {
    Result<PasswordSettings> settings = LoadPasswordSettings();
    if (!settings.ok()) {
      *why = "the machine's password settings are damaged";
      return settings.status();
    }
    Result<uint32_t> added =
        netadmin::AddAdministratorAccount(kControlDirectory, options.user, password, *settings);
    if (!added.ok()) {
      *why = Concat("cannot add the account ", options.user);
      return added.status();
    }
  }
  *why = "cannot write the user profile";
  return os2::PrfWriteProfileString(os2::kUserProfile, "Quillmesh", "ControlDir",
                                    kControlDirectory);
}

// Fills the new machine at `root`.
Status Build(const std::string& root, const InitOptions& options, const std::string& password,
             std::string* why) {
  *why = "cannot write the machine";
  for (const char* directory : {"c", "drives", "spool"}) {
    if (Status status = MakeDirectory(Concat(root, "/", directory), 0755)) return status;
  }
  if (Status status = MakeDirectory(Concat(root, "/run"), 0700)) return status;
  if (Status status = host::ReplaceFile(Concat(root, "/CONFIG.SYS"), ConfigText(options), 0644)) {
    return status;
  }
  if (Status status =
          host::ReplaceFile(Concat(root, "/PROTOCOL.INI"), ProtocolText(options), 0644)) {
    return status;
  }
  // DOS programs lie in the installation's directory, which every machine of the host shares:
  // the settings that NET would keep beside itself go to the machine's own C: instead. The
  // variable is the DOS sessions' alone, as AUTOEXEC.BAT's are.
  if (Status status =
          host::ReplaceFile(Concat(root, "/c/AUTOEXEC.BAT"), "SET LAN_CFG=C:\\\r\n", 0644)) {
    return status;
  }
  // The machine's clock starts at the host's; with the file in place every process maps it once
  // instead of looking for it at each date.
  if (Status status = host::ReplaceFile(Concat(root, "/CLOCK"), std::string(8, '\0'), 0600)) {
    return status;
  }
  // From here the machine's own calls work on the new machine.
  os2::SetMachineDirectory(root);
  if (Status status = os2::PrfWriteProfileString(os2::kUserProfile, "Quillmesh", "ComputerName",
                                                 options.name)) {
    *why = "cannot write the user profile";
    return status;
  }
  if (!options.shares.empty()) return BuildControlDirectory(options, password, why);
  return NO_ERROR;
}

}  // namespace

int Init(const std::string& directory, const std::vector<std::string>& arguments) {
  InitOptions options;
  if (int refused = ParseOptions(arguments, &options)) return refused;

  std::error_code error;
  if (std::filesystem::exists(directory, error) && !std::filesystem::is_empty(directory, error)) {
    return Refuse(Concat(directory, " exists and is not empty; init never overwrites a machine"));
  }
  Secret password;
  if (!options.user.empty()) {
    Result<Secret> typed = ReadPassword(Concat("Password for ", options.user, ": "), true);
    if (!typed.ok()) {
      return Refuse(typed.status() == ERROR_INVALID_PASSWORD
                        ? "the passwords differ"
                        : "no password: give it on the terminal or on standard input");
    }
    password = std::move(*typed);
  }
  if (options.adapters.empty()) {
    Result<Adapter> adapter = FreeLoopbackAddress(options.port_base);
    if (!adapter.ok()) return Refuse("found no free loopback address");
    options.adapters.push_back(*adapter);
  }

  const std::filesystem::path target(directory);
  std::filesystem::create_directories(target.parent_path(), error);
  std::string building = Concat(directory, ".init-XXXXXX");
  if (!::mkdtemp(building.data())) {
    return Refuse(Concat("cannot make a directory beside ", directory, ": ", std::strerror(errno)));
  }
  ::chmod(building.c_str(), 0755);
  std::string why;
  if (Status status = Build(building, options, password.text(), &why)) {
    std::filesystem::remove_all(building, error);
    return Refuse(Format("%s (error %u)", why.c_str(), status));
  }
  // rename() takes the place only while it is missing or an empty directory.
  if (::rename(building.c_str(), directory.c_str()) != 0) {
    const int failure = errno;
    std::filesystem::remove_all(building, error);
    if (failure == ENOTEMPTY || failure == EEXIST) {
      return Refuse(Concat(directory, " exists and is not empty; init never overwrites a machine"));
    }
    return Refuse(Concat("cannot make ", directory, ": ", std::strerror(failure)));
  }
  std::printf("%s: machine %s on %s, ports %u + 137..139\n", directory.c_str(),
              options.name.c_str(), options.adapters[0].address.c_str(), options.port_base);
  return 0;
}

}  // namespace qm::machine
