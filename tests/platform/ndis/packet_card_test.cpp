// The card on a Linux interface, over a veth pair in a network namespace of the test's own,
// without IP addresses: frames really cross the kernel.

#include "platform/ndis/packet_card.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/ndis/test_protocol.h"
#include "tests/support/frame_wire.h"

namespace qm::ndis {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TestProtocol;

constexpr std::array<uint8_t, 6> kStationA = {0x02, 0, 0, 0, 0, 0x0A};
constexpr std::array<uint8_t, 6> kStationB = {0x02, 0, 0, 0, 0, 0x0B};
constexpr std::array<uint8_t, 6> kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The veth pair qa-qb in a network namespace of the process's own, without IP addresses.
std::string OwnWire() {
  return test::OwnVethPair("qa", "02:00:00:00:00:0a", "qb", "02:00:00:00:00:0b");
}

ByteVector Frame(const std::array<uint8_t, 6>& to, const std::array<uint8_t, 6>& from,
                 uint16_t type, size_t size, uint8_t tag) {
  ByteVector frame(size);
  std::copy(to.begin(), to.end(), frame.begin());
  std::copy(from.begin(), from.end(), frame.begin() + 6);
  frame[12] = static_cast<uint8_t>(type >> 8);
  frame[13] = static_cast<uint8_t>(type);
  for (size_t i = 14; i < size; ++i) frame[i] = static_cast<uint8_t>(tag + i);
  return frame;
}

std::unique_ptr<PacketCard> OpenCard(const char* name, const char* interface) {
  std::string error;
  Result<std::unique_ptr<PacketCard>> card =
      PacketCard::Open(name, PacketCardSettings{.interface = interface}, &error);
  EXPECT_TRUE(card.ok()) << error;
  return card.ok() ? std::move(*card) : nullptr;
}

// Sends a frame on the interface as any program of the host could.
void SendRaw(const char* interface, const ByteVector& frame) {
  const host::Fd socket(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(socket);
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_ifindex = static_cast<int>(::if_nametoindex(interface));
  address.sll_halen = 6;
  ASSERT_EQ(::sendto(socket.get(), frame.data(), frame.size(), 0,
                     reinterpret_cast<const sockaddr*>(&address), sizeof address),
            static_cast<ssize_t>(frame.size()))
      << std::strerror(errno);
}

TEST(PacketCard, FramesOfItsTypeCrossAVethPairWhole) {
  QM_REQUIRE_HOST(OwnWire());
  TestProtocol pa("PA");
  TestProtocol pb("PB");
  std::unique_ptr<PacketCard> a = OpenCard("NICA", "qa");
  std::unique_ptr<PacketCard> b = OpenCard("NICB", "qb");
  ASSERT_TRUE(a && b);
  EXPECT_STREQ(a->specific().type_name, "DIX+802.3");
  EXPECT_EQ(a->specific().max_frame_size, 1514);
  EXPECT_EQ(0, std::memcmp(a->specific().current_address, kStationA.data(), 6));
  EXPECT_EQ(0, std::memcmp(b->specific().permanent_address, kStationB.data(), 6));
  EXPECT_TRUE(a->specific().service_flags & kServiceOpenClose);
  ASSERT_EQ(pa.BindTo(a->characteristics()), kSuccess);
  ASSERT_EQ(pb.BindTo(b->characteristics()), kSuccess);
  pa.Open();
  pb.Open();

  const ByteVector big = Frame(kStationB, kStationA, kFrameType, 1514, 1);
  const ByteVector small = Frame(kBroadcast, kStationA, kFrameType, 30, 2);
  const ByteVector ieee = Frame(kStationB, kStationA, 100, 114, 3);  // 802.3: a length
  ASSERT_EQ(pa.Send(big), kSuccess);
  ASSERT_EQ(pa.Send(small), kSuccess);
  ASSERT_EQ(pa.Send(ieee), kSuccess);
  ASSERT_TRUE(pb.WaitForFrames(3));
  ByteVector padded = small;
  padded.resize(60, 0);
  EXPECT_THAT(pb.Frames(), ElementsAre(big, padded, ieee));
  EXPECT_EQ(a->status().frames_sent, 3u);

  // Other types stay in the kernel, frames to other stations in the card, and the card hears
  // nothing of what it sent itself.
  SendRaw("qa", Frame(kStationB, kStationA, 0x0800, 60, 4));
  SendRaw("qa", Frame(kStationB, kStationA, 1501, 60, 5));
  SendRaw("qa", Frame({0x02, 0, 0, 0, 0, 0x0C}, kStationA, kFrameType, 60, 6));
  const ByteVector marker = Frame(kStationB, kStationA, kFrameType, 60, 7);
  SendRaw("qa", marker);
  const ByteVector back = Frame(kStationA, kStationB, kFrameType, 200, 8);
  ASSERT_EQ(pb.Send(back), kSuccess);
  ASSERT_TRUE(pb.WaitForFrames(4));
  ASSERT_TRUE(pa.WaitForFrames(1));
  ASSERT_TRUE(b->WaitIdle());
  ASSERT_TRUE(a->WaitIdle());
  EXPECT_EQ(pb.Frames().size(), 4u);
  EXPECT_EQ(pb.Frames().back(), marker);
  EXPECT_THAT(pa.Frames(), ElementsAre(back));

  // Promiscuous: the frame to another station is indicated too.
  ASSERT_EQ(pb.Request(kSetPacketFilter, kFilterPromiscuous), kSuccess);
  const ByteVector other = Frame({0x02, 0, 0, 0, 0, 0x0C}, kStationA, kFrameType, 60, 9);
  SendRaw("qa", other);
  ASSERT_TRUE(pb.WaitForFrames(5));
  EXPECT_EQ(pb.Frames().back(), other);
  // A multicast address, once added.
  ASSERT_EQ(pb.Request(kSetPacketFilter, kFilterDirected), kSuccess);
  const std::array<uint8_t, 6> group = {0x03, 0, 0, 0, 0, 0x01};
  SendRaw("qa", Frame(group, kStationA, kFrameType, 60, 10));
  std::array<uint8_t, kAddressSize> wide = {};
  std::copy(group.begin(), group.end(), wide.begin());
  ASSERT_EQ(pb.Request(kAddMulticastAddress, 0, wide.data()), kSuccess);
  const ByteVector grouped = Frame(group, kStationA, kFrameType, 60, 11);
  SendRaw("qa", grouped);
  ASSERT_TRUE(pb.WaitForFrames(6));
  ASSERT_TRUE(b->WaitIdle());
  EXPECT_EQ(pb.Frames().size(), 6u);
  EXPECT_EQ(pb.Frames().back(), grouped);
  EXPECT_EQ(pb.Send(ByteVector(1515, 0)), kInvalidParameter);
}

class Host : public os2::DriverHost {
 public:
  explicit Host(const char* ini) {
    ParsedProtocolIni parsed = ParseProtocolIni(ini);
    EXPECT_TRUE(parsed.image) << parsed.error.message;
    protman_ = std::make_unique<ProtocolManagerDevice>(std::make_shared<ProtocolManager>(
        std::move(parsed.image), "", [this](std::string_view line) { log.emplace_back(line); }));
  }
  const std::string& machine_directory() const override { return directory_; }
  os2::Device* FindDevice(std::string_view name) override {
    return name == "PROTMAN$" && with_protman ? protman_.get() : nullptr;
  }
  os2::FileSystem* FindFileSystem(std::string_view) override { return nullptr; }
  void Log(std::string_view line) override { log.emplace_back(line); }
  ProtocolManager& manager() { return protman_->manager(); }

  std::vector<std::string> log;
  bool with_protman = true;

 private:
  std::string directory_;
  std::unique_ptr<ProtocolManagerDevice> protman_;
};

TEST(PacketCard, DriverLoadsFromItsSectionOrSaysWhyNot) {
  QM_REQUIRE_HOST(OwnWire());
  struct Case {
    const char* ini;
    const char* log;
  };
  const Case cases[] = {
      {"[NIC]\nDRIVERNAME = OTHER$\n", "QMNIC: no section of PROTOCOL.INI has DRIVERNAME = QMNIC$"},
      {"[NIC]\nDRIVERNAME = QMNIC$\n",
       "QMNIC: the card's section needs INTERFACE = \"name\" of a Linux interface"},
      {"[NIC]\nDRIVERNAME = QMNIC$\nINTERFACE = 5\n",
       "QMNIC: INTERFACE must name a Linux interface, as INTERFACE = \"eth0\""},
      {"[NIC]\nDRIVERNAME = QMNIC$\nINTERFACE = \"nosuch0\"\n", "QMNIC: no interface nosuch0"},
      {"[NIC]\nDRIVERNAME = QMNIC$\nINTERFACE = lo\n", "QMNIC: the interface lo is no Ethernet"},
      {"[NIC]\nDRIVERNAME = QMNIC$\nINTERFACE = qa\nSPEED = 10\n",
       "QMNIC: SPEED is not a keyword of the card"},
      {"[NIC]\nDRIVERNAME = QMNIC$\nINTERFACE = qa\nFAULT_DROP = 101\n",
       "QMNIC: FAULT_DROP must be a percentage from 0 to 100"},
      {"[NIC]\nDRIVERNAME = QMNIC$\nINTERFACE = qa\nFAULT_SEED = x\n",
       "QMNIC: FAULT_SEED must be a number"},
      {"[NIC]\nDRIVERNAME = QMNIC$\nINTERFACE = qa\nFAULT_DROP = 60\nFAULT_REPEAT = 50\n",
       "QMNIC: FAULT_DROP, FAULT_REPEAT and FAULT_REORDER add up to more than 100"},
  };
  for (const Case& c : cases) {
    Host host(c.ini);
    EXPECT_FALSE(LoadPacketCard(host).ok()) << c.ini;
    EXPECT_THAT(host.log, ElementsAre(HasSubstr(c.log))) << c.ini;
    EXPECT_EQ(host.manager().Module("NIC"), nullptr);
  }
  Host without("[NIC]\nDRIVERNAME = QMNIC$\nINTERFACE = qa\n");
  without.with_protman = false;
  EXPECT_FALSE(LoadPacketCard(without).ok());
  EXPECT_THAT(without.log, ElementsAre(HasSubstr("DEVICE=PROTMAN.SYS must come before")));

  // The card registers under its section's name, the Protocol Manager binds a protocol to it,
  // and the fault keywords act on what it receives: here every frame comes twice.
  TestProtocol protocol("PROTO");
  Host host(
      "[NIC]\n  DRIVERNAME = QMNIC$\n  INTERFACE = \"qa\"\n  FAULT_SEED = 3\n"
      "  FAULT_REPEAT = 100\n");
  Result<std::unique_ptr<os2::Device>> device = LoadPacketCard(host);
  ASSERT_TRUE(device.ok()) << ::testing::PrintToString(host.log);
  EXPECT_EQ((*device)->name(), "QMNIC$");
  EXPECT_THAT(host.log,
              ElementsAre("QMNIC: NIC is the card on qa, station 02000000000A, with faults for "
                          "tests"));
  CommonCharacteristics* card = host.manager().Module("NIC");
  ASSERT_NE(card, nullptr);
  BindingList bindings{.count = 1};
  std::strcpy(bindings.names[0], "NIC");
  ASSERT_EQ(host.manager().Register(&protocol.common, &bindings), kSuccess);
  ASSERT_EQ(host.manager().BindAll(), kSuccess);
  ASSERT_EQ(protocol.mac, card);
  protocol.Open();
  const ByteVector frame = Frame(kStationA, kStationB, kFrameType, 100, 12);
  SendRaw("qb", frame);
  ASSERT_TRUE(protocol.WaitForFrames(2));
  EXPECT_THAT(protocol.Frames(), ElementsAre(frame, frame));
  // A program's open of the card finds nothing to ask of it.
  Result<std::unique_ptr<os2::DeviceInstance>> instance = (*device)->Open(os2::Caller{}, 0);
  ASSERT_TRUE(instance.ok());
  uint32_t length = 0;
  EXPECT_EQ((*instance)->IoCtl(0x81, 1, {}, &length, {}, &length), ERROR_BAD_COMMAND);
  device->reset();  // the card goes before the protocol it indicates to
}

}  // namespace
}  // namespace qm::ndis
