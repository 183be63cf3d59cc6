/*
 * Gives tests a pair of virtual Ethernet links in network namespaces of their own and configures
 * machines to put frames on them. OwnVethPair moves the caller into a new namespace that holds
 * both ends, while VethWire puts each end into a named namespace and lets a thread enter and leave
 * them. Both wait for the carrier and keep a text that names the step that failed, empty on
 * success. PutOnFrames then binds a machine's drivers to one link.
 */
#include "tests/support/frame_wire.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace qm::test {
namespace {

// A file that cannot be opened reads as empty text.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool EnterNamespace(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // setns moves only the calling thread; threads and processes that it starts afterwards inherit
  // the namespace. The descriptor is not needed once the thread is inside.
  const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
  ::close(fd);
  return entered;
}

// A link that is set up carries frames only once the kernel has seen its carrier, which may take
// it a while on a loaded host: frames sent before are dropped. `show` is the `ip` command that
// shows the link.
bool WaitForCarrier(std::vector<std::string> show) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (RunCommand(show).output.find("state UP") != std::string::npos) return true;
    // Checked after the look at the link, so the link is examined at least once, even when the
    // command is slow.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::string OwnVethPair(const std::string& a, const std::string& mac_a, const std::string& b,
                        const std::string& mac_b) {
  // The setup runs once per process. Later calls return the first result, whatever names they
  // pass.
  static const std::string denied = [&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      return std::string("network namespaces (the test needs root): ") + std::strerror(errno);
    }
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"ip", "link", "add", a, "type", "veth", "peer", "name", b},
          {"ip", "link", "set", a, "address", mac_a, "up"},
          {"ip", "link", "set", b, "address", mac_b, "up"}}) {
      const Outcome outcome = RunCommand(command);
      if (outcome.exit_code != 0) return "a veth pair (" + command[2] + "): " + outcome.output;
    }
    // Waited for only after both ends are up, because one end of a veth pair has no carrier while
    // the other is down.
    for (const std::string& link : {a, b}) {
      if (!WaitForCarrier({"ip", "-o", "link", "show", link})) return link + " never came up";
    }
    return std::string();
  }();
  return denied;
}

VethWire::VethWire() {
  // The process id keeps test processes that run side by side apart; two wires alive in one
  // process would clash. Link names stay short, since Linux allows 15 characters: "qmfa" and a
  // seven-digit id make 11.
  const std::string id = std::to_string(::getpid());
  spaces_ = {"qmframes-a" + id, "qmframes-b" + id};
  links_ = {"qmfa" + id, "qmfb" + id};
  // The order matters: the namespaces come first, and IPv6 is turned off before the links exist,
  // because the `default` setting applies to interfaces created later.
  const std::vector<std::vector<std::string>> setup = {
      {"ip", "netns", "add", spaces_[0]},
      {"ip", "netns", "add", spaces_[1]},
      // No IPv6 either: nothing but the machines' frames crosses the wire.
      {"ip", "netns", "exec", spaces_[0], "sysctl", "-qw", "net.ipv6.conf.default.disable_ipv6=1"},
      {"ip", "netns", "exec", spaces_[1], "sysctl", "-qw", "net.ipv6.conf.default.disable_ipv6=1"},
      {"ip", "link", "add", links_[0], "netns", spaces_[0], "type", "veth", "peer", "name",
       links_[1], "netns", spaces_[1]},
      {"ip", "-n", spaces_[0], "link", "set", links_[0], "up"},
      {"ip", "-n", spaces_[1], "link", "set", links_[1], "up"}};
  for (const std::vector<std::string>& command : setup) {
    const Outcome done = RunCommand(command);
    if (done.exit_code != 0) {
      denied_ = "network namespaces and veth pairs (" + command[1] + " " + command[2] +
                "): " + done.output;
      return;
    }
  }
  for (int side = 0; side < 2; ++side) {
    if (!WaitForCarrier({"ip", "-n", spaces_[side], "-o", "link", "show", links_[side]})) {
      denied_ = links_[side] + " never came up";
      return;
    }
  }
  // The way back for Leave, opened before any Enter can change the namespace.
  own_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
}

VethWire::~VethWire() {
  // The thread goes home first, so it does not stay in a namespace whose name is about to be
  // deleted. Deletion is also tried after a setup that stopped halfway, hence the ignored results.
  Leave();
  if (own_ >= 0) ::close(own_);
  for (const std::string& space : spaces_) {
    if (!space.empty()) static_cast<void>(RunCommand({"ip", "netns", "del", space}));
  }
}

std::string VethWire::Station(int side) const {
  const Outcome shown = RunCommand({"ip", "-n", spaces_[side], "-o", "link", "show", links_[side]});
  const size_t at = shown.output.find("link/ether ");
  std::string digits;
  // Starts behind the 11 characters of "link/ether " and stops at 12 digits, before the broadcast
  // address: 02:00:00:00:00:0a gives "02000000000A". Without a match the result is empty.
  for (size_t i = at + 11; at != std::string::npos && i < shown.output.size() && digits.size() < 12;
       ++i) {
    const auto c = static_cast<unsigned char>(shown.output[i]);
    if (std::isxdigit(c)) digits += static_cast<char>(std::toupper(c));
  }
  return digits;
}

// `ip netns add` keeps its named namespaces under /run/netns.
bool VethWire::Enter(int side) const { return EnterNamespace("/run/netns/" + spaces_[side]); }

void VethWire::Leave() const {
  if (own_ >= 0) static_cast<void>(::setns(own_, CLONE_NEWNET));
}

void PutOnFrames(TestMachine& machine, const std::string& link, const std::string& faults) {
  const std::string config = ReadText(machine.Path("CONFIG.SYS"));
  // The driver lines go in front of the existing configuration, so a second call would add them
  // again. PROTOCOL.INI is replaced whole.
  WriteText(machine.Path("CONFIG.SYS"),
            "DEVICE=PROTMAN.SYS\nDEVICE=QMNIC.SYS\nDEVICE=OVNDIS.SYS NOLOGO\n" + config);
  // The bindings lead from ADAPTER0 through OVNDIS_NIF and NIC to `link`. `faults` lands inside
  // the NIC section, so it has to be complete lines, each with its newline.
  WriteText(machine.Path("PROTOCOL.INI"),
            "[PROTMAN]\n  DRIVERNAME = PROTMAN$\n"
            "[NIC]\n  DRIVERNAME = QMNIC$\n  INTERFACE = \"" +
                link + "\"\n" + faults +
                "[OVNDIS_NIF]\n  DRIVERNAME = OVNDIS$\n  BINDINGS = NIC\n"
                "[ADAPTER0]\n  BINDINGS = OVNDIS_NIF\n");
}

}  // namespace qm::test
