// The frame wire as the machine's name service drives it: its binding registered with a
// Protocol Manager, bound to the real OV-NDIS on a card in memory, over each kind of card and
// both ways a card indicates, while the card loses, repeats and reorders frames.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base/text.h"
#include "platform/ndis/memory_card.h"
#include "platform/ndis/protocol_ini.h"
#include "platform/ndis/protocol_manager.h"
#include "platform/netbios/ndis_binding.h"
#include "tests/platform/netbios/frame_rig.h"
#include "workstation/drivers/ndis/startup.h"

namespace qm::netbios::frames::testing {
namespace {

constexpr const char* kIni =
    "[PROTMAN]\n"
    "  DRIVERNAME = PROTMAN$\n"
    "[NIC]\n"
    "  DRIVERNAME = MEMNIC$\n"
    "[OVNDIS_NIF]\n"
    "  DRIVERNAME = OVNDIS$\n"
    "  BINDINGS = NIC\n"
    "  RECEIVE_BUFFERS = 4\n"
    "[ADAPTER0]\n"
    "  BINDINGS = OVNDIS_NIF\n";

class Host final : public os2::DriverHost {
 public:
  const std::string& machine_directory() const override { return directory_; }
  os2::Device* FindDevice(std::string_view name) override {
    for (os2::Device* device : devices) {
      if (EqualsIgnoreCase(device->name(), name)) return device;
    }
    return nullptr;
  }
  os2::FileSystem* FindFileSystem(std::string_view) override { return nullptr; }
  void Log(std::string_view line) override { log += Concat(line, "\n"); }

  std::vector<os2::Device*> devices;
  std::string log;

 private:
  std::string directory_ = "/nonexistent";
};

// One machine's network drivers: its Protocol Manager, card, OV-NDIS and the binding above.
struct Machine {
  Machine(ndis::Medium& medium, const ndis::MacOptions& options) {
    ndis::ParsedProtocolIni parsed = ndis::ParseProtocolIni(kIni);
    EXPECT_TRUE(parsed.image) << parsed.error.message;
    manager = std::make_shared<ndis::ProtocolManager>(
        std::move(parsed.image), "PROTOCOL.INI", [this](std::string_view line) { host.Log(line); });
    protman = std::make_unique<ndis::ProtocolManagerDevice>(manager);
    host.devices.push_back(protman.get());
    card = std::make_unique<ndis::MemoryCard>(medium, options);
    EXPECT_EQ(manager->Register(card->characteristics(), nullptr), ndis::kSuccess);
    ::testing::internal::CaptureStdout();
    Result<std::unique_ptr<ovndis::NdisDevice>> started = ovndis::Start(host, {"NOLOGO"});
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(started.ok());
    if (started.ok()) {
      ovndis = std::move(*started);
      host.devices.push_back(ovndis.get());
    }
    station.emplace(binding, kQuick);
    binding.SetLink(&station->link());
    EXPECT_EQ(binding.Register(host), NO_ERROR) << host.log;
  }
  ~Machine() {
    station->Stop();
    binding.Detach();
    // As a machine ends: OV-NDIS unbinds from its card, then the card goes.
    ovndis.reset();
    card.reset();
  }
  void Up() {
    protman->MachineUp();
    EXPECT_TRUE(binding.ready()) << host.log;
    station->Start();
  }

  Host host;
  std::shared_ptr<ndis::ProtocolManager> manager;
  std::unique_ptr<ndis::ProtocolManagerDevice> protman;
  std::unique_ptr<ndis::MemoryCard> card;
  std::unique_ptr<ovndis::NdisDevice> ovndis;
  NdisBinding binding{"ADAPTER0", "OVNDIS_NIF"};
  std::optional<Station> station;
};

TEST(FrameWire, SessionsCrossOvNdisOnEveryKindOfCardThatDropsRepeatsAndReorders) {
  struct Card {
    const char* type;
    bool chain;
    bool queue;
  };
  for (const Card& kind : {Card{"DIX", false, false}, Card{"802.3", true, true},
                           Card{"802.5", true, false}, Card{"ARCNET", false, true}}) {
    SCOPED_TRACE(kind.type);
    ndis::Medium medium;
    std::optional<Machine> machines[2];
    frames::Station addresses[2];
    for (int i = 0; i < 2; ++i) {
      ndis::MacOptions options = ndis::DefaultMacOptions("NIC", kind.type);
      const auto id = static_cast<uint8_t>(0x0A + i);
      options.address = {};
      if (options.address_size == 1) {
        options.address[0] = id;  // an ARCNET identifier, the last byte of its address above
        addresses[i] = {0, 0, 0, 0, 0, id};
      } else {
        options.address = {0x02, 0, 0, 0, 0, id};
        addresses[i] = {0x02, 0, 0, 0, 0, id};
      }
      options.receive_chain = kind.chain;
      options.queue_requests = kind.queue;
      options.faults = {static_cast<uint32_t>(3 + i), 10, 5, 10};
      machines[i].emplace(medium, options);
    }
    machines[0]->Up();
    machines[1]->Up();
    const size_t piece = machines[0]->binding.piece_size();
    EXPECT_GT(piece, 400u);
    ExchangeAndHangUp(*machines[0]->station, *machines[1]->station, piece, addresses[1]);
    // What went on the wire went as frames of ours (type 0x81D7 on Ethernet).
    const std::vector<ByteVector> sent = machines[0]->card->sent();
    ASSERT_FALSE(sent.empty());
    if (std::string_view(kind.type) == "DIX") {
      for (const ByteVector& frame : sent) {
        ASSERT_GE(frame.size(), 14u + sizeof(Header));
        EXPECT_EQ(frame[12], 0x81);
        EXPECT_EQ(frame[13], 0xD7);
        EXPECT_TRUE(LooksOurs(frame.data() + 14));
      }
    }
  }
}

}  // namespace
}  // namespace qm::netbios::frames::testing
