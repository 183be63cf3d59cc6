/*
 * Sends audit requests to a running core and compares the log file on the host's disk with
 * complete expected lines. The core is started once for the suite, so kernel options, thresholds,
 * drive marks and the load alarm outlive a single test; the fixture resets part of that state and
 * the tests put back the rest. A typical test logs a user in, removes the log so that the login's
 * own record is gone, sends requests through the core's forwarder and then reads the trail back.
 * Expected lines are built column by column, and only the time is taken from the record itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "formats/server_config.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/bodies.h"
#include "server/core/objects/objects.h"
#include "server/host/config/config.h"
#include "tests/server/core/whole/core_rig.h"

namespace qm::audit {
namespace {

using test::WholeCore;

// The login record of an account with 0x80 and 0x04 shows the letters AS, and 0x08 shows as U.
constexpr uint8_t kPrivA = 0x80;
constexpr uint8_t kPrivS = 0x04;
constexpr uint8_t kPrivU = 0x08;

std::string LogPath() { return WholeCore::HostRoot() + "/c/QUILLMES.NET/SYSTEM.NET/LOGS"; }

// Binary mode keeps the CR LF pairs as they are on disk. A log that does not exist yields an empty
// string, so a test that expects no records needs no special case.
std::string LogText() {
  std::ifstream in(LogPath(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The records of the trail, each with its CR LF.
std::vector<std::string> Records() {
  std::vector<std::string> records;
  const std::string text = LogText();
  // Each record keeps its CR LF, so joining the records gives the file's text again. A tail
  // without CR LF becomes a record of its own instead of being dropped, so a comparison with
  // complete lines shows that it is unfinished.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      records.push_back(text.substr(at));
      break;
    }
    records.push_back(text.substr(at, end + 2 - at));
    at = end + 2;
  }
  return records;
}

// Cuts as well as fills: at width 8, "@LASERJET2" becomes "@LASERJE" and "TERM" gets four blanks,
// so the columns after it stay at fixed offsets.
std::string Padded(std::string_view text, size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

// A record as the trail must hold it, column by column, at the time "hh:mm:ss".
std::string Record(char letter, const std::string& time, std::string_view first,
                   std::string_view second, std::string_view kind, std::string_view text) {
  // The letter takes offset 0 and the date with its blanks 1 to 10, so the time starts at 11. The
  // first name starts at 20 and the second at 37. No blank separates the second name from the kind
  // at 53, and the text begins at 62.
  return Concat(std::string(1, letter), " 07.03.09 ", time, " ", Padded(first, 16), " ",
                Padded(second, 16), Padded(kind, 8), " ", text, "\r\n");
}

// The time column of a record written while the test ran: it must be a time of the test's
// day, and is then taken for the comparison of the whole line.
std::string TimeOf(const std::string& record) {
  // Nineteen characters are the 11 before the time and the 8 of the time itself. The size check
  // matters because substr throws when the start lies beyond the end; a shorter record gives an
  // empty time, which fails the pattern.
  std::string time = record.size() >= 19 ? record.substr(11, 8) : "";
  EXPECT_TRUE(std::regex_match(time, std::regex("09:[0-5][0-9]:[0-5][0-9]"))) << record;
  return time;
}

// Compares each record with what it must be; `expected` gets the time column of each.
struct Expected {
  char letter;
  std::string first, second, kind, text;
};
// The count is checked first because both lists are then read with one index, and the whole log is
// printed when it differs. An ASSERT leaves only this helper; the calling test goes on.
void ExpectRecords(const std::vector<Expected>& expected) {
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), expected.size()) << LogText();
  for (size_t i = 0; i < records.size(); ++i) {
    const Expected& e = expected[i];
    EXPECT_EQ(records[i], Record(e.letter, TimeOf(records[i]), e.first, e.second, e.kind, e.text));
  }
}

// Goes through the core's forwarder, as the core's callers do. Requests whose block is null or not
// a ModuleRequest call the forwarder directly.
uint32_t Audit(const core::ModuleRequest& request, uint32_t type) {
  return core::DoAuditRequest(&request, type);
}

// The reference is given back at once, so the pointer is good only while the connection is open.
// Tests use it to set counters and the logout reason, and must not touch it after Disconnect.
core::ConnectionBody* Body(uint32_t connection) {
  void* body = nullptr;
  EXPECT_EQ(core::ObjReferenceObjectByHandle(&body, connection, 0, core::kObjectConnection),
            NO_ERROR);
  core::ObjDereferenceObject(body);  // the connection's handle keeps it alive
  return static_cast<core::ConnectionBody*>(body);
}

class AuditTest : public ::testing::Test {
 protected:
  // One core serves the whole suite, so both accounts are there for each test, while connections
  // have to be opened and closed by the test that needs them.
  static void SetUpTestSuite() {
    WholeCore::Start({.accounts = {{.name = "AUDITOR", .privileges = kPrivA | kPrivS},
                                   {.name = "CLERK", .privileges = kPrivU, .xprivileges = 0x06}}});
  }

  AuditTest() {
    // An earlier test may have left its trail, and the disconnect at the end of a test can add a
    // record after the last comparison. Starting without a file makes record counts exact.
    std::filesystem::remove(LogPath());
    core::KernelInfo& k = *core::pKernInfo;
    // The option is added to the others rather than assigned, so the core's remaining options
    // survive. The mask then turns on all sixteen event bits; a test that wants fewer narrows it
    // itself.
    k.dwOptions.fetch_or(core::option::kAuditing);
    k.dwAuditMask = 0xFFFF;
    // A day and hour with leading zeros in every field; the minutes and seconds run on.
    os2::DateTime day = core::GetDateTime();
    day.year = 2007;
    day.month = 3;
    day.day = 9;
    day.hours = 9;
    day.minutes = 5;
    day.seconds = 0;
    EXPECT_EQ(core::SetDateTime(day), NO_ERROR);
  }
  // Unloading after each test makes the next one begin with a freshly loaded module. This call
  // goes straight to the config namespace, not through the core's forwarder.
  ~AuditTest() override { EXPECT_EQ(config::DoAuditRequest(nullptr, core::kAuditUnload), 0u); }
};

TEST_F(AuditTest, ALoginAndTheConnectionsCloseAreWrittenByTheCore) {
  const uint32_t connection = WholeCore::LoggedIn("AUDITOR");
  ASSERT_NE(connection, 0u);
  core::ConnectionBody& body = *Body(connection);
  // Overwrites whatever the login had counted, so the closing record can be predicted: the bytes
  // stay at 4096, while the disconnect adds itself to the 17 requests and makes 18.
  body.bytes = 4096;
  body.requests = 17;
  ASSERT_EQ(WholeCore::Disconnect(connection), NO_ERROR);  // itself a request of the connection
  ExpectRecords({{'I', "AUDITOR", "M-AUDITOR", "", "AS"},
                 {'O', "AUDITOR", "M-AUDITOR", "NORMAL", "4096 18"}});
}

TEST_F(AuditTest, PrivilegeLettersComeInTheirOrder) {
  const uint32_t connection = WholeCore::LoggedIn("CLERK");
  ASSERT_NE(connection, 0u);
  // LoggedIn has already caused a login record; without this removal the list would hold one
  // record more than the cases.
  std::filesystem::remove(LogPath());
  // The letters come from the request's privileges, not from the account: CLERK holds only 0x08,
  // yet 0x0084 must give AS. 0x07DC has eight bits set but yields seven letters, since 0x0100 has
  // none, as 0x0108 giving just U confirms. Without a lettered bit the text is empty.
  const struct {
    uint32_t privileges;
    const char* letters;
  } cases[] = {
      {0x0084, "AS"}, {0x07DC, "AQMUSOD"}, {0x0600, "OD"}, {0x0001, ""}, {0x0108, "U"},
  };
  std::vector<Expected> expected;
  for (const auto& c : cases) {
    core::ModuleRequest request;
    request.hConnection = connection;
    request.privileges = c.privileges;
    EXPECT_EQ(Audit(request, core::kAuditLogin), 0u);
    expected.push_back({'I', "CLERK", "M-CLERK", "", c.letters});
  }
  ExpectRecords(expected);
  ASSERT_EQ(WholeCore::Disconnect(connection), NO_ERROR);
}

TEST_F(AuditTest, LogoutKindsFollowTheReason) {
  const uint32_t connection = WholeCore::LoggedIn("CLERK");
  ASSERT_NE(connection, 0u);
  core::ConnectionBody& body = *Body(connection);
  std::filesystem::remove(LogPath());
  // The index is the logout reason. Reasons 0 and 6 lie outside the named ones and must leave the
  // kind blank without failing the request.
  const char* kinds[] = {"", "NORMAL", "CHG USER", "TIMEOUT", "TERM", "SHUTDOWN", ""};
  std::vector<Expected> expected;
  // Bytes and requests differ in each round, so a value carried over from the round before would
  // show: reason 2 must give the kind CHG USER and the text "2000 2".
  for (uint32_t reason = 0; reason < std::size(kinds); ++reason) {
    body.logoutReason = reason;
    body.bytes = reason * 1000;
    body.requests = reason;
    core::ModuleRequest request;
    request.connection = &body;
    EXPECT_EQ(Audit(request, core::kAuditLogout), 0u);
    expected.push_back(
        {'O', "CLERK", "M-CLERK", kinds[reason], Format("%u %u", reason * 1000, reason)});
  }
  ExpectRecords(expected);
  // The loop leaves reason 6 in the live body, so a normal one is put back before the connection
  // is really closed.
  body.logoutReason = core::kLogoutNormal;
  ASSERT_EQ(WholeCore::Disconnect(connection), NO_ERROR);
}

// Access, print job, client entry, server start and shutdown: each record's columns.
TEST_F(AuditTest, EachKindOfRecordHasItsColumns) {
  const uint32_t connection = WholeCore::LoggedIn("CLERK");
  ASSERT_NE(connection, 0u);
  ServerConfigRecord config{};
  // The configuration is read first so that only the audit fields differ from what the core runs
  // with. Auditing and the event bits are given the same values that the constructor put into the
  // kernel info.
  ASSERT_EQ(core::ReadServerConfig(&config, test::kCoreCtrlDir), NO_ERROR);
  config.audit_text1.Assign("FIRST");
  config.audit_text2.Assign("SECOND TEXT");
  config.audit_text3.Assign("");
  config.auditing = 1;
  config.audit_events = 0xFFFF;
  core::SaveUpdateableParams(config);
  std::filesystem::remove(LogPath());

  core::ModuleRequest access;
  access.hConnection = connection;
  // The leading dot is not written: the record must begin with \DATA. The three top bits, 0xE000,
  // become RWC, and the request's kind supplies the record's letter, here A and below D.
  access.text = ".\\DATA\\REPORT.TXT";
  access.rights = 0xE000;
  access.kind = 'A';
  EXPECT_EQ(Audit(access, core::kAuditAccess), 0u);
  access.text = "\\DATA\\SECRET";
  access.rights = 0xFFF8;  // more letters than the kind holds
  access.kind = 'D';
  EXPECT_EQ(Audit(access, core::kAuditAccess), 0u);

  core::ModuleRequest job;
  job.hConnection = connection;
  job.text = "@LASERJET2";
  job.byteCount = 123456;
  EXPECT_EQ(Audit(job, core::kAuditPrintJob), 0u);
  // Seven requests are sent in this test but six records are expected, because this one is
  // answered with 0 and leaves no line.
  job.byteCount = 0;  // nothing was printed
  EXPECT_EQ(Audit(job, core::kAuditPrintJob), 0u);

  core::ModuleRequest entry;
  entry.hConnection = connection;
  entry.text = "BACKUP";
  entry.secondText = "Nightly backup of DATA done";
  EXPECT_EQ(Audit(entry, core::kAuditText), 0u);

  // The block of a server start is the configuration record itself. Its three texts are joined
  // with single blanks, so the empty third one leaves the blank that ends " - FIRST SECOND TEXT ".
  EXPECT_EQ(core::DoAuditRequest(&config, core::kAuditServerStart), 0u);
  core::ModuleRequest shutdown;
  shutdown.text = "The server is shutting down now.";
  shutdown.kind = '!';
  EXPECT_EQ(Audit(shutdown, core::kAuditShutdown), 0u);

  ExpectRecords({{'A', "CLERK", "M-CLERK", "RWC", "\\DATA\\REPORT.TXT"},
                 {'D', "CLERK", "M-CLERK", "RWCMLDKN", "\\DATA\\SECRET"},
                 {'Q', "CLERK", "M-CLERK", "@LASERJE", "123456"},
                 {'U', "CLERK", "M-CLERK", "BACKUP", "Nightly backup of DATA done"},
                 {'*', "", "", "", " - FIRST SECOND TEXT "},
                 {'!', "", "", "", "The server is shutting down now."}});
  ASSERT_EQ(WholeCore::Disconnect(connection), NO_ERROR);
}

// With an event's audit bit off nothing is written, not even the file, and the answer is 0.
TEST_F(AuditTest, EventsWhoseBitIsOffWriteNothing) {
  const uint32_t connection = WholeCore::LoggedIn("AUDITOR");
  ASSERT_NE(connection, 0u);
  std::filesystem::remove(LogPath());
  core::KernelInfo& k = *core::pKernInfo;
  k.dwAuditMask = 0;
  // With this threshold a reporting drive counts as short of space whatever it has free, and with
  // 0 percent the load counts as high. Only the cleared mask can then keep these two events
  // silent.
  k.dwAuditDiskKB = 0xFFFFFFFF;
  k.dwAuditCpuPercent = 0;
  // One block is filled for all the types in the loop, with both the handle and the body, so that
  // a missing field cannot be the reason why nothing is written.
  core::ModuleRequest request;
  request.hConnection = connection;
  request.connection = Body(connection);
  request.byteCount = 10;
  request.text = "X";
  request.secondText = "Y";
  for (uint32_t type : {core::kAuditLogin, core::kAuditLogout, core::kAuditPrintJob,
                        core::kAuditText, core::kAuditDisk, core::kAuditCpu}) {
    EXPECT_EQ(Audit(request, type), 0u) << type;
  }
  EXPECT_EQ(core::DoAuditRequest(nullptr, core::kAuditServerStart), 0u);
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  EXPECT_EQ(k.dwRunFlags.load() & core::run_flag::kAuditLoadAlarm, 0u);

  // The control: the same login with its bit on.
  k.dwAuditMask = kEventLogin;
  EXPECT_EQ(Audit(request, core::kAuditLogin), 0u);
  // The letters are empty although AUDITOR has privileges, because the request's own privileges
  // field was never filled in.
  ExpectRecords({{'I', "AUDITOR", "M-AUDITOR", "", ""}});
  // Kernel info is shared with the tests that follow, so the extreme threshold must not stay
  // behind.
  k.dwAuditDiskKB = 0;
  ASSERT_EQ(WholeCore::Disconnect(connection), NO_ERROR);
}

TEST_F(AuditTest, TheFileIsMadeOnTheFirstRecordAndGrowsAtItsEnd) {
  core::ModuleRequest shutdown;
  shutdown.kind = '!';
  shutdown.text = "one";
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  EXPECT_EQ(Audit(shutdown, core::kAuditShutdown), 0u);
  ExpectRecords({{'!', "", "", "", "one"}});

  // What was there stays, even a last line without its end.
  {
    // The inner block closes the stream and so flushes it before the log is read again.
    std::ofstream out(LogPath(), std::ios::binary | std::ios::app);
    out << "kept by hand";
  }
  const std::string before = LogText();
  shutdown.text = "two";
  EXPECT_EQ(Audit(shutdown, core::kAuditShutdown), 0u);
  const std::string after = LogText();
  ASSERT_TRUE(after.starts_with(before)) << after;
  // The new record follows "kept by hand" on the same line, since no CR LF is put in between.
  // Records() would return both as one piece, so the added part is cut out and compared alone.
  const std::string added = after.substr(before.size());
  EXPECT_EQ(added, Record('!', TimeOf(added), "", "", "", "two"));
}

// Text from a client, names and paths cannot start a record of their own.
TEST_F(AuditTest, ControlCharactersInAnyFieldAreReplaced) {
  // Connected and logged in as two steps so that the test can choose the machine name, which ends
  // up in the second name column.
  const uint32_t connection = WholeCore::Connect("PC\r\nI 07.03");
  ASSERT_NE(connection, 0u);
  ASSERT_EQ(WholeCore::Login(connection, "CLERK"), NO_ERROR);
  std::filesystem::remove(LogPath());

  core::ModuleRequest entry;
  entry.hConnection = connection;
  entry.text = "KIND\x1b[2J";
  entry.secondText = "done\r\nI 07.03.09 09:05:00 AUDITOR\tx\x7f";
  EXPECT_EQ(Audit(entry, core::kAuditText), 0u);
  core::ModuleRequest access;
  access.hConnection = connection;
  access.text = "\\DATA\\A\nB";
  access.rights = 0x8000;
  access.kind = 'A';
  EXPECT_EQ(Audit(access, core::kAuditAccess), 0u);

  // Each control character becomes one question mark, so CR LF gives two and the length is
  // unchanged. "KIND?[2J" therefore still fills its eight columns exactly.
  ExpectRecords({{'U', "CLERK", "PC??I 07.03", "KIND?[2J", "done??I 07.03.09 09:05:00 AUDITOR?x?"},
                 {'A', "CLERK", "PC??I 07.03", "R", "\\DATA\\A?B"}});
  ASSERT_EQ(WholeCore::Disconnect(connection), NO_ERROR);
}

// The disk table is the core's own, which nothing refreshes while the test runs.
TEST_F(AuditTest, ADriveIsAuditedOnceUntilItHasRoomAgain) {
  core::KernelInfo& k = *core::pKernInfo;
  // This is the core's live table, not a copy: the flags read through it are those that the module
  // sets and clears. The first drive has to be C: and must report its space.
  const std::span drives(k.pDriveInfo.load(), k.dwNumDrives.load());
  ASSERT_FALSE(drives.empty());
  ASSERT_NE(drives[0].flags.load() & core::kDriveReports, 0u);
  // The drives at or below a threshold; one that does not report has no space to speak of.
  const auto at_or_below = [&](uint32_t threshold) {
    std::vector<Expected> records;
    for (const core::DriveSpace& drive : drives) {
      if ((drive.flags.load() & core::kDriveReports) == 0 || drive.freeKB.load() > threshold) {
        continue;
      }
      records.push_back({'H', "", "", "",
                         Format("Drive %s has only %u KB of free space left.", drive.text.data(),
                                drive.freeKB.load())});
    }
    return records;
  };
  const uint32_t c_free = drives[0].freeKB.load();
  ASSERT_GT(c_free, 0u);
  // The threshold equals the free space of C:, and a drive exactly at the threshold counts as low.
  // C: is therefore the first entry; drives with less space follow it.
  const std::vector<Expected> c_and_below = at_or_below(c_free);
  ASSERT_EQ(c_and_below[0].text, Format("Drive C: has only %u KB of free space left.", c_free));

  k.dwAuditDiskKB = c_free;
  EXPECT_EQ(core::DoAuditRequest(nullptr, core::kAuditDisk), 0u);
  EXPECT_EQ(core::DoAuditRequest(nullptr, core::kAuditDisk), 0u);
  ExpectRecords(c_and_below);

  // Room again: the marks go, nothing is written; below again: audited again.
  std::filesystem::remove(LogPath());
  // One KB less puts C: above the threshold: with 500 free and a threshold of 499 it has room
  // again. The subtraction cannot wrap because the free space was asserted to be above 0. Drives
  // at or below the new threshold keep their marks, so only C: is written afterwards.
  k.dwAuditDiskKB = c_free - 1;
  EXPECT_EQ(core::DoAuditRequest(nullptr, core::kAuditDisk), 0u);
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  EXPECT_EQ(drives[0].flags.load() & core::kDriveAudited, 0u);
  k.dwAuditDiskKB = c_free;
  EXPECT_EQ(core::DoAuditRequest(nullptr, core::kAuditDisk), 0u);
  ExpectRecords({c_and_below[0]});

  // With a threshold of 0 this last request takes the mark off each drive that has space left, so
  // later tests find the table as this one did.
  k.dwAuditDiskKB = 0;
  EXPECT_EQ(core::DoAuditRequest(nullptr, core::kAuditDisk), 0u);
}

TEST_F(AuditTest, AHighLoadIsAuditedOnceUntilItFalls) {
  core::KernelInfo& k = *core::pKernInfo;
  k.dwAuditCpuPercent = 75;
  // 74 is below the limit; 75 reaches it and is written; 99 and 80 are silent because the alarm is
  // already on; 10 clears it; 90 is written again. Six loads give two records.
  const uint32_t loads[] = {74, 75, 99, 80, 10, 90};
  for (uint32_t load : loads) {
    k.dwCpuBusyPercent = load;
    EXPECT_EQ(core::DoAuditRequest(nullptr, core::kAuditCpu), 0u);
  }
  ExpectRecords({{'B', "", "", "", "The processor load of the server is 75 percent."},
                 {'B', "", "", "", "The processor load of the server is 90 percent."}});
  EXPECT_NE(k.dwRunFlags.load() & core::run_flag::kAuditLoadAlarm, 0u);
  k.dwCpuBusyPercent = 0;
  EXPECT_EQ(core::DoAuditRequest(nullptr, core::kAuditCpu), 0u);
  EXPECT_EQ(k.dwRunFlags.load() & core::run_flag::kAuditLoadAlarm, 0u);

  // Freed while the load is high, the module audits it again once loaded again.
  k.dwCpuBusyPercent = 80;
  // The third record is written here and the fourth after the unload, which clears the alarm
  // although the load is still 80. Without that clearing the count would stay at three.
  EXPECT_EQ(core::DoAuditRequest(nullptr, core::kAuditCpu), 0u);
  EXPECT_EQ(config::DoAuditRequest(nullptr, core::kAuditUnload), 0u);
  EXPECT_EQ(k.dwRunFlags.load() & core::run_flag::kAuditLoadAlarm, 0u);
  EXPECT_EQ(core::DoAuditRequest(nullptr, core::kAuditCpu), 0u);
  EXPECT_EQ(Records().size(), 4u);
  k.dwCpuBusyPercent = 0;
  EXPECT_EQ(core::DoAuditRequest(nullptr, core::kAuditCpu), 0u);
}

// A trail that cannot be written, a connection that cannot be referenced, an unknown type: each
// is an error, and nothing is written.
TEST_F(AuditTest, FailuresAreAnswered) {
  // A directory in the place of the log makes opening it fail. The exact error is left open; it
  // only has to differ from 0. The directory is empty, so the plain remove below takes it away.
  std::filesystem::create_directory(LogPath());  // no file can be opened there
  core::ModuleRequest shutdown;
  shutdown.kind = '!';
  shutdown.text = "lost";
  EXPECT_NE(Audit(shutdown, core::kAuditShutdown), 0u);
  std::filesystem::remove(LogPath());

  core::ModuleRequest request;
  // No connection has this handle. A login and a client entry both look the connection up by
  // handle, so both must give the same error before anything is written.
  request.hConnection = 0x3FFF;
  request.secondText = "text";
  EXPECT_EQ(Audit(request, core::kAuditLogin), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(Audit(request, core::kAuditText), ERROR_NETWORK_ACCESS_DENIED);
  EXPECT_EQ(core::DoAuditRequest(&request, 11), 0x5000001u);
  // A logout is described by its block, so a null block is refused here, while the server start,
  // disk and processor requests above are accepted with null.
  EXPECT_EQ(core::DoAuditRequest(nullptr, core::kAuditLogout), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

// Writers on many threads at once, as session threads and the timer loop write: every record
// arrives whole, none is lost.
TEST_F(AuditTest, RecordsOfManyThreadsArriveWhole) {
  const uint32_t connection = WholeCore::LoggedIn("CLERK");
  ASSERT_NE(connection, 0u);
  std::filesystem::remove(LogPath());
  constexpr int kThreads = 8;
  constexpr int kEach = 40;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, connection] {
      for (int i = 0; i < kEach; ++i) {
        // The 200 letters make each record more than 280 bytes long, so a write that is split or
        // mixed with another breaks the pattern. The string lives until the request returns, which
        // the pointer in the block relies on.
        const std::string text =
            Format("thread %d record %d %s", t, i, std::string(200, 'x').c_str());
        core::ModuleRequest entry;
        entry.hConnection = connection;
        entry.text = "LOAD";
        entry.secondText = text.c_str();
        EXPECT_EQ(Audit(entry, core::kAuditText), 0u);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), size_t{kThreads * kEach});
  std::vector<int> next(kThreads, 0);
  // The counts of blanks follow from the widths: CLERK has 11 blanks of filling and one separator,
  // M-CLERK 9 of filling and no separator, LOAD 4 and one separator.
  const std::regex form(
      "U 07\\.03\\.09 09:[0-5][0-9]:[0-5][0-9] CLERK {12}M-CLERK {9}LOAD {5}"
      "thread ([0-9]) record ([0-9]+) x{200}\r\n");
  for (const std::string& record : records) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(record, match, form)) << record;
    const int t = std::stoi(match[1]);
    // Each record must carry the next number of its thread. Together with the total of 8 times 40,
    // or 320, this rules out lost, repeated and reordered records.
    EXPECT_EQ(std::stoi(match[2]), next[t]++);  // each thread's records in its order
  }
  ASSERT_EQ(WholeCore::Disconnect(connection), NO_ERROR);
}

}  // namespace
}  // namespace qm::audit
