#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// A print service of a test's own: a cupsd with its configuration, spool and logs in a
// temporary directory, listening on loopback, whose one printer TESTQ hands what it gets to a
// backend that appends it to a file. Point libcups at it with CUPS_SERVER=server().
namespace qm::test {

class PrintService {
 public:
  static constexpr const char* kCupsd = "/usr/sbin/cupsd";
  // Why the host cannot run one (cupsd is not installed), or empty.
  static std::string Unavailable();

  PrintService();
  ~PrintService();
  PrintService(const PrintService&) = delete;
  PrintService& operator=(const PrintService&) = delete;

  // Configures the printer and starts the service; empty when it runs, else why not.
  std::string Start();

  std::string server() const;
  // What the printer has printed so far, every job one behind the other.
  std::string Printed() const;
  std::string Log() const;

 private:
  std::string root_;
  uint16_t port_ = 0;
  pid_t pid_ = 0;
};

}  // namespace qm::test
