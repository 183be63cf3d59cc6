#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

#include "base/bytes.h"
#include "client/api/records.h"
#include "formats/password.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "tests/support/machine_rig.h"

namespace qm::test {
namespace {

ByteVector FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return ByteVector(std::istreambuf_iterator<char>(file), {});
}

uint16_t U16(const ByteVector& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

std::string_view Text(const ByteVector& bytes, size_t offset, size_t length) {
  return AsText(Bytes(bytes).subspan(offset, length));
}

// A host directory for drive D:, gone after the test.
class DataDirectory {
 public:
  DataDirectory() {
    std::string pattern = std::filesystem::temp_directory_path() / "qmesh-data-XXXXXX";
    path_ = ::mkdtemp(pattern.data()) ? pattern : "";
  }
  ~DataDirectory() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(Init, MakesAServerMachineWithItsControlDirectory) {
  DataDirectory data;
  TestMachine machine(
      {.name = "srv",
       .init_arguments = {"--drive", "D=" + data.path(), "--share", "DATA=D:\\", "--user", "admin"},
       .init_input = "Secret\n"});
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  EXPECT_THAT(machine.init_outcome().output, testing::Not(testing::HasSubstr("Secret")));
  const std::string control = machine.Path("c/QUILLMES.NET");

  // The root record: the control directory's own path, everybody may read, list and execute.
  const ByteVector root = FileBytes(control + "/LINKACL");
  ASSERT_EQ(root.size(), 707u);
  EXPECT_EQ(Text(root, 0, 27), std::string_view("Server's Network Directory\0", 27));
  EXPECT_EQ(U16(root, 64), 15u);
  EXPECT_EQ(Text(root, 66, 16), std::string_view("C:\\QUILLMES.NET\0", 16));
  EXPECT_EQ(root[194], 0);  // the closing entry: everybody
  EXPECT_EQ(U16(root, 195), 0x8880u);
  EXPECT_EQ(root[706], 0);

  const ByteVector spool = FileBytes(control + "/SPOOL.NET/LINKACL");
  ASSERT_EQ(spool.size(), 707u);
  EXPECT_EQ(Text(spool, 66, 26), std::string_view("C:\\QUILLMES.NET\\SPOOL.NET\0", 26));
  EXPECT_EQ(U16(spool, 195), 0x8000u);
  const ByteVector queue = FileBytes(control + "/SPOOL.NET/QCONTROL");
  ASSERT_EQ(queue.size(), 132u);
  EXPECT_EQ(Text(queue, 0, 10), "Queue File");
  EXPECT_EQ(std::count(queue.begin() + 10, queue.end(), 0), 122);

  // The server's configuration: a new control directory's, with the machine's limits.
  const ByteVector config = FileBytes(control + "/SYSTEM.NET/CONFIG");
  ASSERT_EQ(config.size(), 314u);
  EXPECT_EQ(U16(config, 0), 250u);    // logins
  EXPECT_EQ(U16(config, 2), 57344u);  // network buffer
  EXPECT_EQ(U16(config, 4), 1u);      // adapters
  EXPECT_EQ(U16(config, 14), 5000u);  // open files
  EXPECT_EQ(U16(config, 6), 1u);
  EXPECT_EQ(U16(config, 10), 512u);
  EXPECT_EQ(U16(config, 227), 100u);
  EXPECT_EQ(config[26], 9);

  // The shared directory: logged-in users have every right but P and I.
  const ByteVector share = FileBytes(control + "/DATA/LINKACL");
  ASSERT_EQ(share.size(), 707u);
  EXPECT_EQ(U16(share, 64), 3u);
  EXPECT_EQ(Text(share, 66, 4), std::string_view("D:\\\0", 4));
  EXPECT_EQ(share[193], 4);  // an OS/2 drive
  EXPECT_EQ(share[194], 0);
  EXPECT_EQ(U16(share, 195), 0xFFA0u);

  // The first account, with every privilege and the password as the database stores it.
  const ByteVector accounts = FileBytes(control + "/SYSTEM.NET/ACCOUNTS");
  ASSERT_GE(accounts.size(), sizeof(USER_ACCOUNT));
  ASSERT_EQ(accounts.size() % sizeof(USER_ACCOUNT), 0u);
  USER_ACCOUNT admin;
  std::memcpy(&admin, accounts.data(), sizeof admin);
  EXPECT_EQ(admin.UA_name.view(), "ADMIN");
  EXPECT_EQ(admin.UA_internal, EncodePassword("SECRET", PasswordSettings{}).bytes);
  EXPECT_NE(admin.UA_privilege, 0);
  EXPECT_EQ(admin.UA_concurrent, 255);

  os2::SetMachineDirectory(machine.directory());
  EXPECT_EQ(os2::PrfQueryProfileString(os2::kUserProfile, "Quillmesh", "ComputerName")
                .value_or("missing"),
            "SRV");
  EXPECT_EQ(
      os2::PrfQueryProfileString(os2::kUserProfile, "Quillmesh", "ControlDir").value_or("missing"),
      "C:\\QUILLMES.NET");

  // A sharing machine is a workstation that runs the server.
  const ByteVector config_sys = FileBytes(machine.Path("CONFIG.SYS"));
  EXPECT_EQ(AsText(config_sys), "REM The machine SRV\nDRIVE=D: " + data.path() +
                                    "\nDEVICE=FSLINK.SYS\nIFS=QUILLMES.IFS\nRUN=SERVER\n");

  // The machine runs: a control directory without a SERVER program needs no waiting.
  machine.RemoveConfigLine("RUN=SERVER");
  const Outcome up = machine.Up();
  EXPECT_EQ(up.exit_code, 0) << up.output;
}

// A server machine whose RUN=./SERVER is the test's stand-in, started with `argument`.
class ServerMachine {
 public:
  explicit ServerMachine(const std::string& argument)
      : machine_({.init_arguments = {"--share", "ROOT=C:\\"}}) {
    if (!machine_.created()) return;
    std::filesystem::create_symlink(BinDirectory() + "/QMTESTSRV", machine_.Path("SERVER"));
    machine_.RemoveConfigLine("RUN=SERVER");
    machine_.AddConfigLines("RUN=./SERVER " + argument + "\n");
  }
  TestMachine& operator*() { return machine_; }
  TestMachine* operator->() { return &machine_; }

 private:
  TestMachine machine_;
};

TEST(Up, WaitsForServerToAnswerOnItsControlPipe) {
  ServerMachine machine("400");
  ASSERT_TRUE(machine->created()) << machine->init_outcome().output;
  const auto start = std::chrono::steady_clock::now();
  const Outcome up = machine->Up();
  EXPECT_EQ(up.exit_code, 0) << up.output << machine->Log();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
}

TEST(Up, FailsWhenServerEndsWithoutAnswering) {
  ServerMachine machine("exit");
  ASSERT_TRUE(machine->created()) << machine->init_outcome().output;
  const Outcome up = machine->Up();
  EXPECT_NE(up.exit_code, 0);
  EXPECT_THAT(up.output, testing::HasSubstr("SERVER ended before it answered"));
  EXPECT_EQ(machine->KernelProcess(), 0) << "a machine that did not come up was left running";
}

TEST(Up, StartsTheServerOfASharingMachineUnderTheWorkstationsName) {
  TestMachine machine({.name = "FILES", .init_arguments = {"--share", "ROOT=C:\\"}});
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  const Outcome up = machine.Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << machine.Log();
  EXPECT_THAT(machine.Status().output, testing::HasSubstr("RUN=SERVER runs"));
  EXPECT_THAT(machine.Log(), testing::HasSubstr("redirector: the workstation runs as FILES"));
  EXPECT_EQ(machine.Down().exit_code, 0);
  EXPECT_THAT(machine.Log(), testing::HasSubstr("SERVER ended with exit code 0"));
}

TEST(Init, AMachineWithoutSharesHasNoControlDirectory) {
  TestMachine machine;
  ASSERT_TRUE(machine.created()) << machine.init_outcome().output;
  EXPECT_FALSE(std::filesystem::exists(machine.Path("c/QUILLMES.NET")));
  EXPECT_EQ(std::filesystem::file_size(machine.Path("CLOCK")), 8u);  // the clock's offset, 0
  EXPECT_EQ(AsText(FileBytes(machine.Path("CONFIG.SYS"))),
            "REM The machine TESTBOX\nDEVICE=FSLINK.SYS\nIFS=QUILLMES.IFS\nDEVICE=VDMRDIR.SYS\n"
            "DEVICE=VDMNET.SYS\nRUN=QMDAEMON\n");
  std::ifstream protocol(machine.Path("PROTOCOL.INI"));
  const std::string text((std::istreambuf_iterator<char>(protocol)), {});
  EXPECT_THAT(
      text, testing::AllOf(testing::HasSubstr("PORT_BASE = " + std::to_string(machine.port_base())),
                           testing::HasSubstr("ADDRESS = " + machine.address() + "/8")));
}

TEST(Init, TakesThePasswordFromStandardInputOnly) {
  DataDirectory data;
  const std::vector<std::string> arguments = {"--drive",   "D=" + data.path(), "--share",
                                              "DATA=D:\\", "--user",           "ADMIN"};
  TestMachine without({.init_arguments = arguments, .init_input = ""});
  EXPECT_FALSE(without.created());
  EXPECT_THAT(without.init_outcome().output, testing::HasSubstr("no password"));
  EXPECT_FALSE(std::filesystem::exists(without.directory()));
}

}  // namespace
}  // namespace qm::test
