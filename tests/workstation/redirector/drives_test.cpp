// The redirected drives in the test's own process, over sessions to a real server machine whose
// shared directory is a host directory that the test looks at directly.
#include "workstation/redirector/files/drives.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "platform/netbios/ncb.h"
#include "platform/os2/driver.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "tests/support/machine_rig.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/server_setup.h"
#include "workstation/redirector/session/netbios_link.h"
#include "workstation/redirector/session/servers.h"

namespace qm::redirector {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using os2::Caller;
using test::TestMachine;

constexpr const char* kServer = "DSRV";
// The name is used twice: Network adds it to the workstation's NetBIOS adapter, and SetUp gives it
// to Servers as this machine's name. Both uses must agree.
constexpr const char* kMachine = "DTESTER";
constexpr const char* kPassword = "Secret";
constexpr const char* kFarServer = "DSRVFAR";
// It must differ from kPassword, because the alias test tells the two logins apart by their
// passwords.
constexpr const char* kFarPassword = "Faraway";
constexpr const char* kReader = "READER";
constexpr const char* kReaderPassword = "Reader";
// kCreate succeeds whether or not the name exists, replacing an old file. kExisting opens what is
// there and fails for a missing name.
constexpr uint32_t kCreate = os2::kCreateIfNew | os2::kReplaceIfExists;
constexpr uint32_t kExisting = os2::kOpenIfExists | os2::kFailIfNew;
constexpr uint32_t kReadWrite = os2::kAccessReadWrite | os2::kShareDenyNone;

// Packs two strings that each end in a zero byte: the path, then the password. The buffer starts
// as zeros, so the terminators need no copying. For \\DSRV\DATA, 11 characters long, the zero is
// at offset 11 and the password starts at 12. Path, password and both zeros must fit in 300 bytes,
// since the copies check no bound.
ByteVector AttachData(std::string_view path, std::string_view password) {
  ByteVector data(300, 0);
  std::memcpy(data.data(), path.data(), path.size());
  std::memcpy(data.data() + path.size() + 1, password.data(), password.size());
  return data;
}

// Makes test data in which lost or swapped pieces show. Each value is cut to 8 bits, so with seed
// 7 the first bytes are 7, 138 and 13 (269 - 256). Without the last term the pattern would repeat
// every 256 bytes; i / 7919 shifts it slowly, so byte 0 is 7 but byte 7936, which is 31 * 256, is
// 8.
ByteVector Pattern(size_t size, uint8_t seed) {
  ByteVector bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + seed + i / 7919);
  return bytes;
}

// Reads past the redirector, straight from the host's disk. A file that cannot be opened gives an
// empty vector, so the comparison in the test fails instead of an exception ending it.
ByteVector HostBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return ByteVector(std::istreambuf_iterator<char>(in), {});
}

// Creates the file or replaces its text. The temporary stream is closed at the end of the
// statement, so the bytes are on the host before the next redirector call looks for them.
void HostWrite(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A server machine that shares a host directory as DATA, a workstation machine on its network,
// and this process's own NetBIOS name on the workstation.
struct Network {
  fs::path data;
  fs::path far_data;
  std::unique_ptr<TestMachine> server;
  std::unique_ptr<TestMachine> far_server;
  std::unique_ptr<TestMachine> workstation;
  std::unique_ptr<ContextNetbios> link;
  PasswordSettings passwords;
  // Collects what went wrong during setup. A constructor cannot use ASSERT to stop a test, so
  // SetUp checks that this is empty before it touches link.
  std::string why;

  Network() {
    char scratch[] = "/tmp/qm-drives-XXXXXX";
    char scratch_far[] = "/tmp/qm-drives-far-XXXXXX";
    // mkdtemp writes the final name into its argument, which is why the templates are writable
    // arrays and not string literals.
    data = ::mkdtemp(scratch);
    server = std::make_unique<TestMachine>(TestMachine::Options{
        .name = kServer,
        .init_arguments = {"--drive", "D=" + data.string(), "--share", "DATA=D:\\", "--printer",
                           "LPT1=file:" + (data / "printed").string(), "--share", "@PRN=LPT1",
                           "--user", "ADMIN"},
        .init_input = std::string(kPassword) + "\n"});
    // Another server, which an alias of the first one names; its administrator's password is
    // not the first server's.
    far_data = ::mkdtemp(scratch_far);
    // The port base of the first server is passed on here and to the workstation below, which puts
    // the three machines on one network.
    far_server = std::make_unique<TestMachine>(
        TestMachine::Options{.name = kFarServer,
                             .init_arguments = {"--drive", "D=" + far_data.string(), "--share",
                                                "REAL=D:\\", "--user", "ADMIN"},
                             .init_input = std::string(kFarPassword) + "\n",
                             .port_base = server->port_base()});
    workstation = std::make_unique<TestMachine>(
        TestMachine::Options{.name = "DWKS", .port_base = server->port_base()});
    // Runs between creating the server and starting it, so the server comes up with the access
    // lists and the reader account already in place.
    if (server->created()) Restrict();
    // Goes on after a failure, so that the message names the trouble of each machine and not just
    // the first one.
    for (TestMachine* machine : {server.get(), far_server.get(), workstation.get()}) {
      if (!machine->created()) why += machine->init_outcome().output;
      const test::Outcome up = machine->Up();
      if (up.exit_code != 0) why += up.output + machine->Log();
    }
    // From here on link stays null, which is harmless as long as users look at why first.
    if (!why.empty()) return;
    Result<std::unique_ptr<ContextNetbios>> opened = ContextNetbios::Open(workstation->directory());
    if (!opened.ok()) {
      why = "no NetBIOS on the workstation";
      return;
    }
    link = std::move(*opened);
    netbios::Ncb add;
    add.command = netbios::kAddName;
    // A NetBIOS name fills its whole field and is padded with blanks, without a terminating zero.
    // DTESTER takes 7 characters and the rest stay spaces.
    std::memset(add.name, ' ', sizeof add.name);
    std::memcpy(add.name, kMachine, std::strlen(kMachine));
    if (link->Submit(&add) != netbios::kGood) why = "the test's name was not added";
  }
  // Access lists on, a resource that everybody may only read and list, and an account without
  // privileges, whom the lists bind.
  void Restrict() {
    // The administration calls below take plain C: paths that name no machine, so the machine has
    // to be chosen before the first of them.
    os2::SetMachineDirectory(server->directory());
    constexpr std::string_view kControl = "C:\\QUILLMES.NET";
    Result<PasswordSettings> settings = LoadPasswordSettings();
    if (!settings.ok()) {
      why = "no password settings";
      return;
    }
    // Kept beyond this function because SetUp hands the same settings to each test's Servers.
    passwords = *settings;
    Result<USER_ACCOUNT> reader =
        netadmin::MakeAdministratorAccount(kReader, kReaderPassword, passwords);
    if (!reader.ok()) {
      why = "no reader account";
      return;
    }
    // The account is built by the helper for administrators, so its privileges are taken away
    // again. With them left in place the lists would not bind the reader, and the test of missing
    // rights would prove nothing.
    reader->UA_privilege = 0;
    reader->UA_xprivilege = 0;
    if (netadmin::EditServerConfig(
            kControl, [](ServerConfigRecord& config) { config.acl_checking = 1; }) != NO_ERROR ||
        netadmin::AddDirectoryResource(kControl, "RONLY", "D:\\",
                                       {.everybody = kRightRead | kRightLookUp}) != NO_ERROR ||
        netadmin::AddDirectoryResource(kControl, "FAR", "\\\\DSRVFAR\\REAL",
                                       {.everybody = kAllRights}) != NO_ERROR ||
        netadmin::AddDirectoryResource(kControl, "LOOP", "\\\\DSRV\\LOOP",
                                       {.everybody = kAllRights}) != NO_ERROR ||
        !netadmin::AddAccount(kControl, *reader).ok()) {
      why = "the server's access lists were not set up";
    }
  }

  ~Network() {
    // The link goes before the workstation it was opened on, and the machines go before their
    // shared directories are deleted, so that no server is still running on a directory that
    // vanishes.
    link.reset();
    workstation.reset();
    far_server.reset();
    server.reset();
    // With an error code remove_all reports failure without throwing, which matters inside a
    // destructor.
    std::error_code ignored;
    fs::remove_all(data, ignored);
    fs::remove_all(far_data, ignored);
  }
};

// The machines are started once, by the first test that asks, and live until the process ends.
// Files therefore outlast the test that made them, so each test works in a directory of its own or
// under names that no other test relies on.
Network& TheNetwork() {
  static Network network;
  return network;
}

class DrivesTest : public testing::Test {
 protected:
  // Logins and attachments are new for each test, while the machines are shared. The default login
  // is set last and is what an attachment uses when no login to the server exists yet.
  void SetUp() override {
    Network& network = TheNetwork();
    ASSERT_TRUE(network.why.empty()) << network.why;
    servers_ = std::make_unique<Servers>(
        *network.link, network.passwords, [] { return Result<std::string>(kMachine); },
        [](std::string_view) {});
    drives_ = std::make_unique<Drives>(*servers_);
    servers_->SetDefaultLogin("admin", kPassword, 0);
  }
  void TearDown() override {
    // Drives works on top of Servers and is destroyed first. servers_ may still be null here,
    // since TearDown also runs when the assertion in SetUp has failed.
    drives_.reset();
    if (servers_) servers_->LogoutAll();
    servers_.reset();
  }

  // A failed ASSERT leaves just this helper, not the test that called it; the test is still marked
  // as failed and runs on.
  void AttachX() {
    ASSERT_EQ(drives_->Attach("X:", AttachData("\\\\DSRV\\DATA", kPassword)), NO_ERROR);
  }
  // Takes a path with forward slashes below the directory shared as DATA, so X:\Ops\sub is
  // Host("Ops/sub").
  fs::path Host(std::string_view relative) const { return TheNetwork().data / relative; }

  // By default the file must exist and is opened for reading and writing with sharing allowed.
  // That is why a plain Open doubles as a check for write access in the tests of read-only files
  // and missing rights.
  Result<os2::RemoteOpened> Open(std::string_view path, uint32_t flags = kExisting,
                                 uint32_t mode = kReadWrite) {
    return drives_->Open(caller_, path, flags, mode, os2::kAttrNormal, 0);
  }

  // Reads from offset 0 in one call and cuts the buffer to the count returned. Asking for more
  // than the file holds also shows that no extra bytes come back.
  ByteVector ReadAll(uint64_t file, size_t most) {
    ByteVector bytes(most);
    uint32_t count = 0;
    EXPECT_EQ(drives_->Read(caller_, file, 0, bytes, &count), NO_ERROR);
    bytes.resize(count);
    return bytes;
  }

  std::unique_ptr<Servers> servers_;
  std::unique_ptr<Drives> drives_;
  Caller caller_{.process_id = 4242, .user_id = 0};
};

TEST_F(DrivesTest, AttachChecksTheServerTheResourceAndTheLetter) {
  // A refused password logs nobody in and attaches nothing.
  EXPECT_EQ(drives_->Attach("X:", AttachData("\\\\dsrv\\data", "wrong")), ERROR_INVALID_PASSWORD);
  EXPECT_FALSE(servers_->LoggedIn(kServer));
  // Device and path are given in small letters and come back in capitals from the calls below.
  EXPECT_EQ(drives_->Attach("x:", AttachData("\\\\dsrv\\data", kPassword)), NO_ERROR);
  // Ownership is decided by the drive alone: the rest of this path names nothing that exists.
  EXPECT_TRUE(drives_->Owns("X:\\ANY\\NAME"));
  EXPECT_FALSE(drives_->Owns("Y:\\ANY"));
  EXPECT_EQ(*drives_->NetworkPathOf("X:"), "\\\\DSRV\\DATA");
  // Another password for the server logs in again as its user; a wrong one keeps the login.
  EXPECT_EQ(drives_->Attach("Y:", AttachData("\\\\DSRV\\DATA", "wrong")), ERROR_INVALID_PASSWORD);
  EXPECT_TRUE(servers_->LoggedIn(kServer));
  // Proves that the kept login still works, not just that it is still listed.
  EXPECT_TRUE(drives_->QueryPath(caller_, "X:\\").ok());

  // Each refusal must leave Y: free, or the attachment of Y: further down would answer
  // ERROR_ALREADY_ASSIGNED.
  EXPECT_EQ(drives_->Attach("Y:", AttachData("\\\\DSRV\\NOSUCH", "")), ERROR_BAD_NET_NAME);
  EXPECT_EQ(drives_->Attach("X:", AttachData("\\\\DSRV\\DATA", "")), ERROR_ALREADY_ASSIGNED);
  EXPECT_EQ(drives_->Attach("Y:", AttachData("\\\\DSRV", "")), ERROR_BAD_NETPATH);
  EXPECT_EQ(drives_->Attach("Y:", AttachData("\\\\NOBODY\\DATA", kPassword)), ERROR_BAD_NETPATH);
  // A printer port goes to a printer's resource, a drive to a directory's.
  EXPECT_EQ(drives_->Attach("LPT1", AttachData("\\\\DSRV\\DATA", "")), ERROR_BAD_DEV_TYPE);
  EXPECT_EQ(drives_->Attach("Y:", AttachData("\\\\DSRV\\DATA", "")), NO_ERROR);
  ASSERT_EQ(drives_->Attach("lpt1:", AttachData("\\\\DSRV\\@PRN", "")), NO_ERROR);
  // The device has two spellings, lpt1: and \DEV\LPT1. Both stand for one entry, so the second
  // attachment meets the first.
  EXPECT_EQ(drives_->Attach("\\DEV\\LPT1", AttachData("\\\\DSRV\\@PRN", "")),
            ERROR_ALREADY_ASSIGNED);
  EXPECT_EQ(drives_->Attach("Z:", AttachData("\\\\DSRV\\@PRN", "")), ERROR_BAD_DEV_TYPE);
  EXPECT_EQ(drives_->Attach("LPT2", AttachData("\\\\DSRV\\@NONE", "")), ERROR_BAD_NET_NAME);
  EXPECT_TRUE(drives_->Owns("LPT1"));
  EXPECT_TRUE(drives_->Owns("\\dev\\lpt1"));
  EXPECT_FALSE(drives_->Owns("LPT2"));

  const std::vector<Drives::Attached> list = drives_->List();
  // Three entries also mean that the refused attempts on Z: and LPT2 left nothing behind. Order of
  // attachment and order of letters agree here, so the checks below do not tell which of the two
  // decides.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].device, "X:");
  EXPECT_EQ(list[1].device, "Y:");
  EXPECT_EQ(list[2].device, "\\DEV\\LPT1");
  EXPECT_EQ(list[2].network_path, "\\\\DSRV\\@PRN");
  EXPECT_EQ(drives_->Detach("LPT1"), NO_ERROR);
  EXPECT_FALSE(drives_->Owns("LPT1"));
  EXPECT_EQ(drives_->Detach("Z:"), ERROR_INVALID_DRIVE);
  EXPECT_EQ(drives_->Detach("LPT2"), ERROR_INVALID_DRIVE);
  EXPECT_EQ(drives_->Detach("y:"), NO_ERROR);
  EXPECT_EQ(drives_->Detach("Y:"), ERROR_INVALID_DRIVE);
  EXPECT_EQ(drives_->QueryPath(caller_, "Y:\\").status(), ERROR_INVALID_DRIVE);
}

TEST_F(DrivesTest, WhatIsWrittenIsOnTheHostAndReadsBack) {
  AttachX();
  ASSERT_EQ(drives_->CreateDir(caller_, "X:\\RoundTrip"), NO_ERROR);
  ASSERT_TRUE(fs::is_directory(Host("RoundTrip")));

  // Larger than one request moves: the pieces go out together.
  const ByteVector data = Pattern(3 * ServerSession::kLargestTransfer + 1234, 7);
  Result<os2::RemoteOpened> created = Open("X:\\RoundTrip\\Mixed Case.bin", kCreate);
  ASSERT_TRUE(created.ok()) << created.status();
  EXPECT_EQ(created->action, os2::kFileCreated);
  uint32_t count = 0;
  ASSERT_EQ(drives_->Write(caller_, created->file, 0, data, &count), NO_ERROR);
  EXPECT_EQ(count, data.size());
  // An empty write sends nothing, so it leaves the size alone.
  ASSERT_EQ(drives_->Write(caller_, created->file, 10, {}, &count), NO_ERROR);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(drives_->QueryFile(caller_, created->file)->size, data.size());
  ASSERT_EQ(drives_->Close(caller_, created->file), NO_ERROR);
  // The first close has used up the id, so closing again is an error and cannot hit some other
  // file.
  EXPECT_EQ(drives_->Close(caller_, created->file), ERROR_INVALID_HANDLE);
  // The name keeps its case on the host.
  EXPECT_EQ(HostBytes(Host("RoundTrip/Mixed Case.bin")), data);

  // A different case in both directory and name still finds the file that the host stores as Mixed
  // Case.bin.
  Result<os2::RemoteOpened> opened = Open("x:\\roundtrip\\MIXED CASE.BIN");
  ASSERT_TRUE(opened.ok()) << opened.status();
  EXPECT_EQ(opened->action, os2::kFileExisted);
  EXPECT_EQ(opened->status.size, data.size());
  // The buffer is 5000 bytes too long, so the comparison also fails if the read goes past the end
  // of the file.
  EXPECT_EQ(ReadAll(opened->file, data.size() + 5000), data);
  ByteVector tail(100);
  // Starting 10 bytes before the end, a read of 100 is cut to 10 and still succeeds.
  ASSERT_EQ(
      drives_->Read(caller_, opened->file, static_cast<uint32_t>(data.size() - 10), tail, &count),
      NO_ERROR);
  EXPECT_EQ(count, 10u);
  // At the very end of the file a read succeeds with a count of 0; it is not an error.
  ASSERT_EQ(drives_->Read(caller_, opened->file, static_cast<uint32_t>(data.size()), tail, &count),
            NO_ERROR);
  EXPECT_EQ(count, 0u);

  // The size is set, shorter and longer; past 4 GiB - 1 nothing is written.
  ASSERT_EQ(drives_->SetSize(caller_, opened->file, 1000), NO_ERROR);
  // The host shows the new size while the file is still open, so setting the size is not put off
  // until the close.
  EXPECT_EQ(fs::file_size(Host("RoundTrip/Mixed Case.bin")), 1000u);
  ASSERT_EQ(drives_->SetSize(caller_, opened->file, 5000), NO_ERROR);
  EXPECT_EQ(fs::file_size(Host("RoundTrip/Mixed Case.bin")), 5000u);
  const uint8_t two[2] = {1, 2};
  // Two bytes at offset 4294967295 would end at 4294967297, past the largest size allowed.
  EXPECT_EQ(drives_->Write(caller_, opened->file, 0xFFFFFFFF, two, &count), ERROR_DISK_FULL);
  ASSERT_EQ(drives_->Flush(caller_, opened->file), NO_ERROR);
  ASSERT_EQ(drives_->Close(caller_, opened->file), NO_ERROR);
  // Looked at after the flush and close, so a refused write that had been held back would show
  // here.
  EXPECT_EQ(fs::file_size(Host("RoundTrip/Mixed Case.bin")), 5000u);

  // A UNC path needs no attachment.
  Result<os2::RemoteOpened> unc = Open("\\\\DSRV\\DATA\\RoundTrip\\Mixed Case.bin");
  ASSERT_TRUE(unc.ok()) << unc.status();
  // These bytes lie below the cut at 1000, so both size changes must have left them alone.
  EXPECT_EQ(ReadAll(unc->file, 100), ByteVector(data.begin(), data.begin() + 100));
  ASSERT_EQ(drives_->Close(caller_, unc->file), NO_ERROR);

  // The resource's root is a directory, and lists what lies in it.
  for (const char* root : {"X:\\", "X:", "\\\\DSRV\\DATA", "\\\\DSRV\\DATA\\"}) {
    Result<os2::FileStatus3> status = drives_->QueryPath(caller_, root);
    ASSERT_TRUE(status.ok()) << root << " " << status.status();
    EXPECT_TRUE(status->attributes & os2::kAttrDirectory) << root;
  }
  // Other tests leave entries in the same root, so the pattern has to be narrow for the count of
  // one to hold. The directory attribute lets the search return directories.
  Result<os2::RemoteFiles::Found> top =
      drives_->FindFirst(caller_, "X:\\Round*", os2::kAttrDirectory, 10);
  ASSERT_TRUE(top.ok()) << top.status();
  ASSERT_EQ(top->entries.size(), 1u);
  EXPECT_EQ(top->entries[0].name, "RoundTrip");
  EXPECT_EQ(drives_->FindClose(caller_, top->search), NO_ERROR);

  // A file created with a size has it.
  Result<os2::RemoteOpened> sized =
      drives_->Open(caller_, "X:\\RoundTrip\\sized", kCreate, kReadWrite, os2::kAttrNormal, 4096);
  ASSERT_TRUE(sized.ok()) << sized.status();
  EXPECT_EQ(sized->status.size, 4096u);
  ASSERT_EQ(drives_->Close(caller_, sized->file), NO_ERROR);
  EXPECT_EQ(fs::file_size(Host("RoundTrip/sized")), 4096u);

  // Opening a missing file gives ERROR_OPEN_FAILED here, whereas deleting one gives
  // ERROR_FILE_NOT_FOUND in the test of renames and deletes.
  EXPECT_EQ(Open("X:\\RoundTrip\\missing").status(), ERROR_OPEN_FAILED);
  EXPECT_EQ(Open("X:\\RoundTrip\\new", os2::kCreateIfNew | os2::kFailIfExists).status(), NO_ERROR);
}

TEST_F(DrivesTest, ManyThreadsMoveTheirOwnFilesAtOnce) {
  AttachX();
  ASSERT_EQ(drives_->CreateDir(caller_, "X:\\Threads"), NO_ERROR);
  constexpr int kThreads = 8;
  std::vector<std::future<std::string>> done;
  for (int t = 0; t < kThreads; ++t) {
    // The thread reports by text, because ASSERT cannot be used in a function that returns a
    // value; empty text means success. t is captured by value, as the loop changes it while
    // earlier threads run.
    done.push_back(std::async(std::launch::async, [this, t]() -> std::string {
      const Caller caller{.process_id = 1000 + t, .user_id = 0};
      const std::string path = "X:\\Threads\\file" + std::to_string(t);
      // Length and seed both depend on t, so data that ended up in another thread's file would not
      // compare equal.
      const ByteVector data = Pattern(200000 + t * 1000, static_cast<uint8_t>(t));
      Result<os2::RemoteOpened> file =
          drives_->Open(caller, path, kCreate, kReadWrite, os2::kAttrNormal, 0);
      if (!file.ok()) return "open " + std::to_string(file.status());
      uint32_t count = 0;
      // Thread 3, for example, has 203000 bytes: four pieces of 50000 and a last one of 3000. A
      // count below the piece's length is treated as a failure, not retried.
      for (size_t at = 0; at < data.size(); at += 50000) {
        const Bytes piece = Bytes(data).subspan(at, std::min<size_t>(50000, data.size() - at));
        if (drives_->Write(caller, file->file, static_cast<uint32_t>(at), piece, &count) ||
            count != piece.size()) {
          return "write";
        }
      }
      // Ten spare bytes let a file that grew too long fail the comparison below.
      ByteVector back(data.size() + 10);
      if (drives_->Read(caller, file->file, 0, back, &count)) return "read";
      back.resize(count);
      if (back != data) return "read back other data";
      if (drives_->Close(caller, file->file)) return "close";
      return {};
    }));
  }
  for (int t = 0; t < kThreads; ++t) {
    // get waits for the thread to finish, so the host's copy is read after that thread's close.
    EXPECT_EQ(done[t].get(), "") << t;
    EXPECT_EQ(HostBytes(Host("Threads/file" + std::to_string(t))),
              Pattern(200000 + t * 1000, static_cast<uint8_t>(t)));
  }
}

TEST_F(DrivesTest, ASearchListsAManyEntryDirectoryInBatches) {
  AttachX();
  fs::create_directory(Host("Many"));
  std::set<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "entry number " + std::to_string(i) + ".txt";
    // The file's text is its own name, so its size is the length of its name. That lets the
    // listing below catch a size that was paired with the wrong entry.
    HostWrite(Host("Many") / name, name);
    expected.insert(name);
  }
  fs::create_directory(Host("Many/a directory"));
  expected.insert("a directory");

  Result<os2::RemoteFiles::Found> found =
      drives_->FindFirst(caller_, "X:\\Many\\*", os2::kAttrDirectory, 100);
  ASSERT_TRUE(found.ok()) << found.status();
  EXPECT_LE(found->entries.size(), 100u);
  std::set<std::string> listed;
  // Starts at 1 for the batch that FindFirst returns.
  size_t batches = 1;
  // Checks and collects one batch. The two dot entries are skipped because the expected set does
  // not hold them, and a failed insert means that an entry was repeated, for instance across the
  // border of two batches.
  auto take = [&](const std::vector<os2::RemoteEntry>& entries) {
    for (const os2::RemoteEntry& entry : entries) {
      if (entry.name == "." || entry.name == "..") continue;
      EXPECT_TRUE(listed.insert(entry.name).second) << entry.name << " came twice";
      if (entry.name == "a directory") {
        EXPECT_TRUE(entry.status.attributes & os2::kAttrDirectory);
      } else {
        EXPECT_EQ(entry.status.size, entry.name.size()) << entry.name;
      }
    }
  };
  take(found->entries);
  for (;;) {
    Result<std::vector<os2::RemoteEntry>> more = drives_->FindNext(caller_, found->search, 100);
    // Running out of entries ends the loop by way of an error status; any other error ends it too,
    // but fails the test.
    if (!more.ok()) {
      EXPECT_EQ(more.status(), ERROR_NO_MORE_FILES);
      break;
    }
    ++batches;
    take(*more);
  }
  EXPECT_EQ(listed, expected);
  // There are 300 files and one directory. With at most 100 entries a batch, 301 entries cannot
  // come in fewer than four.
  EXPECT_GE(batches, 4u);
  // The search stays open after it has run out and must still be closed; after that its id is
  // invalid.
  EXPECT_EQ(drives_->FindClose(caller_, found->search), NO_ERROR);
  EXPECT_EQ(drives_->FindNext(caller_, found->search, 10).status(), ERROR_INVALID_HANDLE);

  // A pattern that matches nothing, and one in a missing directory.
  EXPECT_EQ(drives_->FindFirst(caller_, "X:\\Many\\*.none", 0, 10).status(), ERROR_NO_MORE_FILES);
  EXPECT_NE(drives_->FindFirst(caller_, "X:\\Missing\\*", 0, 10).status(), NO_ERROR);
}

TEST_F(DrivesTest, RenameDeleteDirectoriesTimesAndTheReadOnlyBit) {
  AttachX();
  fs::create_directory(Host("Ops"));
  HostWrite(Host("Ops/first.txt"), "first");
  HostWrite(Host("Ops/second.txt"), "second");

  ASSERT_EQ(drives_->Move(caller_, "X:\\Ops\\first.txt", "X:\\Ops\\renamed.txt"), NO_ERROR);
  EXPECT_FALSE(fs::exists(Host("Ops/first.txt")));
  EXPECT_EQ(HostBytes(Host("Ops/renamed.txt")), ByteVector({'f', 'i', 'r', 's', 't'}));
  // A rename onto an existing name fails and loses neither file.
  EXPECT_NE(drives_->Move(caller_, "X:\\Ops\\renamed.txt", "X:\\Ops\\second.txt"), NO_ERROR);
  EXPECT_TRUE(fs::exists(Host("Ops/renamed.txt")));
  // The text "second" has 6 bytes and "first" has 5, so the size tells whether the target was
  // overwritten.
  EXPECT_EQ(fs::file_size(Host("Ops/second.txt")), 6u);
  // OTHER is not among the resources set up for the server. The answer is still that source and
  // target are on different devices.
  EXPECT_EQ(drives_->Move(caller_, "X:\\Ops\\renamed.txt", "\\\\DSRV\\OTHER\\x"),
            ERROR_NOT_SAME_DEVICE);

  ASSERT_EQ(drives_->Delete(caller_, "X:\\Ops\\renamed.txt"), NO_ERROR);
  EXPECT_FALSE(fs::exists(Host("Ops/renamed.txt")));
  EXPECT_EQ(drives_->Delete(caller_, "X:\\Ops\\renamed.txt"), ERROR_FILE_NOT_FOUND);
  // A read-only file is not deleted.
  HostWrite(Host("Ops/kept.txt"), "kept");
  // On a POSIX host, deleting depends on the directory's permissions and not on the file's. The
  // host alone would let this file go, so the refusal has to come from above it.
  fs::permissions(Host("Ops/kept.txt"), fs::perms::owner_read);
  EXPECT_EQ(drives_->Delete(caller_, "X:\\Ops\\kept.txt"), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::exists(Host("Ops/kept.txt")));

  ASSERT_EQ(drives_->CreateDir(caller_, "X:\\Ops\\sub"), NO_ERROR);
  EXPECT_NE(drives_->CreateDir(caller_, "X:\\Ops\\sub"), NO_ERROR);
  EXPECT_TRUE(drives_->QueryPath(caller_, "X:\\Ops\\sub")->attributes & os2::kAttrDirectory);
  HostWrite(Host("Ops/sub/inside"), "inside");
  ASSERT_EQ(drives_->Move(caller_, "X:\\Ops\\sub", "X:\\Ops\\moved dir"), NO_ERROR);
  // The file inside has moved along with its directory and is intact.
  EXPECT_EQ(fs::file_size(Host("Ops/moved dir/inside")), 6u);
  EXPECT_NE(drives_->DeleteDir(caller_, "X:\\Ops\\moved dir"), NO_ERROR);  // not empty
  ASSERT_EQ(drives_->Delete(caller_, "X:\\Ops\\moved dir\\inside"), NO_ERROR);
  ASSERT_EQ(drives_->DeleteDir(caller_, "X:\\Ops\\moved dir"), NO_ERROR);
  EXPECT_FALSE(fs::exists(Host("Ops/moved dir")));

  // Times: what is set reads back.
  Result<os2::FileStatus3> before = drives_->QueryPath(caller_, "X:\\Ops\\second.txt");
  ASSERT_TRUE(before.ok()) << before.status();
  EXPECT_EQ(before->size, 6u);
  os2::FileStatus3 stamp{};
  stamp.times.write_date = os2::PackedDate::From(2001, 2, 3);
  // Packed times count seconds in steps of two, so 6 is stored as 3. An odd value could not be
  // read back as it was set, which is also why 16 is used further down.
  stamp.times.write_time = os2::PackedTime::From(4, 5, 6);
  stamp.attributes = os2::kAttrNormal;
  ASSERT_EQ(drives_->SetPath(caller_, "X:\\Ops\\second.txt", stamp), NO_ERROR);
  Result<os2::FileStatus3> after = drives_->QueryPath(caller_, "X:\\Ops\\second.txt");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after->times.write_date.bits, stamp.times.write_date.bits);
  EXPECT_EQ(after->times.write_time.bits, stamp.times.write_time.bits);

  // The read-only bit is the host's write permission, and it keeps writers out.
  stamp = {};
  stamp.attributes = os2::kAttrReadOnly;
  ASSERT_EQ(drives_->SetPath(caller_, "X:\\Ops\\second.txt", stamp), NO_ERROR);
  struct stat host {};
  ASSERT_EQ(::stat(Host("Ops/second.txt").c_str(), &host), 0);
  EXPECT_EQ(host.st_mode & S_IWUSR, 0u);
  EXPECT_TRUE(drives_->QueryPath(caller_, "X:\\Ops\\second.txt")->attributes & os2::kAttrReadOnly);
  // The default mode asks for write access and is refused, while the next open asks for reading
  // alone and succeeds.
  EXPECT_NE(Open("X:\\Ops\\second.txt").status(), NO_ERROR);
  Result<os2::RemoteOpened> reader =
      Open("X:\\Ops\\second.txt", kExisting, os2::kAccessRead | os2::kShareDenyNone);
  ASSERT_TRUE(reader.ok()) << reader.status();
  Result<os2::FileStatus3> by_handle = drives_->QueryFile(caller_, reader->file);
  ASSERT_TRUE(by_handle.ok());
  EXPECT_TRUE(by_handle->attributes & os2::kAttrReadOnly);
  // All its attribute bits are zero, so setting it takes the read-only bit away and gives the
  // host's write permission back. The open for writing below depends on that.
  os2::FileStatus3 writable{};
  ASSERT_EQ(drives_->Close(caller_, reader->file), NO_ERROR);
  ASSERT_EQ(drives_->SetPath(caller_, "X:\\Ops\\second.txt", writable), NO_ERROR);
  ASSERT_EQ(::stat(Host("Ops/second.txt").c_str(), &host), 0);
  EXPECT_NE(host.st_mode & S_IWUSR, 0u);

  // By handle too.
  Result<os2::RemoteOpened> writer = Open("X:\\Ops\\second.txt");
  ASSERT_TRUE(writer.ok()) << writer.status();
  stamp = {};
  stamp.times.write_date = os2::PackedDate::From(2010, 11, 12);
  stamp.times.write_time = os2::PackedTime::From(13, 14, 16);
  ASSERT_EQ(drives_->SetFile(caller_, writer->file, stamp), NO_ERROR);
  Result<os2::FileStatus3> stamped = drives_->QueryFile(caller_, writer->file);
  ASSERT_TRUE(stamped.ok());
  EXPECT_EQ(stamped->times.write_date.bits, stamp.times.write_date.bits);
  EXPECT_EQ(stamped->times.write_time.bits, stamp.times.write_time.bits);
  ASSERT_EQ(drives_->Close(caller_, writer->file), NO_ERROR);
  // Asked by path after the close: closing the file must not put the current time over the date
  // that was set by handle.
  EXPECT_EQ(drives_->QueryPath(caller_, "X:\\Ops\\second.txt")->times.write_date.bits,
            stamp.times.write_date.bits);

  Result<os2::RemoteSpace> space = drives_->QuerySpace(caller_, "X:\\Ops");
  ASSERT_TRUE(space.ok()) << space.status();
  EXPECT_GT(space->units, 0u);
  EXPECT_GT(space->bytes_per_sector, 0u);
}

TEST_F(DrivesTest, NamesThatTheProtocolCannotCarryReachNoServer) {
  AttachX();
  fs::create_directory(Host("Refuse"));
  // Chosen so that a pattern which got through would do visible harm: a* and a? each match a1, a2
  // and ab, and * matches all four.
  for (const char* name : {"a1", "a2", "ab", "b"}) HostWrite(Host("Refuse") / name, name);

  // Covers wildcards, a control character, characters that names may not contain, and a pattern in
  // a UNC path, which does not pass through an attached drive.
  for (const char* path :
       {"X:\\Refuse\\a*", "X:\\Refuse\\a?", "X:\\Refuse\\*", "X:\\Refuse\\a\x01", "X:\\Refuse\\a|b",
        "X:\\Refuse\\a\"", "X:\\Refuse\\a:b", "\\\\DSRV\\DATA\\Refuse\\a*"}) {
    EXPECT_EQ(drives_->Delete(caller_, path), ERROR_INVALID_NAME) << path;
    EXPECT_EQ(Open(path).status(), ERROR_INVALID_NAME) << path;
    EXPECT_EQ(drives_->Move(caller_, "X:\\Refuse\\b", path), ERROR_INVALID_NAME) << path;
    EXPECT_EQ(drives_->QueryPath(caller_, path).status(), ERROR_INVALID_NAME) << path;
  }
  EXPECT_EQ(drives_->Move(caller_, "X:\\Refuse\\a*", "X:\\Refuse\\c"), ERROR_INVALID_NAME);
  EXPECT_EQ(drives_->DeleteDir(caller_, "X:\\Refu*"), ERROR_INVALID_NAME);
  // FindFirst takes a pattern in the last part of the path, but not in a directory on the way to
  // it.
  EXPECT_EQ(drives_->FindFirst(caller_, "X:\\Ref*\\a1", 0, 10).status(), ERROR_INVALID_NAME);
  EXPECT_EQ(drives_->Delete(caller_, "X:\\" + std::string(256, 'n')), ERROR_INVALID_NAME);
  // Up from the resource's root leads nowhere.
  EXPECT_EQ(drives_->QueryPath(caller_, "X:\\..\\..\\etc").status(), ERROR_PATH_NOT_FOUND);

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(Host("Refuse"))) {
    left.insert(entry.path().filename().string());
  }
  // All four files are still there under their old names, so no refused delete or rename took
  // effect for any match.
  EXPECT_EQ(left, (std::set<std::string>{"a1", "a2", "ab", "b"}));
}

TEST_F(DrivesTest, AFileOfALostSessionIsNoLongerAnyFile) {
  AttachX();
  HostWrite(Host("kept.txt"), "kept");
  HostWrite(Host("other.txt"), "other");
  Result<os2::RemoteOpened> old = Open("X:\\kept.txt");
  ASSERT_TRUE(old.ok()) << old.status();
  // Asks for one entry although at least two files match, so the search is still unfinished when
  // the session is lost.
  Result<os2::RemoteFiles::Found> search = drives_->FindFirst(caller_, "X:\\*.txt", 0, 1);
  ASSERT_TRUE(search.ok());

  Result<std::shared_ptr<ServerSession>> session = servers_->SessionOf(kServer);
  ASSERT_TRUE(session.ok());
  (*session)->Abort();

  // The next file of the server comes on a new session, whose handles may have the old one's
  // numbers: the old id still gives no file's data.
  Result<os2::RemoteOpened> other = Open("X:\\other.txt");
  ASSERT_TRUE(other.ok()) << other.status();
  EXPECT_NE(other->file, old->file);
  ByteVector buffer(16);
  uint32_t count = 0;
  EXPECT_EQ(drives_->Read(caller_, old->file, 0, buffer, &count), ERROR_INVALID_HANDLE);
  EXPECT_EQ(count, 0u);
  const uint8_t byte = 'x';
  // The one byte would turn "kept" into "xept" if it reached the old file, or "other" into "xther"
  // if it reached the new one. Both texts are checked at the end.
  EXPECT_EQ(drives_->Write(caller_, old->file, 0, {&byte, 1}, &count), ERROR_INVALID_HANDLE);
  EXPECT_EQ(drives_->QueryFile(caller_, old->file).status(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(drives_->FindNext(caller_, search->search, 10).status(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(drives_->Close(caller_, old->file), ERROR_INVALID_HANDLE);
  EXPECT_EQ(ReadAll(other->file, 16), ByteVector({'o', 't', 'h', 'e', 'r'}));
  EXPECT_EQ(drives_->Close(caller_, other->file), NO_ERROR);
  EXPECT_EQ(HostBytes(Host("kept.txt")), ByteVector({'k', 'e', 'p', 't'}));
}

TEST_F(DrivesTest, AServerThatComesBackIsReachedAgainWithoutTheFilesOfBefore) {
  AttachX();
  HostWrite(Host("restart.txt"), "before");
  Result<os2::RemoteOpened> old = Open("X:\\restart.txt");
  ASSERT_TRUE(old.ok()) << old.status();

  TestMachine& server = *TheNetwork().server;
  // The server is shared by all the tests, so it has to be started again before this one ends.
  ASSERT_EQ(server.Down().exit_code, 0);
  ByteVector buffer(16);
  uint32_t count = 0;
  const auto start = std::chrono::steady_clock::now();
  // Any error will do here, since what matters is that the call returns in bounded time instead of
  // waiting for a server that is gone.
  EXPECT_NE(drives_->Read(caller_, old->file, 0, buffer, &count), NO_ERROR);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 35s);
  const test::Outcome up = server.Up();
  ASSERT_EQ(up.exit_code, 0) << up.output;

  // The next call logs in again; the file of before stays gone.
  Result<os2::RemoteOpened> again = Open("X:\\restart.txt");
  ASSERT_TRUE(again.ok()) << again.status();
  EXPECT_EQ(ReadAll(again->file, 16), ByteVector({'b', 'e', 'f', 'o', 'r', 'e'}));
  // The server's return does not bring the old id back to life, even though the same file is open
  // again under a new one.
  EXPECT_EQ(drives_->Read(caller_, old->file, 0, buffer, &count), ERROR_INVALID_HANDLE);
  EXPECT_EQ(drives_->Close(caller_, again->file), NO_ERROR);
}

TEST_F(DrivesTest, ALockWaitsWithoutHoldingUpTheSessionAndEndsWhenCancelled) {
  AttachX();
  HostWrite(Host("locked.bin"), std::string(100, 'l'));
  Result<os2::RemoteOpened> holder = Open("X:\\locked.bin");
  Result<os2::RemoteOpened> waiter = Open("X:\\locked.bin");
  ASSERT_TRUE(holder.ok() && waiter.ok());
  // The first pair of numbers is the range to unlock and the second the range to lock, each as
  // offset and length; a length of 0 leaves that half out. This locks bytes 10 to 29 without
  // waiting.
  ASSERT_EQ(drives_->Lock(caller_, holder->file, 0, 0, 10, 20, 0, false), NO_ERROR);

  // Refused after its time-out; meanwhile the session serves others.
  auto timed = std::async(std::launch::async, [&] {
    const auto start = std::chrono::steady_clock::now();
    // Bytes 15 to 19 lie inside the held range, so this waits for its full 400 ms.
    const Status status = drives_->Lock(caller_, waiter->file, 0, 0, 15, 5, 400, false);
    return std::make_pair(status, std::chrono::steady_clock::now() - start);
  });
  // Gives the other thread time to send its request, so that the read below meets a lock that is
  // already waiting.
  std::this_thread::sleep_for(50ms);
  const auto read_start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadAll(holder->file, 5).size(), 5u);
  // The read starts about 50 ms into a wait of 400 ms. Stuck behind the lock it would take about
  // 350 ms, so 300 ms separates the two cases. It reads bytes 0 to 4, outside the locked range.
  EXPECT_LT(std::chrono::steady_clock::now() - read_start, 300ms);
  const auto [status, waited] = timed.get();
  EXPECT_EQ(status, ERROR_LOCK_VIOLATION);
  EXPECT_GE(waited, 400ms);

  // A wait without end is granted once the range is free.
  auto granted = std::async(std::launch::async, [&] {
    return drives_->Lock(caller_, waiter->file, 0, 0, 15, 5, 0xFFFFFFFF, false);
  });
  std::this_thread::sleep_for(100ms);
  // Here the first pair is used: bytes 10 to 29 are unlocked and nothing new is locked.
  ASSERT_EQ(drives_->Lock(caller_, holder->file, 10, 20, 0, 0, 0, false), NO_ERROR);
  ASSERT_EQ(granted.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(granted.get(), NO_ERROR);

  // Another caller's wait ends when that caller is cancelled, and this caller's calls go on.
  const Caller other{.process_id = 99, .user_id = 0};
  auto cancelled = std::async(std::launch::async, [&] {
    // What blocks this caller is the lock on bytes 15 to 19 that was just granted through the
    // waiter's file.
    return drives_->Lock(other, holder->file, 0, 0, 15, 5, 0xFFFFFFFF, false);
  });
  std::this_thread::sleep_for(100ms);
  // The pause before it matters: the cancel is meant to meet a wait that is under way.
  drives_->Cancel(other);
  ASSERT_EQ(cancelled.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(cancelled.get(), ERROR_INTERRUPT);
  // The cancel ended one wait and did not shut the caller out: a free range, bytes 50 to 54, is
  // granted to it at once.
  EXPECT_EQ(drives_->Lock(other, holder->file, 0, 0, 50, 5, 0, false), NO_ERROR);
  EXPECT_EQ(drives_->Close(caller_, holder->file), NO_ERROR);
  EXPECT_EQ(drives_->Close(caller_, waiter->file), NO_ERROR);
}

TEST_F(DrivesTest, AUserWithoutTheWriteRightChangesNothing) {
  fs::create_directory(Host("Guarded"));
  HostWrite(Host("Guarded/notes.txt"), "notes");
  // Set before anything logs in, so the attachment below logs in as the reader and not as the
  // administrator from SetUp.
  servers_->SetDefaultLogin(kReader, kReaderPassword, 0);
  ASSERT_EQ(drives_->Attach("R:", AttachData("\\\\DSRV\\RONLY", "")), NO_ERROR);

  // Allowed: reading and listing.
  Result<os2::RemoteOpened> read =
      Open("R:\\Guarded\\notes.txt", kExisting, os2::kAccessRead | os2::kShareDenyNone);
  ASSERT_TRUE(read.ok()) << read.status();
  EXPECT_EQ(ReadAll(read->file, 100), ByteVector({'n', 'o', 't', 'e', 's'}));
  EXPECT_EQ(drives_->Close(caller_, read->file), NO_ERROR);
  Result<os2::RemoteFiles::Found> listed = drives_->FindFirst(caller_, "R:\\Guarded\\*", 0, 10);
  ASSERT_TRUE(listed.ok()) << listed.status();
  EXPECT_EQ(drives_->FindClose(caller_, listed->search), NO_ERROR);

  // Refused: everything that would change the disk.
  EXPECT_EQ(Open("R:\\Guarded\\notes.txt").status(), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(Open("R:\\Guarded\\new.txt", kCreate).status(), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(drives_->Delete(caller_, "R:\\Guarded\\notes.txt"), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(drives_->Move(caller_, "R:\\Guarded\\notes.txt", "R:\\Guarded\\moved.txt"),
            ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(drives_->CreateDir(caller_, "R:\\Guarded\\sub"), ERROR_NETWORK_ACCESS_DENIED);
  os2::FileStatus3 stamp{};
  stamp.attributes = os2::kAttrReadOnly;
  EXPECT_EQ(drives_->SetPath(caller_, "R:\\Guarded\\notes.txt", stamp),
            ERROR_NETWORK_ACCESS_DENIED);

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(Host("Guarded"))) {
    left.insert(entry.path().filename().string());
  }
  // One name left means that nothing was created, moved or deleted; the checks after it cover the
  // file's text and its write permission.
  EXPECT_EQ(left, (std::set<std::string>{"notes.txt"}));
  EXPECT_EQ(HostBytes(Host("Guarded/notes.txt")), ByteVector({'n', 'o', 't', 'e', 's'}));
  struct stat host {};
  ASSERT_EQ(::stat(Host("Guarded/notes.txt").c_str(), &host), 0);
  EXPECT_NE(host.st_mode & S_IWUSR, 0u);
}

TEST_F(DrivesTest, AnAliasLeadsToTheOtherServerWithItsOwnLogin) {
  // Logged in to the first server; the default login fits only the other one.
  ASSERT_EQ(servers_->Login(kServer, "ADMIN", kPassword, 255), NO_ERROR);
  // Replaced after the explicit login, so the first server keeps working with its own password
  // while this one is right just for the server behind the alias.
  servers_->SetDefaultLogin("ADMIN", kFarPassword, 0);
  // The path names the first server; the files turn up in the second server's directory.
  ASSERT_EQ(drives_->Attach("F:", AttachData("\\\\DSRV\\FAR", "")), NO_ERROR);
  const fs::path far = TheNetwork().far_data;
  HostWrite(far / "far.txt", "far away");

  Result<os2::RemoteOpened> opened = Open("F:\\far.txt");
  ASSERT_TRUE(opened.ok()) << opened.status();
  EXPECT_EQ(ReadAll(opened->file, 100), ByteVector({'f', 'a', 'r', ' ', 'a', 'w', 'a', 'y'}));
  EXPECT_EQ(drives_->Close(caller_, opened->file), NO_ERROR);
  EXPECT_EQ(drives_->QueryPath(caller_, "F:\\far.txt")->size, 8u);
  ASSERT_EQ(drives_->CreateDir(caller_, "F:\\made here"), NO_ERROR);
  EXPECT_TRUE(fs::is_directory(far / "made here"));
  // The same relative path is absent on the first server, so the directory was not made in both
  // places.
  EXPECT_FALSE(fs::exists(Host("made here")));
  Result<os2::RemoteFiles::Found> found = drives_->FindFirst(caller_, "F:\\*.txt", 0, 10);
  ASSERT_TRUE(found.ok()) << found.status();
  ASSERT_EQ(found->entries.size(), 1u);
  EXPECT_EQ(found->entries[0].name, "far.txt");
  EXPECT_EQ(drives_->FindClose(caller_, found->search), NO_ERROR);
  EXPECT_TRUE(servers_->LoggedIn(kServer));
  // Both names of a rename are taken to the other server.
  ASSERT_EQ(drives_->Move(caller_, "F:\\far.txt", "F:\\made here\\moved.txt"), NO_ERROR);
  EXPECT_EQ(fs::file_size(far / "made here" / "moved.txt"), 8u);
  EXPECT_FALSE(fs::exists(far / "far.txt"));

  // An alias that names itself is followed a few times, then given up.
  ASSERT_EQ(drives_->Attach("L:", AttachData("\\\\DSRV\\LOOP", "")), NO_ERROR);
  EXPECT_EQ(drives_->QueryPath(caller_, "L:\\x").status(), ERROR_BAD_NETPATH);
}

}  // namespace
}  // namespace qm::redirector
