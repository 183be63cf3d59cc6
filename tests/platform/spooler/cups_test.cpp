// Printing through a real print service: a cupsd of the test's own, on loopback, whose one
// printer hands what it gets to a backend that appends it to a file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/host/fd.h"
#include "platform/spooler/despooler.h"
#include "platform/spooler/spooler.h"
#include "tests/platform/spooler/spool_rig.h"

namespace qm::spooler {
namespace {

using testing::JobAt;
using testing::JobIds;
using testing::SpoolMachine;
using testing::Submit;

constexpr const char* kCupsd = "/usr/sbin/cupsd";

bool Eventually(const std::function<bool()>& condition, int seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

uint16_t FreePort() {
  const host::Fd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

bool Answers(uint16_t port) {
  const host::Fd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return ::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

void WriteText(const std::string& path, const std::string& text, mode_t mode = 0644) {
  ASSERT_EQ(host::ReplaceFile(path, text, mode), NO_ERROR) << path;
}

// A cupsd with its own configuration, spool and logs in a directory of its own.
class PrintService {
 public:
  PrintService() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qmcups.XXXXXX").string();
    root_ = ::mkdtemp(pattern.data()) ? pattern : "";
    // The scheduler may run the backend as another user, who must reach the output.
    ::chmod(root_.c_str(), 0755);
  }
  ~PrintService() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Configures one printer, TESTQ, and starts the service; empty when it runs, else why not.
  std::string Start() {
    port_ = FreePort();
    for (const char* directory :
         {"conf", "spool", "tmp", "cache", "state", "log", "out", "bin/backend"}) {
      std::filesystem::create_directories(root_ + "/" + directory);
    }
    ::chmod((root_ + "/out").c_str(), 0777);
    ::chmod((root_ + "/tmp").c_str(), 01777);
    // The service starts its backends through its own helpers, which lie in the system's
    // directory of them.
    for (const char* helper : {"daemon", "filter", "notifier"}) {
      std::error_code ignored;
      std::filesystem::create_directory_symlink(Concat("/usr/lib/cups/", helper),
                                                root_ + "/bin/" + helper, ignored);
    }
    WriteText(root_ + "/bin/backend/qmtest",
              "#!/bin/sh\n"
              "if [ $# -eq 0 ]; then echo 'direct qmtest \"Unknown\" \"Test\"'; exit 0; fi\n"
              "out=\"${DEVICE_URI#qmtest:}\"\n"
              "if [ -n \"$6\" ]; then cat \"$6\" >> \"$out\"; else cat >> \"$out\"; fi\n",
              0700);
    WriteText(root_ + "/cups-files.conf",
              Concat("ServerRoot ", root_, "/conf\nRequestRoot ", root_, "/spool\nTempDir ", root_,
                     "/tmp\nCacheDir ", root_, "/cache\nStateDir ", root_, "/state\nErrorLog ",
                     root_, "/log/error_log\nAccessLog ", root_, "/log/access_log\nPageLog ", root_,
                     "/log/page_log\nServerBin ", root_, "/bin\nDataDir /usr/share/cups\n"));
    WriteText(root_ + "/cupsd.conf",
              Format("Listen 127.0.0.1:%u\nLogLevel info\nWebInterface No\nBrowsing Off\n"
                     "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n"
                     "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                     "  </Limit>\n</Policy>\n",
                     port_));
    WriteText(root_ + "/conf/printers.conf",
              Concat("<Printer TESTQ>\nState Idle\nAccepting Yes\nDeviceURI qmtest:", root_,
                     "/out/printed\nShared No\n</Printer>\n"));

    const std::string config = root_ + "/cupsd.conf";
    const std::string files = root_ + "/cups-files.conf";
    const char* argv[] = {kCupsd, "-f", "-c", config.c_str(), "-s", files.c_str(), nullptr};
    if (::posix_spawn(&pid_, kCupsd, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = 0;
      return "cupsd does not start";
    }
    if (!Eventually([&] { return Answers(port_); })) return "cupsd does not answer";
    return {};
  }

  std::string server() const { return Format("127.0.0.1:%u", port_); }
  std::string Printed() const { return host::ReadFile(root_ + "/out/printed").value_or(""); }
  std::string Log() const { return host::ReadFile(root_ + "/log/error_log").value_or(""); }

 private:
  std::string root_;
  uint16_t port_ = 0;
  pid_t pid_ = 0;
};

class ThroughCups : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat about {};
    if (::stat(kCupsd, &about) != 0) {
      GTEST_SKIP() << "cupsd is not installed (Debian: cups-daemon); printing through the print "
                      "service is not tested";
    }
    const std::string why = service_.Start();
    ASSERT_EQ(why, "") << service_.Log();
    // libcups finds its server here, in each thread that first asks.
    ::setenv("CUPS_SERVER", service_.server().c_str(), 1);
  }
  void TearDown() override { despooler_.reset(); }

  void StartDespooler() {
    Result<std::unique_ptr<Despooler>> started = Despooler::Start({});
    ASSERT_TRUE(started.ok()) << started.status();
    despooler_ = std::move(*started);
  }

  PrintService service_;
  SpoolMachine machine_{{"LPT1 cups:TESTQ", "LPT2 cups:NOSUCHQ"}};
  std::unique_ptr<Despooler> despooler_;
};

TEST_F(ThroughCups, AJobArrivesByteForByteWithItsCopies) {
  std::string data = "%!PS-Adobe-3.0\r\n";
  for (int i = 0; i < 70000; ++i) data += static_cast<char>(i * 31);
  const uint32_t job = Submit({.data = data, .processor_parameters = "COP=2"});
  ASSERT_NE(job, 0u);
  StartDespooler();
  ASSERT_TRUE(Eventually([&] { return JobIds("LPT1Q").empty(); })) << JobAt("LPT1Q", 0).status_text;
  ASSERT_TRUE(Eventually([&] { return service_.Printed().size() >= 2 * data.size(); }));
  EXPECT_TRUE(service_.Printed() == data + data) << service_.Printed().size();
}

TEST_F(ThroughCups, AQueueThatTheServiceLacksLeavesTheJobInError) {
  const uint32_t job = Submit({.queue = "LPT2Q", .data = "nowhere"});
  StartDespooler();
  ASSERT_TRUE(Eventually([&] { return JobAt("LPT2Q", 0).status == (kJobPrinting | kJobError); }));
  EXPECT_EQ(JobAt("LPT2Q", 0).id, job);
  EXPECT_THAT(JobAt("LPT2Q", 0).status_text, ::testing::HasSubstr("NOSUCHQ"));
  EXPECT_EQ(service_.Printed(), "");
}

// A print service that takes the connection and never answers holds a job only until it is
// deleted, and the despooler stops at once.
TEST(SilentCups, HoldsAJobOnlyUntilItIsDeleted) {
  const host::Fd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(silent.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(silent.get(), 8), 0);
  ASSERT_EQ(::getsockname(silent.get(), reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::setenv("CUPS_SERVER", Format("127.0.0.1:%u", ntohs(address.sin_port)).c_str(), 1);

  SpoolMachine machine({"LPT1 cups:TESTQ"});
  const uint32_t deleted = Submit({.data = "never answered"});
  Result<std::unique_ptr<Despooler>> despooler = Despooler::Start({});
  ASSERT_TRUE(despooler.ok());
  ASSERT_TRUE(Eventually([&] { return JobAt("LPT1Q", 0).status == kJobPrinting; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(JobAt("LPT1Q", 0).status, kJobPrinting);
  ASSERT_EQ(SplDeleteJob("", "", deleted), NO_ERROR);
  ASSERT_TRUE(Eventually([&] { return JobIds("LPT1Q").empty(); }, 5));

  const uint32_t stopped = Submit({.data = "never answered either"});
  ASSERT_TRUE(Eventually([&] { return JobAt("LPT1Q", 0).status == kJobPrinting; }));
  const auto before = std::chrono::steady_clock::now();
  despooler->reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  EXPECT_EQ(JobAt("LPT1Q", 0).id, stopped);
  EXPECT_EQ(JobAt("LPT1Q", 0).status, kJobQueued);
}

}  // namespace
}  // namespace qm::spooler
