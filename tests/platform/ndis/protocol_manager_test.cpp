/*
 * Drives the Protocol Manager with request blocks, as a driver would, and with direct calls to the
 * manager object. The fixture builds a manager from a small PROTOCOL.INI text, wraps it in a
 * device and collects its log lines, so tests check both status codes and messages. Modules
 * register first and are bound later, by MachineUp, BindAll or a BindAndStart request, and
 * TestProtocol records the binding calls that reach it. The last test does without the fixture and
 * loads the driver from files in a temporary directory.
 */
#include "platform/ndis/protocol_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ndis/memory_card.h"
#include "tests/platform/ndis/test_protocol.h"

namespace qm::ndis {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TestProtocol;

// Each test gets a fresh manager, so module names and ids do not carry over. The fixture shares
// the manager with the device, which lets a test mix requests with direct calls.
class ProtocolManagerTest : public ::testing::Test {
 protected:
  ProtocolManagerTest() {
    ParsedProtocolIni parsed = ParseProtocolIni("[NIC]\nDRIVERNAME = QMNIC$\n");
    manager_ = std::make_shared<ProtocolManager>(
        std::move(parsed.image), "/m/PROTOCOL.INI",
        [this](std::string_view line) { log_.emplace_back(line); });
    device_ = std::make_unique<ProtocolManagerDevice>(manager_);
  }

  // Sends RegisterModule with one binding per name; without names it passes a null list, not a
  // list of count zero. The list lives on this stack frame, so it can be read only during the
  // call. Nothing here bounds `names`, so callers must keep it short; the test of too many
  // bindings sets the count by hand.
  uint16_t Register(CommonCharacteristics* module, std::vector<std::string> names) {
    BindingList list;
    list.count = static_cast<uint16_t>(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      std::strncpy(list.names[i], names[i].c_str(), kNameSize - 1);
    }
    RequestBlock block{
        .opcode = kRegisterModule, .pointer1 = module, .pointer2 = names.empty() ? nullptr : &list};
    return CallProtocolManager(*device_, block);
  }

  std::shared_ptr<ProtocolManager> manager_;
  std::unique_ptr<ProtocolManagerDevice> device_;
  std::vector<std::string> log_;
};

TEST_F(ProtocolManagerTest, AnswersItsRequests) {
  RequestBlock info{.opcode = kGetProtocolManagerInfo};
  ASSERT_EQ(CallProtocolManager(*device_, info), kSuccess);
  const auto* modules = static_cast<const ModuleConfig*>(info.pointer1);
  ASSERT_NE(modules, nullptr);
  EXPECT_STREQ(modules->name, "NIC");
  EXPECT_EQ(info.word, kProtocolManagerVersion);

  RequestBlock linkage{.opcode = kGetProtocolManagerLinkage};
  ASSERT_EQ(CallProtocolManager(*device_, linkage), kSuccess);
  EXPECT_NE(linkage.word, 0);

  char path[32];
  RequestBlock ini{.opcode = kGetProtocolIniPath, .pointer1 = path, .word = sizeof path};
  ASSERT_EQ(CallProtocolManager(*device_, ini), kSuccess);
  EXPECT_STREQ(path, "/m/PROTOCOL.INI");
  // The path is 3 + 12 = 15 characters and takes 16 bytes with its NUL, so 15 is the largest size
  // that must fail.
  ini.word = 15;  // no room for the NUL
  EXPECT_EQ(CallProtocolManager(*device_, ini), kBufferTooSmall);
  // The size is still 15, so this also shows that a null pointer is judged before the size.
  ini.pointer1 = nullptr;
  EXPECT_EQ(CallProtocolManager(*device_, ini), kInvalidParameter);

  // Opcodes 6 to 10 are known but not offered, and a caller can tell that from a number out of
  // range: 0, 11 and 0xFFFF answer kInvalidFunction.
  for (uint16_t opcode : {6, 7, 8, 9, 10}) {
    RequestBlock block{.opcode = opcode};
    EXPECT_EQ(CallProtocolManager(*device_, block), kNotSupported) << opcode;
  }
  for (uint16_t opcode : {0, 11, 0xFFFF}) {
    RequestBlock block{.opcode = opcode};
    EXPECT_EQ(CallProtocolManager(*device_, block), kInvalidFunction) << opcode;
    EXPECT_EQ(block.status, kInvalidFunction);
  }
}

TEST_F(ProtocolManagerTest, DeviceTakesOnlyRequestBlocksOfItsOwnProcess) {
  // A program's process cannot hand pointers to the drivers.
  EXPECT_FALSE(device_->Open(os2::Caller{.process_id = 42}, 0).ok());
  Result<std::unique_ptr<os2::DeviceInstance>> instance = device_->Open(os2::Caller{}, 0);
  ASSERT_TRUE(instance.ok());
  RequestBlock block{.opcode = kGetProtocolManagerLinkage};
  uint32_t length = sizeof block;
  uint32_t data_length = 0;
  // The span covers the block's own bytes, so IoCtl answers straight into `block`, where the last
  // check reads it.
  MutableBytes whole(reinterpret_cast<uint8_t*>(&block), sizeof block);
  // Both numbers must match: 0x81 with 0x59 and 0x80 with 0x58 are refused, while 0x81 with 0x58
  // gets through.
  EXPECT_EQ((*instance)->IoCtl(0x81, 0x59, whole, &length, {}, &data_length),
            ERROR_INVALID_FUNCTION);
  EXPECT_EQ((*instance)->IoCtl(0x80, 0x58, whole, &length, {}, &data_length),
            ERROR_INVALID_FUNCTION);
  EXPECT_EQ(
      (*instance)->IoCtl(0x81, 0x58, whole.first(sizeof block - 1), &length, {}, &data_length),
      ERROR_INVALID_PARAMETER);
  EXPECT_EQ((*instance)->IoCtl(0x81, 0x58, whole, &length, {}, &data_length), NO_ERROR);
  EXPECT_EQ(block.word, 1);
}

TEST_F(ProtocolManagerTest, RegistersModulesWithIds) {
  TestProtocol first("FIRST");
  TestProtocol second("SECOND");
  ASSERT_EQ(Register(&first.common, {"NIC"}), kSuccess);
  ASSERT_EQ(Register(&second.common, {}), kSuccess);
  // The id is written into the module's own table. TestProtocol passes it with its requests and
  // transmits, so two modules must not share one.
  EXPECT_NE(first.common.module_id, 0);
  EXPECT_NE(second.common.module_id, 0);
  EXPECT_NE(first.common.module_id, second.common.module_id);
  // Registered as SECOND and found as `second`: lookup ignores case, and so does the duplicate
  // check below, where `First` collides with FIRST.
  EXPECT_EQ(manager_->Module("second"), &second.common);

  // The same table again, or another of the same name, is refused; so are tables without a
  // name or an entry, and too many bindings.
  EXPECT_EQ(Register(&first.common, {}), kInvalidParameter);
  TestProtocol again("First");
  EXPECT_EQ(Register(&again.common, {}), kInvalidParameter);
  TestProtocol nameless("");
  EXPECT_EQ(Register(&nameless.common, {}), kInvalidParameter);
  TestProtocol no_entry("NOENTRY");
  no_entry.common.system_request = nullptr;
  EXPECT_EQ(Register(&no_entry.common, {}), kInvalidParameter);
  TestProtocol crowded("CROWDED");
  BindingList list;
  list.count = kMaxBindings + 1;
  RequestBlock block{.opcode = kRegisterModule, .pointer1 = &crowded.common, .pointer2 = &list};
  EXPECT_EQ(CallProtocolManager(*device_, block), kInvalidParameter);
  RequestBlock null_module{.opcode = kRegisterModule};
  EXPECT_EQ(CallProtocolManager(*device_, null_module), kInvalidParameter);
  EXPECT_EQ(manager_->Module("CROWDED"), nullptr);
}

// The expected log follows the order of binding. UPPER and LOST registered first, but their
// targets are not ready; TRANSPORT and REFUSED can go because the card is there; UPPER follows
// once TRANSPORT is bound; LOST comes last because GHOST is absent.
TEST_F(ProtocolManagerTest, BindsBottomUpAndLogsWhatFails) {
  Medium medium;
  MemoryCard card(medium, DefaultMacOptions("NIC", "DIX"));
  TestProtocol transport("TRANSPORT");  // binds to the card
  TestProtocol upper("UPPER");          // binds to the transport
  TestProtocol lost("LOST");            // binds to a module that never registers
  TestProtocol refused("REFUSED");      // its bind fails
  refused.bind_answer = kIncompatibleMac;
  // Registered top first: the order of binding comes from the bindings, not the registration.
  ASSERT_EQ(Register(&upper.common, {"TRANSPORT"}), kSuccess);
  ASSERT_EQ(Register(&lost.common, {"GHOST"}), kSuccess);
  ASSERT_EQ(Register(&transport.common, {"NIC"}), kSuccess);
  ASSERT_EQ(Register(&refused.common, {"nic"}), kSuccess);
  // The card has no bindings of its own, so it is the bottom that the others build on. The
  // lower-case `nic` above still finds it.
  ASSERT_EQ(manager_->Register(card.characteristics(), nullptr), kSuccess);

  device_->MachineUp();
  // An entry is the opcode, 1 for InitiateBind, and the name of the target.
  EXPECT_THAT(transport.calls, ElementsAre("1:NIC"));
  EXPECT_THAT(upper.calls, ElementsAre("1:TRANSPORT"));
  EXPECT_THAT(refused.calls, ElementsAre("1:NIC"));
  EXPECT_TRUE(lost.calls.empty());
  EXPECT_EQ(transport.mac, card.characteristics());
  EXPECT_TRUE(card.status().status & kMacStatusBound);
  EXPECT_THAT(log_, ElementsAre("PROTMAN: TRANSPORT is bound to NIC",
                                "PROTMAN: REFUSED could not bind to NIC: status 0x0027",
                                "PROTMAN: UPPER is bound to TRANSPORT",
                                "PROTMAN: LOST is not bound to GHOST, which has not registered"));

  // BindAndStart binds what is left, and each binding once: only the late module is told now.
  log_.clear();
  // A module that asks for binding while it is bound is told that binding is under way.
  TestProtocol eager("EAGER");
  // Starts at kSuccess, so the check for kAlreadyStarted fails if on_bind does not run.
  uint16_t asked = kSuccess;
  eager.on_bind = [&] {
    RequestBlock again{.opcode = kBindAndStart};
    asked = CallProtocolManager(*device_, again);
  };
  ASSERT_EQ(Register(&eager.common, {"TRANSPORT"}), kSuccess);
  TestProtocol ghost("GHOST");
  ASSERT_EQ(Register(&ghost.common, {}), kSuccess);
  RequestBlock bind{.opcode = kBindAndStart};
  EXPECT_EQ(CallProtocolManager(*device_, bind), kIncompleteBinding);  // REFUSED stays unbound
  EXPECT_THAT(lost.calls, ElementsAre("1:GHOST"));
  // Still the one entry from the first round: a finished binding is not announced again.
  EXPECT_THAT(transport.calls, ElementsAre("1:NIC"));
  EXPECT_EQ(asked, kAlreadyStarted);
  EXPECT_THAT(eager.calls, ElementsAre("1:TRANSPORT"));
  EXPECT_THAT(
      log_, ElementsAre("PROTMAN: LOST is bound to GHOST", "PROTMAN: EAGER is bound to TRANSPORT"));
}

// A waits for B and B waits for A, so neither can go first. BindAll must still return, and neither
// module may see an InitiateBind.
TEST_F(ProtocolManagerTest, BindingsInACircleAreLoggedNotTried) {
  TestProtocol a("A");
  TestProtocol b("B");
  ASSERT_EQ(Register(&a.common, {"B"}), kSuccess);
  ASSERT_EQ(Register(&b.common, {"A"}), kSuccess);
  EXPECT_EQ(manager_->BindAll(), kIncompleteBinding);
  EXPECT_TRUE(a.calls.empty());
  EXPECT_TRUE(b.calls.empty());
  EXPECT_THAT(log_, ElementsAre("PROTMAN: A is not bound to B, whose own bindings never complete",
                                "PROTMAN: B is not bound to A, whose own bindings never complete"));
  log_.clear();
  ProtocolManager empty(nullptr, "", [this](std::string_view line) { log_.emplace_back(line); });
  EXPECT_EQ(empty.BindAll(), kSuccess);  // nothing wanted, nothing missing
  EXPECT_TRUE(log_.empty());
}

// A driver host with a directory and a log. Both lookups answer null, so the load has to succeed
// without another device or file system.
class Host : public os2::DriverHost {
 public:
  explicit Host(std::string directory) : directory_(std::move(directory)) {}
  const std::string& machine_directory() const override { return directory_; }
  os2::Device* FindDevice(std::string_view) override { return nullptr; }
  os2::FileSystem* FindFileSystem(std::string_view) override { return nullptr; }
  void Log(std::string_view line) override { log.emplace_back(line); }
  std::vector<std::string> log;

 private:
  std::string directory_;
};

TEST(ProtocolManagerLoad, ReadsTheMachinesProtocolIni) {
  // mkdtemp replaces the six X in place, so the pattern has to be a writable array.
  char pattern[] = "/tmp/qmprotmanXXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string directory = pattern;
  Host host(directory);
  // No file: the driver does not load, and says why.
  EXPECT_FALSE(LoadProtocolManager(host).ok());
  EXPECT_THAT(host.log, ElementsAre(HasSubstr("cannot read PROTOCOL.INI")));

  // The stream is a temporary that closes the file at the end of the statement, before the load
  // reads it. The third line lacks its closing bracket, and the message must give that line
  // number.
  std::ofstream(directory + "/PROTOCOL.INI") << "[PROTMAN]\nDRIVERNAME = PROTMAN$\n[NIC\n";
  host.log.clear();
  EXPECT_FALSE(LoadProtocolManager(host).ok());
  EXPECT_THAT(host.log, ElementsAre("PROTMAN: PROTOCOL.INI line 3: a section name must be closed "
                                    "by ']'"));

  // Opening for output truncates the file, so nothing of the broken text remains.
  std::ofstream(directory + "/PROTOCOL.INI") << "[PROTMAN]\nDRIVERNAME = PROTMAN$\n";
  Result<std::unique_ptr<ProtocolManagerDevice>> device = LoadProtocolManager(host);
  ASSERT_TRUE(device.ok());
  EXPECT_EQ((*device)->name(), "PROTMAN$");
  EXPECT_NE((*device)->manager().image().Find("PROTMAN"), nullptr);
  char path[256];
  RequestBlock ini{.opcode = kGetProtocolIniPath, .pointer1 = path, .word = sizeof path};
  ASSERT_EQ(CallProtocolManager(**device, ini), kSuccess);
  EXPECT_EQ(std::string(path), directory + "/PROTOCOL.INI");
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace qm::ndis
