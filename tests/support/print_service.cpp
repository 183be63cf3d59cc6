/*
 * Runs a private cupsd for a test out of one temporary directory. The constructor makes the
 * directory; Start fills it with the configuration and a shell backend, spawns the scheduler on a
 * free loopback port and returns once that port takes a connection. What the printer receives ends
 * up in out/printed, which Printed reads. The destructor stops the process and then removes the
 * directory.
 */
#include "tests/support/print_service.h"

#include <arpa/inet.h>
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

#include "base/text.h"
#include "platform/host/fd.h"

namespace qm::test {
namespace {

// Binding to port 0 makes the kernel choose a free port, and getsockname tells which. The probe
// socket closes on return, which lets cupsd bind the number. Zero means failure.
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

bool Written(const std::string& path, const std::string& text, mode_t mode = 0644) {
  return host::ReplaceFile(path, text, mode) == NO_ERROR;
}

}  // namespace

std::string PrintService::Unavailable() {
  struct stat about {};
  if (::stat(kCupsd, &about) != 0) return "cupsd (Debian: cups-daemon), which is not installed";
  return {};
}

PrintService::PrintService() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qmcups.XXXXXX").string();
  // mkdtemp replaces the six X in place. An empty root_ marks failure, and Start reports it.
  root_ = ::mkdtemp(pattern.data()) ? pattern : "";
  // The scheduler may run the backend as another user, who must reach the output.
  ::chmod(root_.c_str(), 0755);
}

PrintService::~PrintService() {
  // The check matters: kill with pid 0 would signal the test's own process group. Waiting comes
  // before the removal, so the scheduler has ended when its directory goes.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string PrintService::Start() {
  if (root_.empty()) return "no temporary directory";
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
  // The chain stops at the first file that cannot be written. Called without arguments, the
  // backend lists itself as a device; with them, it cuts "qmtest:" off DEVICE_URI and appends the
  // job, from the file in its sixth argument or from standard input, to the path that remains.
  const bool configured =
      Written(root_ + "/bin/backend/qmtest",
              "#!/bin/sh\n"
              "if [ $# -eq 0 ]; then echo 'direct qmtest \"Unknown\" \"Test\"'; exit 0; fi\n"
              "out=\"${DEVICE_URI#qmtest:}\"\n"
              "if [ -n \"$6\" ]; then cat \"$6\" >> \"$out\"; else cat >> \"$out\"; fi\n",
              0700) &&
      Written(root_ + "/cups-files.conf",
              Concat("ServerRoot ", root_, "/conf\nRequestRoot ", root_, "/spool\nTempDir ", root_,
                     "/tmp\nCacheDir ", root_, "/cache\nStateDir ", root_, "/state\nErrorLog ",
                     root_, "/log/error_log\nAccessLog ", root_, "/log/access_log\nPageLog ", root_,
                     "/log/page_log\nServerBin ", root_, "/bin\nDataDir /usr/share/cups\n")) &&
      Written(root_ + "/cupsd.conf",
              Format("Listen 127.0.0.1:%u\nLogLevel info\nWebInterface No\nBrowsing Off\n"
                     "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n"
                     "</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                     "  </Limit>\n</Policy>\n",
                     port_)) &&
      Written(root_ + "/conf/printers.conf",
              Concat("<Printer TESTQ>\nState Idle\nAccepting Yes\nDeviceURI qmtest:", root_,
                     "/out/printed\nShared No\n</Printer>\n"));
  if (!configured) return "cannot write the configuration in " + root_;

  const std::string config = root_ + "/cupsd.conf";
  const std::string files = root_ + "/cups-files.conf";
  // -f keeps cupsd in the foreground, so pid_ is the scheduler itself and the destructor can
  // signal and reap it.
  const char* argv[] = {kCupsd, "-f", "-c", config.c_str(), "-s", files.c_str(), nullptr};
  if (::posix_spawn(&pid_, kCupsd, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    // posix_spawn leaves the pid unspecified on failure; zero tells the destructor that there is
    // no process.
    pid_ = 0;
    return "cupsd does not start";
  }
  // Tries every 50 ms for about 20 seconds. After a timeout the process still exists and the
  // destructor ends it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Answers(port_)) {
    if (std::chrono::steady_clock::now() > deadline) return "cupsd does not answer";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

std::string PrintService::server() const { return Format("127.0.0.1:%u", port_); }
std::string PrintService::Printed() const {
  return host::ReadFile(root_ + "/out/printed").value_or("");
}
std::string PrintService::Log() const {
  return host::ReadFile(root_ + "/log/error_log").value_or("");
}

}  // namespace qm::test
