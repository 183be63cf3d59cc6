#include "platform/ndis/packet_card.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.h"

namespace qm::ndis {

namespace {

constexpr size_t kMaxFrame = 1514;
constexpr uint32_t kLargestLength = 1500;  // beyond it the field is a type
constexpr int kReceiveBuffer = 4 << 20;

// The kernel's filter: frames of our type, and 802.3 frames, whose field is a length.
constexpr sock_filter kFrameFilter[] = {
    {BPF_LD | BPF_H | BPF_ABS, 0, 0, 12},               // the type or length field
    {BPF_JMP | BPF_JEQ | BPF_K, 1, 0, kFrameType},      // our type: take it
    {BPF_JMP | BPF_JGT | BPF_K, 1, 0, kLargestLength},  // another type: leave it
    {BPF_RET | BPF_K, 0, 0, 0x40000},                   // take the whole frame
    {BPF_RET | BPF_K, 0, 0, 0},
};

std::string Errno() { return std::strerror(errno); }

// An error about a keyword of the card's section.
std::string KeywordError(std::string_view keyword, std::string_view why) {
  return Concat("QMNIC: ", keyword, " ", why);
}

class PacketCardInstance : public os2::DeviceInstance {
 public:
  Status IoCtl(uint32_t, uint32_t, MutableBytes, uint32_t*, MutableBytes, uint32_t*) override {
    return ERROR_BAD_COMMAND;  // the card is reached through the Protocol Manager only
  }
};

class PacketCardDevice : public os2::Device {
 public:
  explicit PacketCardDevice(std::unique_ptr<PacketCard> card) : card_(std::move(card)) {}
  std::string_view name() const override { return kPacketCardDevice; }
  Result<std::unique_ptr<os2::DeviceInstance>> Open(const os2::Caller&, uint32_t) override {
    return std::unique_ptr<os2::DeviceInstance>(new PacketCardInstance);
  }

 private:
  std::unique_ptr<PacketCard> card_;
};

}  // namespace

Result<PacketCardSettings> ReadPacketCardSettings(const ModuleConfig& section, std::string* error) {
  PacketCardSettings settings;
  bool has_interface = false;
  for (const KeywordEntry* entry = section.keywords; entry; entry = entry->next) {
    const std::string_view keyword = NameText(entry->keyword);
    const bool one_string = entry->parameter_count == 1 && entry->parameters[0].type == kString;
    const bool one_number = entry->parameter_count == 1 && entry->parameters[0].type == kNumeric;
    if (keyword == "DRIVERNAME") continue;
    if (keyword == "INTERFACE") {
      if (!one_string || !*entry->parameters[0].text ||
          std::strlen(entry->parameters[0].text) >= IFNAMSIZ) {
        *error = KeywordError(keyword, "must name a Linux interface, as INTERFACE = \"eth0\"");
        return ERROR_BAD_FORMAT;
      }
      settings.interface = entry->parameters[0].text;
      has_interface = true;
    } else if (keyword == "FAULT_SEED") {
      if (!one_number) {
        *error = KeywordError(keyword, "must be a number");
        return ERROR_BAD_FORMAT;
      }
      settings.faults.seed = entry->parameters[0].numeric;
    } else if (keyword == "FAULT_DROP" || keyword == "FAULT_REPEAT" || keyword == "FAULT_REORDER") {
      if (!one_number || entry->parameters[0].numeric > 100) {
        *error = KeywordError(keyword, "must be a percentage from 0 to 100");
        return ERROR_BAD_FORMAT;
      }
      const auto percent = static_cast<uint8_t>(entry->parameters[0].numeric);
      (keyword == "FAULT_DROP"     ? settings.faults.drop_percent
       : keyword == "FAULT_REPEAT" ? settings.faults.repeat_percent
                                   : settings.faults.reorder_percent) = percent;
    } else {
      *error = KeywordError(keyword, "is not a keyword of the card");
      return ERROR_BAD_FORMAT;
    }
  }
  if (!has_interface) {
    *error = "QMNIC: the card's section needs INTERFACE = \"name\" of a Linux interface";
    return ERROR_BAD_FORMAT;
  }
  if (!settings.faults.valid()) {
    *error = "QMNIC: FAULT_DROP, FAULT_REPEAT and FAULT_REORDER add up to more than 100";
    return ERROR_BAD_FORMAT;
  }
  return settings;
}

Result<std::unique_ptr<PacketCard>> PacketCard::Open(std::string_view module_name,
                                                     const PacketCardSettings& settings,
                                                     std::string* error) {
  // Bound to nothing until the filter is on, so that no other frame slips in before it.
  host::Fd socket(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
  if (!socket) {
    *error = Concat("QMNIC: cannot open a packet socket: ", Errno());
    return host::StatusFromErrno();
  }
  ifreq request{};
  std::memcpy(request.ifr_name, settings.interface.data(),
              std::min(settings.interface.size(), sizeof request.ifr_name - 1));
  if (::ioctl(socket.get(), SIOCGIFINDEX, &request) != 0) {
    *error = Concat("QMNIC: no interface ", settings.interface, ": ", Errno());
    return ERROR_DEV_NOT_EXIST;
  }
  const int index = request.ifr_ifindex;
  if (::ioctl(socket.get(), SIOCGIFHWADDR, &request) != 0 ||
      request.ifr_hwaddr.sa_family != ARPHRD_ETHER) {
    *error = Concat("QMNIC: the interface ", settings.interface, " is no Ethernet");
    return ERROR_BAD_DEV_TYPE;
  }
  MacOptions options = DefaultMacOptions(module_name, "DIX+802.3");
  std::memcpy(options.address.data(), request.ifr_hwaddr.sa_data, kStationAddressLength);
  options.max_frame_size = kMaxFrame;
  options.faults = settings.faults;
  options.description = Concat("Linux interface ", settings.interface);

  const sock_fprog program{static_cast<unsigned short>(std::size(kFrameFilter)),
                           const_cast<sock_filter*>(kFrameFilter)};
  const int one = 1;
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0 ||
      ::setsockopt(socket.get(), SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one) != 0) {
    *error = Concat("QMNIC: cannot filter the frames of ", settings.interface, ": ", Errno());
    return host::StatusFromErrno();
  }
  // Room for a burst of frames while the protocol is busy, as a card's receive ring has; past
  // the host's limit where the right to raise it is lacking.
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer,
                   sizeof kReceiveBuffer) != 0) {
    static_cast<void>(
        ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer));
  }
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_protocol = htons(ETH_P_ALL);
  address.sll_ifindex = index;
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *error = Concat("QMNIC: cannot bind to ", settings.interface, ": ", Errno());
    return host::StatusFromErrno();
  }
  host::Fd stop(::eventfd(0, EFD_CLOEXEC));
  if (!stop) {
    *error = Concat("QMNIC: ", Errno());
    return host::StatusFromErrno();
  }
  return std::unique_ptr<PacketCard>(
      new PacketCard(std::move(options), std::move(socket), std::move(stop), index));
}

PacketCard::PacketCard(MacOptions options, host::Fd socket, host::Fd stop, int interface_index)
    : Mac(std::move(options)),
      socket_(std::move(socket)),
      stop_(std::move(stop)),
      interface_index_(interface_index) {
  StartInterrupts();
  reader_ = std::thread([this] { Read(); });
}

PacketCard::~PacketCard() {
  const uint64_t one = 1;
  static_cast<void>(::write(stop_.get(), &one, sizeof one));
  reader_.join();
  StopInterrupts();
}

void PacketCard::Read() {
  ByteVector buffer(kMaxFrame + 1);
  for (;;) {
    pollfd waits[] = {{socket_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    if (host::Retry([&] { return ::poll(waits, 2, -1); }) < 0 || waits[1].revents) return;
    const ssize_t got = ::recv(socket_.get(), buffer.data(), buffer.size(), MSG_TRUNC);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      // The interface went away or down: the socket reports it once, and frames may follow.
      CountReceiveError();
      continue;
    }
    if (static_cast<size_t>(got) > kMaxFrame) {
      CountReceiveError();  // longer than any frame the card gives
      continue;
    }
    Arrive(ByteVector(buffer.begin(), buffer.begin() + got));
  }
}

uint16_t PacketCard::Send(Bytes frame) {
  const ssize_t sent =
      host::Retry([&] { return ::send(socket_.get(), frame.data(), frame.size(), 0); });
  return sent == static_cast<ssize_t>(frame.size()) ? kSuccess : kTransmitError;
}

uint16_t PacketCard::FilterChanged(uint16_t filter) {
  const bool wanted = filter & kFilterPromiscuous;
  if (wanted == promiscuous_) return kSuccess;
  packet_mreq membership{};
  membership.mr_ifindex = interface_index_;
  membership.mr_type = PACKET_MR_PROMISC;
  if (::setsockopt(socket_.get(), SOL_PACKET,
                   wanted ? PACKET_ADD_MEMBERSHIP : PACKET_DROP_MEMBERSHIP, &membership,
                   sizeof membership) != 0) {
    return kHardwareError;
  }
  promiscuous_ = wanted;
  return kSuccess;
}

uint16_t PacketCard::MulticastChanged(const uint8_t* address, bool added) {
  packet_mreq membership{};
  membership.mr_ifindex = interface_index_;
  membership.mr_type = PACKET_MR_MULTICAST;
  membership.mr_alen = kStationAddressLength;
  std::memcpy(membership.mr_address, address, kStationAddressLength);
  return ::setsockopt(socket_.get(), SOL_PACKET,
                      added ? PACKET_ADD_MEMBERSHIP : PACKET_DROP_MEMBERSHIP, &membership,
                      sizeof membership) == 0
             ? kSuccess
             : kHardwareError;
}

Result<std::unique_ptr<os2::Device>> LoadPacketCard(os2::DriverHost& host) {
  os2::Device* protman = host.FindDevice(kProtocolManagerDevice);
  if (!protman) {
    host.Log("QMNIC: no Protocol Manager: DEVICE=PROTMAN.SYS must come before the card");
    return ERROR_DEV_NOT_EXIST;
  }
  RequestBlock info{.opcode = kGetProtocolManagerInfo};
  if (CallProtocolManager(*protman, info) != kSuccess) {
    host.Log("QMNIC: the Protocol Manager gives no PROTOCOL.INI");
    return ERROR_DEV_NOT_EXIST;
  }
  const ModuleConfig* section = nullptr;
  for (const ModuleConfig* module = static_cast<const ModuleConfig*>(info.pointer1); module;
       module = module->next) {
    const std::optional<std::string_view> name = StringValue(*module, "DRIVERNAME");
    if (name && EqualsIgnoreCase(*name, kPacketCardDevice)) {
      section = module;
      break;
    }
  }
  if (!section) {
    host.Log("QMNIC: no section of PROTOCOL.INI has DRIVERNAME = QMNIC$");
    return ERROR_BAD_FORMAT;
  }
  std::string error;
  Result<PacketCardSettings> settings = ReadPacketCardSettings(*section, &error);
  if (!settings.ok()) {
    host.Log(error);
    return settings.status();
  }
  Result<std::unique_ptr<PacketCard>> card =
      PacketCard::Open(NameText(section->name), *settings, &error);
  if (!card.ok()) {
    host.Log(error);
    return card.status();
  }
  RequestBlock registration{.opcode = kRegisterModule, .pointer1 = (*card)->characteristics()};
  if (const uint16_t status = CallProtocolManager(*protman, registration)) {
    host.Log(Format("QMNIC: the Protocol Manager does not register %s: status 0x%04X",
                    std::string(NameText(section->name)).c_str(), status));
    return ERROR_BAD_FORMAT;
  }
  const uint8_t* station = (*card)->specific().current_address;
  host.Log(Format("QMNIC: %s is the card on %s, station %02X%02X%02X%02X%02X%02X%s",
                  std::string(NameText(section->name)).c_str(), settings->interface.c_str(),
                  station[0], station[1], station[2], station[3], station[4], station[5],
                  settings->faults.any() ? ", with faults for tests" : ""));
  return std::unique_ptr<os2::Device>(new PacketCardDevice(std::move(*card)));
}

}  // namespace qm::ndis
