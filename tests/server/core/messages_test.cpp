/*
 * Checks how messages are found, filled with inserts, cut to a buffer and reported when they fail.
 * Most tests write message files to a temporary T: drive, point LAN_CFG at it and call
 * OSDepUtilInit before the first lookup; the rest read the installed files or run a small program
 * in a tree of its own. Get wraps NLSGetMsg in a capture of stdout, because failures are reported
 * there, with texts that themselves come from the QMNU file. LAN_CFG and the capture belong to the
 * whole process, so a test must not leave either behind.
 */
#include "server/core/common/messages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os2/faults.h"
#include "tests/platform/os2/temp_drive.h"

namespace qm::core {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The outcome of one Get: text ends at the first NUL in the buffer, and printed is what the call
// itself wrote to stdout, empty when it reported nothing.
struct Got {
  MessageError error;
  std::string text;
  std::string printed;
};

Got Get(std::string_view component, uint32_t number, size_t size = 512,
        std::string_view format = {}, MessageInserts inserts = {}) {
  // Filled with 'x' rather than zeros, so an empty text after a failure shows that NLSGetMsg wrote
  // a terminator at the start and did not just leave the buffer alone.
  std::vector<char> buffer(size, 'x');
  CaptureStdout();
  const MessageError error = NLSGetMsg(component, number, buffer, format, inserts);
  std::string printed = GetCapturedStdout();
  // With size 0 there is no terminator to find, so the vector's data is not read.
  return {error, size ? std::string(buffer.data()) : std::string(), std::move(printed)};
}

// Message files on a drive of the machine, found through LAN_CFG.
class MachineMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("LAN_CFG", "T:\\MSG", 1);
    // These texts are the patterns for failure reports, picked by position: 2 for a file that
    // cannot be read, 3 for a missing number, 4 for a bad insert. "utilities" stands before the
    // first '$' and belongs to no message.
    drive_.Write("MSG/QMNU_ENG.MSG",
                 "utilities$one\n$cannot read %1\n$%1 has no %2\n$%1 bad insert in %2\n");
    CaptureStdout();
    EXPECT_EQ(OSDepUtilInit(), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
  }
  // The second OSDepUtilInit runs after LAN_CFG is gone, so later tests do not go on looking at
  // T:. ClearFaults drops a fault that no read has used up.
  void TearDown() override {
    ::unsetenv("LAN_CFG");
    os2::ClearFaults();
    static_cast<void>(OSDepUtilInit());
  }

  os2::TempDrive drive_{'T'};
};

TEST_F(MachineMessages, TextsAndInserts) {
  // Each '$' starts the next message, counted from 1, and the text before the first one is
  // skipped. The table below expects \r and \v to vanish, \b to become a newline and \x16 to end
  // the message.
  drive_.Write("MSG/SRV_ENG.MSG",
               "comment with 100% and no message\r\n"
               "$first\r\n"
               "$second %2 and %1\n"
               "$third\bline\v end\n"
               "$cut here\x16 not this$"
               "%1|%2|%3|%4|%5|%6|%7$"
               "last, without an end");
  // The conversions in format belong to the inserts by position, not to the order in the text:
  // message 2 names %2 first and gets 7, then "abc". In message 5, %.2u makes 5 into 05, %.4x
  // makes 255 into 00ff and %-4s pads "ab" to four characters.
  const struct {
    uint32_t number;
    std::string_view format;
    std::vector<MessageInsert> inserts;
    std::string text;
  } cases[] = {
      {1, "", {}, "first\n"},
      {2, "%s%u", {"abc", 7u}, "second 7 and abc\n"},
      {3, "", {}, "third\nline end\n"},
      {4, "", {}, "cut here"},
      {5, "%u%.2u%.4x%c%-4s%d%X", {1, 5, 255, ' ', "ab", -3, 0xBEEFu}, "1|05|00ff| |ab  |-3|BEEF"},
      {6, "", {}, "last, without an end"},
  };
  for (const auto& c : cases) {
    std::vector<char> buffer(256);
    CaptureStdout();
    const MessageError error =
        NLSGetMsg("SRV", c.number, buffer, c.format, std::span<const MessageInsert>(c.inserts));
    EXPECT_EQ(GetCapturedStdout(), "") << c.number;
    EXPECT_EQ(error, MessageError::kNone) << c.number;
    EXPECT_EQ(std::string(buffer.data()), c.text) << c.number;
  }
}

TEST_F(MachineMessages, FailuresAreReturnedAndReported) {
  // Five messages, so 6 is the first number past the end. Each is given the one insert "text": %2
  // asks for one more than that, %0 fails because inserts count from 1, and a '%' without a digit
  // is refused instead of being copied.
  drive_.Write("MSG/SRV_ENG.MSG", "$one %1\n$%\n$%x\n$two %2\n$%0\n");
  drive_.Write("MSG/SNB_ENG.MSG", "no message at all");
  const std::string srv = "T:\\MSG\\SRV_ENG.MSG";
  const struct {
    std::string_view component;
    uint32_t number;
    std::string_view format;
    MessageError error;
    std::string printed;
  } cases[] = {
      {"SRV", 0, "", MessageError::kNoSuchMessage, srv + " has no 0\n"},
      {"SRV", 6, "", MessageError::kNoSuchMessage, srv + " has no 6\n"},
      {"SNB", 1, "", MessageError::kNoSuchMessage, "T:\\MSG\\SNB_ENG.MSG has no 1\n"},
      {"SRV", 1, "", MessageError::kBadInsert, srv + " bad insert in 1\n"},    // no conversion
      {"SRV", 1, "%u", MessageError::kBadInsert, srv + " bad insert in 1\n"},  // text for %u
      {"SRV", 2, "%s", MessageError::kBadInsert, srv + " bad insert in 2\n"},  // no digits
      {"SRV", 3, "%s", MessageError::kBadInsert, srv + " bad insert in 3\n"},
      {"SRV", 4, "%s", MessageError::kBadInsert, srv + " bad insert in 4\n"},  // one given
      {"SRV", 5, "%s", MessageError::kBadInsert, srv + " bad insert in 5\n"},
      {"SRV", 1, "%n", MessageError::kBadInsert, srv + " bad insert in 1\n"},
      {"NONE", 1, "", MessageError::kFileError, "cannot read T:\\MSG\\NONE_ENG.MSG\n"},
  };
  for (const auto& c : cases) {
    const Got got = Get(c.component, c.number, 64, c.format, {"text"});
    EXPECT_EQ(got.error, c.error) << c.component << c.number << c.format;
    EXPECT_EQ(got.printed, c.printed) << c.component << c.number << c.format;
    EXPECT_EQ(got.text, "") << c.component << c.number << c.format;
  }
}

// The size includes the terminator. "first\n" has 6 characters, so 7 bytes hold it and 5 bytes
// keep "firs". An insert is cut in the same way: 10 bytes keep the 9 characters "name: a l". Being
// cut is an error code only, and nothing is printed.
TEST_F(MachineMessages, ABufferTooSmallCutsTheTextQuietly) {
  drive_.Write("MSG/SRV_ENG.MSG", "$first\n$name: %1\n");
  const Got plain = Get("SRV", 1, 5);
  EXPECT_EQ(plain.error, MessageError::kBufferTooSmall);
  EXPECT_EQ(plain.text, "firs");
  EXPECT_EQ(plain.printed, "");
  const Got insert = Get("SRV", 2, 10, "%s", {"a long name"});
  EXPECT_EQ(insert.error, MessageError::kBufferTooSmall);
  EXPECT_EQ(insert.text, "name: a l");
  EXPECT_EQ(Get("SRV", 1, 7).error, MessageError::kNone);
  EXPECT_EQ(Get("SRV", 1, 0).error, MessageError::kBufferTooSmall);
}

// The file is read in blocks; neither a message nor an insert may break at their edges.
TEST_F(MachineMessages, MessagesRunAcrossBlocks) {
  // '$' and 1021 letters fill offsets 0 to 1021 and the second '$' is at 1022, so '%' is at 1023
  // and '1' at 1024, on either side of a 1024-byte edge. The 1500 letters then carry message 2
  // across offset 2048.
  std::string file = "$" + std::string(1021, 'a') + "$%1 and " + std::string(1500, 'b') + "$end";
  ASSERT_EQ(file.substr(1023, 2), "%1");
  drive_.Write("MSG/SRV_ENG.MSG", file);
  const Got second = Get("SRV", 2, 4096, "%u", {42});
  EXPECT_EQ(second.error, MessageError::kNone);
  EXPECT_EQ(second.text, "42 and " + std::string(1500, 'b'));
  EXPECT_EQ(Get("SRV", 3).text, "end");
}

TEST_F(MachineMessages, ReadFailuresAndOverlongNames) {
  drive_.Write("MSG/SRV_ENG.MSG", "$first\n");
  // The fault is used up by one read: the second Get below finds the text, so a failed read is not
  // remembered either.
  os2::InjectFault(os2::FaultOn::kRead, os2::FaultKind::kIoError,
                   drive_.HostPath("MSG/SRV_ENG.MSG"));
  const Got failed = Get("SRV", 1);
  EXPECT_EQ(failed.error, MessageError::kFileError);
  EXPECT_EQ(failed.printed, "cannot read T:\\MSG\\SRV_ENG.MSG\n");
  EXPECT_EQ(Get("SRV", 1).text, "first\n");

  // 128 characters of directory, component and suffix are allowed, 129 are not.
  const std::string deep = "T:\\" + std::string(117, 'D');
  ::setenv("LAN_CFG", deep.c_str(), 1);
  CaptureStdout();
  static_cast<void>(OSDepUtilInit());
  EXPECT_EQ(GetCapturedStdout(),
            "\nERROR: Unable to locate message file " + deep + "\\QMNU_ENG.MSG\n");
  // The directory is 120 characters long. SRV just fits, so only the missing file is reported; the
  // four letters of SRVX and QMNU are one too many.
  EXPECT_EQ(Get("SRV", 1).error, MessageError::kFileError);
  EXPECT_EQ(Get("SRVX", 1).error, MessageError::kNameTooLong);
  // The utilities' own failures have no file to report them from.
  const Got own = Get("QMNU", 1);
  EXPECT_EQ(own.error, MessageError::kNameTooLong);
  EXPECT_EQ(own.printed, "\nERROR: Unable to locate message file " + deep + "\\QMNU_ENG.MSG\n");
}

TEST_F(MachineMessages, PrintfPrintsTheMessage) {
  drive_.Write("MSG/SRV_ENG.MSG", "$Server %1 started\n$" + std::string(3000, 'z'));
  CaptureStdout();
  EXPECT_EQ(NLSPrintf("SRV", 1, "%s", {"ALPHA"}), MessageError::kNone);
  // The 3000 letters come out as 2047, what a 2048-byte buffer holds beside its terminator. The
  // cut text is still printed although the call returns an error.
  EXPECT_EQ(NLSPrintf("SRV", 2), MessageError::kBufferTooSmall);
  EXPECT_EQ(GetCapturedStdout(), "Server ALPHA started\n" + std::string(2047, 'z'));
}

TEST_F(MachineMessages, ThreadsReadAtOnce) {
  std::string file;
  for (int n = 1; n <= 40; ++n) file += "$message " + std::to_string(n) + " of %1\n";
  drive_.Write("MSG/SRV_ENG.MSG", file);
  std::vector<std::thread> threads;
  // One counter for each thread, so they need no lock; they are read only after the joins.
  std::array<int, 8> wrong{};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int round = 0; round < 100; ++round) {
        const uint32_t number = static_cast<uint32_t>((t * 7 + round) % 40 + 1);
        std::array<char, 64> buffer;
        // Called directly and not through Get, because gtest allows one stdout capture at a time
        // in a process.
        const MessageError error = NLSGetMsg("SRV", number, buffer, "%d", {t});
        const std::string expected =
            "message " + std::to_string(number) + " of " + std::to_string(t) + "\n";
        if (error != MessageError::kNone || expected != buffer.data()) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, (std::array<int, 8>{}));
}

TEST(MessageDirectory, UtilitiesFileMissing) {
  os2::TempDrive drive('T');
  ::setenv("LAN_CFG", "T:\\EMPTY\\", 1);
  CaptureStdout();
  // A missing utilities file is printed but is no failure of the call. The trailing backslash in
  // LAN_CFG is not doubled in the reported path.
  EXPECT_EQ(OSDepUtilInit(), 0);
  EXPECT_EQ(GetCapturedStdout(),
            "\nERROR: Unable to locate message file T:\\EMPTY\\QMNU_ENG.MSG\n");
  ::unsetenv("LAN_CFG");
}

// Without LAN_CFG the files installed with the programs are read.
TEST(MessageDirectory, InstalledFiles) {
  ::unsetenv("LAN_CFG");
  CaptureStdout();
  EXPECT_EQ(OSDepUtilInit(), 0);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_TRUE(MessageFileName("SRV").ends_with("/share/quillmesh/SRV_ENG.MSG"))
      << MessageFileName("SRV");
  const Got started = Get("SRV", 51);
  EXPECT_EQ(started.error, MessageError::kNone);
  EXPECT_EQ(started.text, "The server has started.\n");
  const Got missing = Get("SRV", 999);
  EXPECT_EQ(missing.error, MessageError::kNoSuchMessage);
  EXPECT_EQ(missing.printed,
            "The message file " + MessageFileName("SRV") + " has no message 999.\n");
}

// A program in an installed tree's bin/ reads the files of that tree's share/quillmesh.
TEST(MessageDirectory, AProgramReadsTheFilesInstalledBesideIt) {
  namespace fs = std::filesystem;
  const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
  os2::TempDrive tree('T');
  const fs::path root = tree.host();
  fs::create_directories(root / "bin");
  fs::copy_file(here / "QMTMSGS", root / "bin" / "QMTMSGS");
  // Holds one empty message, just so that the program finds its utilities file; without it the
  // complaint about the missing file would be part of the output compared below.
  tree.Write("share/quillmesh/QMNU_ENG.MSG", "$\n");
  tree.Write("share/quillmesh/SRV_ENG.MSG", "$installed beside %1\n");

  ::unsetenv("LAN_CFG");
  std::FILE* program = ::popen(((root / "bin" / "QMTMSGS").string() + " bin").c_str(), "r");
  ASSERT_NE(program, nullptr);
  std::string printed;
  // Read to the end before pclose, so the program can finish writing. Its exit status is the
  // result of NLSPrintf, so 0 also means that the message was found.
  for (int c = std::fgetc(program); c != EOF; c = std::fgetc(program))
    printed += static_cast<char>(c);
  EXPECT_EQ(::pclose(program), 0);
  EXPECT_EQ(printed, fs::canonical(root).string() + "/share/quillmesh/SRV_ENG.MSG\n" +
                         "installed beside bin\n");
}

// Every message that the server's programs use is there, and takes the inserts they give.
TEST(MessageDirectory, InstalledMessagesTakeTheirInserts) {
  ::unsetenv("LAN_CFG");
  static_cast<void>(OSDepUtilInit());
  // Each row gives the conversions that go with these message numbers. A message that names an
  // insert beyond its row's format, or is missing from the file, fails here.
  const struct {
    std::string_view component;
    std::string_view format;
    std::vector<uint32_t> numbers;
  } uses[] = {
      {"SRV", "%u%.2u%.2u%c", {1}},
      {"SRV", "%s", {5, 11, 12, 13, 28, 48, 54, 65, 66, 67, 68, 70, 71, 72, 73, 74, 75}},
      {"SRV", "%u", {6, 7, 9, 10, 27, 31, 37, 42, 49}},
      {"SRV", "%s%u", {26, 41, 43, 44}},
      {"SRV", "%s%s", {38, 39}},
      {"SRV", "%s%s%s%s", {40}},
      {"SRV", "%s%d", {61}},
      {"SRV", "", {14, 15, 17, 18, 19, 20, 22, 25, 30, 34, 35, 36, 50,
                   51, 55, 56, 57, 58, 60, 63, 64, 76, 77, 78, 79, 80}},
      {"SNB", "%u%.2u%.2u%c", {1}},
      {"SNB", "%u%u", {8}},
      {"SNB", "%s%u", {13}},
      {"SNB", "%u", {14, 17, 33}},
      {"SNB", "%s", {15}},
      {"SNB", "%s%u%.4x", {38}},
      {"SNB", "%u%.4x", {39, 41}},
      {"SNB", "", {7, 11, 12, 19, 20, 24, 25, 28, 29, 32, 40, 43}},
      {"QMNU", "%s", {2, 7, 8, 11, 13, 15, 16, 17}},
      {"QMNU", "%s%d", {3, 4, 9, 10}},
      {"QMNU", "%s%d%d", {12}},
      {"QMNU", "%d%d%d", {6}},
      {"QMNU", "", {5, 18}},
  };
  for (const auto& use : uses) {
    std::vector<MessageInsert> inserts;
    for (size_t at = use.format.find('%'); at != std::string_view::npos;
         at = use.format.find('%', at + 1)) {
      // Skips a precision such as ".2" to reach the conversion letter; the letters listed cover
      // the formats in the table. "%s%u%.4x" thus gives the inserts "A", 1 and 1.
      const size_t letter = use.format.find_first_of("sudxc", at);
      inserts.push_back(use.format[letter] == 's' ? MessageInsert("A") : MessageInsert(1));
    }
    for (const uint32_t number : use.numbers) {
      const Got got =
          Get(use.component, number, 512, use.format, std::span<const MessageInsert>(inserts));
      EXPECT_EQ(got.error, MessageError::kNone) << use.component << ' ' << number;
      EXPECT_NE(got.text, "") << use.component << ' ' << number;
      EXPECT_NE(got.text, "\n") << use.component << ' ' << number;
    }
  }
}

}  // namespace
}  // namespace qm::core
