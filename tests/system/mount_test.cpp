// Ordinary programs of the host on a drive that a workstation has mounted from a server, each
// machine a real one on loopback: what they write arrives whole on the server's disk, and what
// the server refuses or loses is reported, never hidden and never waited for without end.

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/system/network_rig.h"

namespace qm::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::HasSubstr;

// A tree of this project's sources: many files of many sizes in a few directories.
const std::string kSources = std::string(QM_SOURCE_DIR) + "/platform";

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Every name below `root` with its kind and contents, to tell whether a tree has changed.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    if (entry.is_directory()) {
      files[name] = "<dir>";
      continue;
    }
    std::ifstream file(entry.path());
    std::stringstream text;
    text << file.rdbuf();
    files[name] = text.str();
  }
  return files;
}

class Mounted : public testing::Test {
 protected:
  void SetUp() override { QM_REQUIRE_HOST(FuseUnavailable()); }

  // A scratch directory of the host, apart from every machine.
  const std::string& Scratch() {
    if (scratch_.empty()) {
      char pattern[] = "/tmp/qmesh-mount-test-XXXXXX";
      EXPECT_NE(::mkdtemp(pattern), nullptr);
      scratch_ = pattern;
    }
    return scratch_;
  }
  void TearDown() override {
    std::error_code error;
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, error);
  }

 private:
  std::string scratch_;
};

TEST_F(Mounted, SourceTreeCopiedInComesOutTheSame) {
  Network network({});
  ASSERT_EQ(network.failure(), "");
  const std::string x = network.Mount(network.workstation(0), 'X');
  ASSERT_NE(x, "");

  const struct {
    std::string way;
    std::string command;  // copies $SRC into $DST
  } ways[] = {
      {"cp", "cp -a \"$SRC\" \"$DST\""},
      {"tar", "mkdir \"$DST\" && tar -C \"$SRC\" -cf - . | tar -C \"$DST\" -xf -"},
      {"rsync", "rsync -a \"$SRC/\" \"$DST/\""},
  };
  for (const auto& [way, command] : ways) {
    const std::string target = x + "/" + way + "-copy";
    const Outcome copied =
        Shell("SRC=" + Quote(kSources) + " DST=" + Quote(target) + "; " + command);
    ASSERT_EQ(copied.exit_code, 0) << way << ": " << copied.output;
    EXPECT_EQ(TreeDifference(kSources, target), "") << way;
    // The server's disk holds the same, not only what the workstation cached.
    EXPECT_EQ(TreeDifference(kSources, network.data() + "/" + way + "-copy"), "") << way;
  }
  // rsync sends no file a second time: sizes and times came through, to the two seconds that
  // the protocol's times hold.
  const Outcome again = Shell("rsync -a --no-perms --modify-window=2 --itemize-changes " +
                              Quote(kSources + "/") + " " + Quote(x + "/rsync-copy/"));
  EXPECT_EQ(again.exit_code, 0) << again.output;
  EXPECT_THAT(again.output, testing::Not(testing::ContainsRegex("(^|\\n)[<>ch]f"))) << again.output;
  // And out again.
  const std::string out = Scratch() + "/out";
  ASSERT_EQ(Shell("cp -a " + Quote(x + "/cp-copy") + " " + Quote(out)).exit_code, 0);
  EXPECT_EQ(TreeDifference(kSources, out), "");
}

TEST_F(Mounted, GitClonesCommitsAndFindsItsRepositorySound) {
  Network network({});
  ASSERT_EQ(network.failure(), "");
  const std::string x = network.Mount(network.workstation(0), 'X');
  ASSERT_NE(x, "");
  const std::string origin = Scratch() + "/origin";
  const std::string git = "git -c user.name=Test -c user.email=test@example.invalid";
  const Outcome made =
      Shell("set -e; mkdir " + Quote(origin) + "; cd " + Quote(origin) + "; git init -q; cp -a " +
            Quote(std::string(QM_SOURCE_DIR) + "/base") + " " +
            Quote(std::string(QM_SOURCE_DIR) + "/formats") + " .; git add -A; " + git +
            " commit -qm first; echo more >>base/text.h; " + git + " commit -qam second");
  ASSERT_EQ(made.exit_code, 0) << made.output;

  const std::string clone = x + "/clone";
  const Outcome cloned = Shell("git clone -q --no-hardlinks " + Quote(origin) + " " + Quote(clone));
  ASSERT_EQ(cloned.exit_code, 0) << cloned.output;
  const Outcome checked = Shell("git -C " + Quote(clone) + " fsck --full --strict");
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  EXPECT_EQ(TreeDifference(origin + "/base", clone + "/base"), "");

  // Commits on the mount: new objects, the index and refs replaced by rename, a repack.
  const Outcome committed =
      Shell("set -e; cd " + Quote(clone) + "; echo third >>formats/NEW.TXT; git add -A; " + git +
            " commit -qm third; git gc -q; git status --porcelain");
  EXPECT_EQ(committed.exit_code, 0) << committed.output;
  EXPECT_EQ(committed.output, "");
  const Outcome log = Shell("git -C " + Quote(clone) + " log --format=%s");
  EXPECT_EQ(log.output, "third\nsecond\nfirst\n");
  const Outcome again = Shell("git -C " + Quote(clone) + " fsck --full --strict");
  EXPECT_EQ(again.exit_code, 0) << again.output;
  // The server's copy is the repository itself: git on the host finds it whole too.
  const Outcome on_disk = Shell("git -C " + Quote(network.data() + "/clone") + " fsck --full");
  EXPECT_EQ(on_disk.exit_code, 0) << on_disk.output;
}

TEST_F(Mounted, FioVerifiesWhatItWrote) {
  Network network({});
  ASSERT_EQ(network.failure(), "");
  const std::string x = network.Mount(network.workstation(0), 'X');
  ASSERT_NE(x, "");
  const Outcome fio =
      Shell("fio --name=verify --directory=" + Quote(x) +
                " --size=8M --bs=4k --rw=randwrite --ioengine=psync --numjobs=2 --fallocate=none"
                " --verify=crc32c --do_verify=1 --verify_fatal=1 --fsync_on_close=1"
                " --verify_state_save=0 --output-format=terse",
            300);
  EXPECT_EQ(fio.exit_code, 0) << fio.output;
  EXPECT_THAT(fio.output, testing::Not(HasSubstr("verify:")));
}

TEST_F(Mounted, TwoWorkstationsAddRowsToOneDatabaseAndNoneIsLost) {
  Network network({.workstations = 2});
  ASSERT_EQ(network.failure(), "");
  const std::string one = network.Mount(network.workstation(0), 'X');
  const std::string two = network.Mount(network.workstation(1), 'X');
  ASSERT_NE(one, "");
  ASSERT_NE(two, "");
  const Outcome created =
      Shell("sqlite3 " + Quote(one + "/rows.db") + " 'CREATE TABLE t(ws TEXT, n INTEGER)'");
  ASSERT_EQ(created.exit_code, 0) << created.output;

  // Each workstation adds its rows one transaction at a time, both at once.
  constexpr int kRows = 100;
  auto script = [&](const std::string& name) {
    std::string text = ".timeout 30000\n";
    for (int i = 0; i < kRows; ++i) {
      text += "BEGIN IMMEDIATE; INSERT INTO t VALUES('" + name + "', " + std::to_string(i) +
              "); COMMIT;\n";
    }
    std::string path = Scratch() + "/" + name + ".sql";
    std::ofstream(path) << text;
    return path;
  };
  const std::string first = script("ws1");
  const std::string second = script("ws2");
  const Outcome both =
      Shell("sqlite3 -bail " + Quote(one + "/rows.db") + " <" + Quote(first) +
                " & one=$!; sqlite3 -bail " + Quote(two + "/rows.db") + " <" + Quote(second) +
                " & two=$!; wait $one; a=$?; wait $two; b=$?; "
                "[ $a = 0 ] && [ $b = 0 ]",
            300);
  EXPECT_EQ(both.exit_code, 0) << both.output;

  for (const std::string& mount : {one, two}) {
    const Outcome counted =
        Shell("sqlite3 " + Quote(mount + "/rows.db") +
              " 'SELECT ws, count(DISTINCT n) FROM t GROUP BY ws; PRAGMA integrity_check;'");
    EXPECT_EQ(counted.output, "ws1|100\nws2|100\nok\n") << mount;
  }
}

TEST_F(Mounted, AUserWithoutWriteIsRefusedAndTheDiskStaysAsItWas) {
  Network network({.read_only_share = true});
  ASSERT_EQ(network.failure(), "");
  TestMachine& workstation = network.workstation(0);
  const std::string reading = network.Mount(workstation, 'X', "RO", "READER");
  const std::string writing = network.Mount(workstation, 'Y', "DATA", "READER");
  ASSERT_NE(reading, "");
  ASSERT_NE(writing, "");

  // The control: the same user writes where the share lets him.
  const Outcome allowed = Shell("echo allowed >" + Quote(writing + "/ALLOWED.TXT"));
  EXPECT_EQ(allowed.exit_code, 0) << allowed.output;
  std::ifstream arrived(network.data() + "/ALLOWED.TXT");
  EXPECT_TRUE(arrived.good());
  const Outcome read = Shell("cat " + Quote(reading + "/README.TXT"));
  EXPECT_EQ(read.output, "shared by SRV\n");

  const std::map<std::string, std::string> before = Snapshot(network.data());
  const std::string x = Quote(reading);
  for (const std::string& forbidden : {
           "echo new >" + x + "/NEW.TXT",
           "echo more >>" + x + "/README.TXT",
           "truncate -s 0 " + x + "/README.TXT",
           "rm " + x + "/README.TXT",
           "mv " + x + "/README.TXT " + x + "/MOVED.TXT",
           "mkdir " + x + "/DIR",
           "cp " + x + "/README.TXT " + x + "/COPY.TXT",
       }) {
    const Outcome refused = Shell(forbidden);
    EXPECT_NE(refused.exit_code, 0) << forbidden;
    EXPECT_THAT(refused.output, testing::AnyOf(HasSubstr("denied"), HasSubstr("not permitted")))
        << forbidden;
  }
  EXPECT_EQ(Snapshot(network.data()), before);
}

TEST_F(Mounted, AServerKilledInMidCopyGivesAnErrorAndIsUsedAgainOnceBack) {
  Network network({});
  ASSERT_EQ(network.failure(), "");
  const std::string x = network.Mount(network.workstation(0), 'X');
  ASSERT_NE(x, "");

  // A copy that goes on for minutes, 64 KiB at a time; it ends with an fsync.
  const std::string report = Scratch() + "/copy.out";
  const Outcome started =
      Shell("(while head -c 65536 /dev/zero; do sleep 0.02; done | dd of=" + Quote(x + "/BIG.DAT") +
            " bs=64k iflag=fullblock conv=fsync status=none; echo exit $? "
            ") >" +
            Quote(report) + " 2>&1 & echo started");
  ASSERT_EQ(started.output, "started\n");
  const std::string on_server = network.data() + "/BIG.DAT";
  auto size = [&] {
    struct stat about {};
    return ::stat(on_server.c_str(), &about) == 0 ? about.st_size : 0;
  };
  for (auto until = Clock::now() + 60s; size() < (1 << 20) && Clock::now() < until;) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_GE(size(), 1 << 20) << "the copy does not arrive";

  const pid_t server = MachineProcess(network.server(), "SERVER");
  ASSERT_GT(server, 0);
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  const auto killed = Clock::now();

  // The copy fails, soon; so does a listing.
  auto read_report = [&] {
    std::ifstream file(report);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  };
  while (read_report().find("exit ") == std::string::npos && Clock::now() < killed + 60s) {
    std::this_thread::sleep_for(100ms);
  }
  const std::string ended = read_report();
  EXPECT_THAT(ended, HasSubstr("exit ")) << "the copy hangs";
  EXPECT_THAT(ended, testing::Not(HasSubstr("exit 0"))) << ended;
  EXPECT_LT(Clock::now() - killed, 45s);
  // Past the second for which names and attributes are cached.
  std::this_thread::sleep_for(2s);
  const auto listed_at = Clock::now();
  const Outcome listing = Shell("ls " + Quote(x), 60);
  EXPECT_NE(listing.exit_code, 0) << listing.output;
  EXPECT_NE(listing.exit_code, -1) << "ls hangs";
  EXPECT_LT(Clock::now() - listed_at, 45s);

  // The server comes back: the next call logs in again and works.
  ASSERT_EQ(network.server().Down().exit_code, 0);
  const Outcome up = network.server().Up();
  ASSERT_EQ(up.exit_code, 0) << up.output << network.server().Log();
  Outcome back;
  for (auto until = Clock::now() + 60s; Clock::now() < until;) {
    back = Shell("ls " + Quote(x), 60);
    if (back.exit_code == 0) break;
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_EQ(back.exit_code, 0) << back.output << network.workstation(0).Log();
  EXPECT_THAT(back.output, HasSubstr("README.TXT"));
  const Outcome copied = Shell("cp -a " + Quote(kSources) + " " + Quote(x + "/after"));
  EXPECT_EQ(copied.exit_code, 0) << copied.output;
  EXPECT_EQ(TreeDifference(kSources, network.data() + "/after"), "");
}

}  // namespace
}  // namespace qm::test
