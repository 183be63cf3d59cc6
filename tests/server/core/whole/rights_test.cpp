// Every right of a resource and every privilege that the core checks, each shown granted and
// refused against a real control directory, through the requests that need them; after a
// refusal the disk is checked to be as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <array>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "formats/resource_record.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/kernel/request_block.h"
#include "tests/server/core/whole/core_rig.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using namespace core;

// The account that is to be refused gets this set less one right, so the refusal can be put down
// to that right alone.
constexpr uint16_t kAllRights = 0xFFF0;

// These numbers mean something only together with kSxbFile: 9 deletes here, but writes an audit
// entry in the administration class below.
enum FileFunction : uint32_t {
  kOpen = 1,
  kClose = 2,
  kCreateNew = 4,
  kDelete = 9,
  kSetAttributes = 10,
  kMakeDirectory = 13,
  kRemoveDirectory = 14,
  kMove = 15,
  kFindFirst = 16,
};
enum AdminFunction : uint32_t {
  kWriteAudit = 9,
  kStatistics = 15,
  kServerState = 20,
  kShutdown = 21,
  kCancelShutdown = 22,
  kTerminateUsers = 24,
  kReloadConfig = 25,
};

constexpr uint32_t kReadOnly = 0x0000, kWriteOnly = 0x0001, kReadWrite = 0x0002, kExecute = 0x0004;
constexpr uint32_t kDenyNone = 0x0040;

// Truncating makes the content exact even when an earlier test has left a file of that name.
void WriteHostFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A request's path or open, closing the handle it gave.
Status OpenAndClose(uint32_t connection, const std::string& path, uint32_t mode,
                    uint32_t* size = nullptr) {
  // One block serves for the question and the answer: the handle and the size are read from it
  // after Send.
  SXB sxb = WholeCore::Request(kSxbFile, kOpen, connection);
  sxb.file.path = path.c_str();
  sxb.file.openMode = mode;
  sxb.file.sharing = kDenyNone;
  const Status status = WholeCore::Send(sxb);
  if (size) *size = sxb.file.fileSize;
  // Only a successful open has a handle to close. A failed close is reported at once, while the
  // caller still gets the result of the open.
  if (status == NO_ERROR) {
    SXB close = WholeCore::Request(kSxbFile, kClose, connection);
    close.file.hFile = sxb.file.hFile;
    EXPECT_EQ(WholeCore::Send(close), NO_ERROR);
  }
  return status;
}

Status PathRequest(uint32_t connection, uint32_t function, const std::string& path,
                   const std::function<void(SXB&)>& fill = {}) {
  SXB sxb = WholeCore::Request(kSxbFile, function, connection);
  sxb.file.path = path.c_str();
  // An empty function must not be called, as that would throw. Running after the path is set, it
  // can add fields such as a target path or attributes.
  if (fill) fill(sxb);
  return WholeCore::Send(sxb);
}

// One row of the rights table. Its position gives the names of its two accounts, so a new row
// brings its accounts with it through RightsSetup.
struct RightCase {
  const char* name;
  uint16_t right;  // the right that the case is about
  uint16_t with;   // rights that the request needs beside it
  std::function<void()> prepare;
  std::function<Status(uint32_t connection)> act;
  // Left empty where the test judges by the status alone, as it does for an open or a search.
  std::function<bool()> done;  // whether the disk shows the request carried out
};

std::array<uint8_t, 4096> find_buffer;

// The paths are built inside the lambdas and not in the table itself, because the table is filled
// before Start has chosen the host directory.
const RightCase kRightCases[] = {
    {"R read",
     kRightRead,
     0,
     [] { WriteHostFile(WholeCore::DataPath("READ.TXT"), "read"); },
     [](uint32_t c) { return OpenAndClose(c, "DATA\\READ.TXT", kReadOnly); },
     {}},
    {"W write",
     kRightWrite,
     0,
     [] { WriteHostFile(WholeCore::DataPath("WRITE.TXT"), "w"); },
     [](uint32_t c) { return OpenAndClose(c, "DATA\\WRITE.TXT", kWriteOnly); },
     {}},
    {"R and W read-write",
     kRightWrite,
     kRightRead,
     [] { WriteHostFile(WholeCore::DataPath("BOTH.TXT"), "rw"); },
     [](uint32_t c) { return OpenAndClose(c, "DATA\\BOTH.TXT", kReadWrite); },
     {}},
    {"C create", kRightCreate, kRightRead | kRightWrite,
     [] { fs::remove(WholeCore::DataPath("NEW.TXT")); },
     [](uint32_t c) {
       // Creating also opens the new file for reading and writing, which is why the row asks for
       // those two rights beside the one it tests.
       SXB sxb = WholeCore::Request(kSxbFile, kCreateNew, c);
       sxb.file.path = "DATA\\NEW.TXT";
       sxb.file.openMode = kReadWrite;
       sxb.file.sharing = kDenyNone;
       const Status status = WholeCore::Send(sxb);
       if (status == NO_ERROR) {
         SXB close = WholeCore::Request(kSxbFile, kClose, c);
         close.file.hFile = sxb.file.hFile;
         EXPECT_EQ(WholeCore::Send(close), NO_ERROR);
       }
       return status;
     },
     [] { return fs::exists(WholeCore::DataPath("NEW.TXT")); }},
    {"M make directory", kRightMakeDirectory, 0, [] { fs::remove(WholeCore::DataPath("MADE")); },
     [](uint32_t c) { return PathRequest(c, kMakeDirectory, "DATA\\MADE"); },
     [] { return fs::is_directory(WholeCore::DataPath("MADE")); }},
    {"L list",
     kRightLookUp,
     0,
     [] { WriteHostFile(WholeCore::DataPath("LISTED.TXT"), "l"); },
     [](uint32_t c) {
       // One entry is enough here: what counts is whether the search is allowed at all.
       SXB sxb = WholeCore::Request(kSxbFile, kFindFirst, c);
       sxb.file.path = "DATA\\LISTED.*";
       sxb.file.searchAttributes = 0x16;
       sxb.file.data = find_buffer.data();
       sxb.file.length = find_buffer.size();
       sxb.file.searchCount = 1;
       sxb.file.hSearch = 0xFFFF;
       return WholeCore::Send(sxb);
     },
     {}},
    {"D delete", kRightDelete, 0, [] { WriteHostFile(WholeCore::DataPath("GONE.TXT"), "d"); },
     [](uint32_t c) { return PathRequest(c, kDelete, "DATA\\GONE.TXT"); },
     [] { return !fs::exists(WholeCore::DataPath("GONE.TXT")); }},
    {"K remove directory", kRightRemoveDirectory, 0,
     [] { fs::create_directories(WholeCore::DataPath("EMPTY")); },
     [](uint32_t c) { return PathRequest(c, kRemoveDirectory, "DATA\\EMPTY"); },
     [] { return !fs::exists(WholeCore::DataPath("EMPTY")); }},
    {"N rename", kRightRename, 0,
     [] {
       // Removing a file that does not exist is no error, so this works on the first run too. A
       // target left over would make the refused request look carried out.
       fs::remove(WholeCore::DataPath("AFTER.TXT"));
       WriteHostFile(WholeCore::DataPath("BEFORE.TXT"), "n");
     },
     [](uint32_t c) {
       // The target is a string literal, so the pointer stays good after the lambda has returned
       // and the request is sent.
       return PathRequest(c, kMove, "DATA\\BEFORE.TXT",
                          [](SXB& sxb) { sxb.file.targetPath = "DATA\\AFTER.TXT"; });
     },
     [] { return fs::exists(WholeCore::DataPath("AFTER.TXT")); }},
    {"E execute",
     kRightExecute,
     0,
     [] { WriteHostFile(WholeCore::DataPath("RUN.EXE"), "e"); },
     [](uint32_t c) { return OpenAndClose(c, "DATA\\RUN.EXE", kExecute); },
     {}},
    // The host has no devices behind a share: a file of a device's name stands for one.
    {"P device",
     kRightPhysical,
     kRightRead,
     [] { WriteHostFile(WholeCore::DataPath("LPT1"), "p"); },
     [](uint32_t c) { return OpenAndClose(c, "DATA\\LPT1", kReadOnly); },
     {}},
    {"A attributes",
     kRightAttributes,
     0,
     [] { WriteHostFile(WholeCore::DataPath("ATTR.TXT"), "a"); },
     [](uint32_t c) {
       return PathRequest(c, kSetAttributes, "DATA\\ATTR.TXT",
                          [](SXB& sxb) { sxb.file.attributes = 0x20; });
     },
     {}},
};

// The accounts: for every case one that has the right (and what goes with it) and one that
// has every right but it.
std::string Granted(size_t i) { return "G" + std::to_string(i); }
std::string Refused(size_t i) { return "R" + std::to_string(i); }

// Everybody's rights stay at 0, so an account can do only what its own entry, its group or a
// privilege allows.
CoreSetup RightsSetup() {
  CoreSetup setup;
  for (size_t i = 0; i < std::size(kRightCases); ++i) {
    const RightCase& test = kRightCases[i];
    // Case 3, the creation of a file, gives G3 the rights to create, read and write, while R3 gets
    // every right except the one to create.
    setup.accounts.push_back({Granted(i), static_cast<uint16_t>(test.right | test.with)});
    // The complement is worked out as an int, so it has to be brought back to 16 bits for the
    // field.
    setup.accounts.push_back({Refused(i), static_cast<uint16_t>(kAllRights & ~test.right)});
  }
  // INDIRECT and DIRECT differ in a single right, so a different outcome for the same file can
  // come only from that one.
  setup.accounts.push_back({"INDIRECT", kRightRead | kRightIndirect});
  setup.accounts.push_back({"DIRECT", kRightRead});
  // Has no entry in the access list, so whatever it may open it owes to the privilege.
  setup.accounts.push_back({"ADMINISTRATOR", 0, kPrivilegeA});
  setup.accounts.push_back({"PLAIN", 0});
  setup.accounts.push_back({"OPERATOR", kRightRead, kPrivilegeS});
  setup.accounts.push_back({"AUDITOR", 0, kPrivilegeU});
  setup.accounts.push_back({"INFORMED", 0, 0, kPrivilegeN});
  // Has no rights of its own either; reading comes to it only through the entry for READERS.
  setup.accounts.push_back({"MEMBER", 0, 0, 0, "READERS"});
  setup.group_entries.push_back({"READERS", true, kRightRead});
  return setup;
}

class Rights : public ::testing::Test {
 protected:
  // The core can be started only once in a process, so this belongs to the suite and not to each
  // test.
  static void SetUpTestSuite() { WholeCore::Start(RightsSetup()); }
};

TEST_F(Rights, EveryResourceRightIsGrantedAndRefused) {
  for (size_t i = 0; i < std::size(kRightCases); ++i) {
    const RightCase& test = kRightCases[i];
    SCOPED_TRACE(test.name);
    const uint32_t refused = WholeCore::LoggedIn(Refused(i));
    const uint32_t granted = WholeCore::LoggedIn(Granted(i));
    ASSERT_NE(refused, 0u);
    ASSERT_NE(granted, 0u);

    // Prepared once for both attempts: the refused one has to leave the disk untouched, or the
    // granted one would not find what it needs.
    test.prepare();
    // The refused account goes first. Once the other has deleted or created the file, a second
    // attempt could fail for another reason and would prove nothing about the right.
    EXPECT_EQ(test.act(refused), ERROR_NETWORK_ACCESS_DENIED);
    if (test.done) {
      EXPECT_FALSE(test.done()) << "refused, yet done";
    }
    EXPECT_EQ(test.act(granted), NO_ERROR);
    if (test.done) {
      EXPECT_TRUE(test.done()) << "granted, yet not done";
    }

    // Closing both keeps the number of open connections from growing with the number of cases.
    EXPECT_EQ(WholeCore::Disconnect(refused), NO_ERROR);
    EXPECT_EQ(WholeCore::Disconnect(granted), NO_ERROR);
  }
}

// An indirect file is followed only for a user with the right I: another user opens the
// 128-byte file itself.
TEST_F(Rights, IndirectFilesAreFollowedWithRightI) {
  WriteHostFile(WholeCore::DataPath("TARGET.TXT"), "the file that the indirect one names");
  std::string content = "DATA\\TARGET.TXT";
  // The path has 15 characters, so 113 zeros fill the file up to the 128 bytes of an indirect
  // file.
  content.resize(128, '\0');
  const std::string indirect = WholeCore::DataPath("POINTER");
  WriteHostFile(indirect, content);
  // 1981-01-01 00:00:08 local time marks an indirect file.
  std::tm stamp{};
  // Years are counted from 1900 and months from 0, so 81 and 0 mean January 1981. The -1 lets
  // mktime find out whether summer time applied.
  stamp.tm_year = 81, stamp.tm_mon = 0, stamp.tm_mday = 1, stamp.tm_sec = 8, stamp.tm_isdst = -1;
  const utimbuf times{std::mktime(&stamp), std::mktime(&stamp)};
  // The time has to be set after the content is written, since writing would replace it.
  ASSERT_EQ(::utime(indirect.c_str(), &times), 0);

  uint32_t size = 0;
  const uint32_t follows = WholeCore::LoggedIn("INDIRECT");
  // The size shows which file was opened: the target has 36 bytes, the indirect file 128.
  ASSERT_EQ(OpenAndClose(follows, "DATA\\POINTER", kReadOnly, &size), NO_ERROR);
  EXPECT_EQ(size, fs::file_size(WholeCore::DataPath("TARGET.TXT")));
  const uint32_t stays = WholeCore::LoggedIn("DIRECT");
  ASSERT_EQ(OpenAndClose(stays, "DATA\\POINTER", kReadOnly, &size), NO_ERROR);
  EXPECT_EQ(size, 128u);
}

// The same file is tried by accounts that differ only in where their rights could come from. PLAIN
// has no source at all, MEMBER has its group's right to read, and the administrator has a
// privilege.
TEST_F(Rights, GroupsAndTheAdministratorPrivilegeGrantRights) {
  WriteHostFile(WholeCore::DataPath("SHARED.TXT"), "s");
  const uint32_t plain = WholeCore::LoggedIn("PLAIN");
  EXPECT_EQ(OpenAndClose(plain, "DATA\\SHARED.TXT", kReadOnly), ERROR_NETWORK_ACCESS_DENIED);
  const uint32_t member = WholeCore::LoggedIn("MEMBER");
  EXPECT_EQ(OpenAndClose(member, "DATA\\SHARED.TXT", kReadOnly), NO_ERROR);
  // The group's entry grants reading only, so membership must not open the way to writing.
  EXPECT_EQ(OpenAndClose(member, "DATA\\SHARED.TXT", kWriteOnly), ERROR_NETWORK_ACCESS_DENIED);
  const uint32_t administrator = WholeCore::LoggedIn("ADMINISTRATOR");
  EXPECT_EQ(OpenAndClose(administrator, "DATA\\SHARED.TXT", kReadWrite), NO_ERROR);
  // Not logged in: no token, no rights.
  const uint32_t stranger = WholeCore::Connect("STRANGER");
  EXPECT_EQ(OpenAndClose(stranger, "DATA\\SHARED.TXT", kReadOnly), ERROR_NETWORK_ACCESS_DENIED);
}

// Has no step to prepare or to check the disk, since only the status is compared. A granted
// request really runs on the shared core, so a new case must not disturb the tests that follow.
struct PrivilegeCase {
  const char* name;
  std::function<Status(uint32_t connection)> act;
};

TEST_F(Rights, RemoteControlNeedsPrivilegeS) {
  const PrivilegeCase cases[] = {
      {"set the server state",
       [](uint32_t c) {
         SXB sxb = WholeCore::Request(kSxbAdmin, kServerState, c);
         sxb.admin.stateMask = 1;  // logins stay enabled
         sxb.admin.stateBits = 0;
         return WholeCore::Send(sxb);
       }},
      {"reload the configuration",
       [](uint32_t c) {
         // No test here edits the configuration after Start, so the reload finds the values that
         // are already in force.
         SXB sxb = WholeCore::Request(kSxbAdmin, kReloadConfig, c);
         return WholeCore::Send(sxb);
       }},
      {"terminate users",
       [](uint32_t c) {
         SXB sxb = WholeCore::Request(kSxbAdmin, kTerminateUsers, c);
         // No account has this name, so the granted request can succeed without ending a
         // connection of another test.
         sxb.admin.name = "NOBODY";
         sxb.admin.machinePattern = "";
         sxb.admin.minutes = 5;
         return WholeCore::Send(sxb);
       }},
      {"read the control directory's own files through \".\"",
       [](uint32_t c) { return OpenAndClose(c, ".\\SYSTEM.NET\\CONFIG", kReadOnly); }},
  };
  // The underscore is needed because operator is a keyword of the language.
  const uint32_t operator_ = WholeCore::LoggedIn("OPERATOR");
  const uint32_t plain = WholeCore::LoggedIn("PLAIN");
  for (const PrivilegeCase& test : cases) {
    EXPECT_EQ(test.act(plain), ERROR_NETWORK_ACCESS_DENIED) << test.name;
    EXPECT_EQ(test.act(operator_), NO_ERROR) << test.name;
  }
  // No path leaves its share, with the privilege or without it.
  for (const uint32_t c : {plain, operator_, WholeCore::LoggedIn("ADMINISTRATOR")}) {
    // Taken literally, the path climbs from C:\DATA to the control directory and reaches the
    // configuration file by another way. The test accepts either a path that is not found or a
    // refusal, but no success and no other error.
    const Status status = OpenAndClose(c, "DATA\\..\\QUILLMES.NET\\SYSTEM.NET\\CONFIG", kReadOnly);
    EXPECT_TRUE(status == ERROR_PATH_NOT_FOUND || status == ERROR_NETWORK_ACCESS_DENIED) << status;
  }
}

TEST_F(Rights, AuditEntriesNeedPrivilegeU) {
  // Both accounts send the same entry through this, so the user is the only difference between the
  // two results.
  const auto write = [](uint32_t c) {
    SXB sxb = WholeCore::Request(kSxbAdmin, kWriteAudit, c);
    sxb.admin.message = "first";
    sxb.admin.secondText = "second";
    return WholeCore::Send(sxb);
  };
  EXPECT_EQ(write(WholeCore::LoggedIn("PLAIN")), ERROR_NETWORK_ACCESS_DENIED);
  // The audit module is off here, so the granted request ends where the module would begin.
  EXPECT_NE(write(WholeCore::LoggedIn("AUDITOR")), ERROR_NETWORK_ACCESS_DENIED);
}

TEST_F(Rights, StatisticsTellWhetherTheCallerHoldsPrivilegeN) {
  // The privilege lies in the second set of privilege bits, so INFORMED is set up with a zero in
  // the first.
  for (const auto& [user, flag] : {std::pair{"PLAIN", 0u}, std::pair{"INFORMED", 1u}}) {
    // Made anew and cleared for each user, so the byte checked below cannot be left over from the
    // round before.
    std::array<uint8_t, 164> reply{};
    SXB sxb = WholeCore::Request(kSxbAdmin, kStatistics, WholeCore::LoggedIn(user));
    sxb.admin.reply = reply.data();
    // The request succeeds for both users: the privilege is not needed to ask, it only changes the
    // first byte of the answer.
    ASSERT_EQ(WholeCore::Send(sxb), NO_ERROR) << user;
    EXPECT_EQ(reply[0], flag) << user;
  }
}

}  // namespace
}  // namespace qm::test
