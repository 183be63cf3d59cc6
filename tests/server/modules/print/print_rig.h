#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "server/core/kernel/request_block.h"

// A printing server in the test process: the core started as the server program starts it, over
// a control directory on a drive C: of its own, with the real print module loaded through the
// configuration library on the first print request. The machine's spooler has printers on LPT2
// and COM1 that print to files (LPT1 and LPT3 have none); nothing despools, so jobs stay in their
// queues. The audit and notify modules are stand-ins that record each request they get.
//
// Printing, remote despooling, printer streams, auditing and notification are on; local jobs are
// shown. Accounts (password kPrintPassword): ADMIN with every privilege, ANN and BOB with none,
// DESP with remote despooling (D) alone. Resources, shared to everybody:
//   DATA     C:\DATA, every right
//   @LASER   LPT2
//   @NOPORT  LPT3, which has no printer
//   @CODES   LPT2, three bytes of header data: ESC "E" LF
//   @LONG    LPT2, a header count of 0x7FFF over 64 bytes of header data "0123456789..."
//   @HDR     LPT2, header file \DATA\HEAD.TXT, trailer file C:\NONE\MISSING.TXT
//   @TAIL    LPT2, trailer file \DATA\TAIL.TXT
//   @QUEUE   the queue COM1Q, named by the resource's printer path
//   @FAR     an alias of \\OTHER\@LASER
// Each test runs in a process of its own, so each starts the server afresh.
namespace qm::test {

constexpr const char* kPrintPassword = "PASS";

struct SpooledJob {
  uint32_t id = 0;
  uint16_t status = 0;
  uint16_t priority = 0;
  std::string queue;
  std::string user;
  std::string comment;
  std::string document;
  std::string dataType;
  std::string processorParameters;
  std::string networkParameters;
  std::string data;  // the job's file in the spool directory
};

class PrintServer {
 public:
  // Makes the machine, the control directory and starts the core; failures are test failures.
  static void Start();
  static std::string HostPath(std::string_view relative);  // below the test's directory

  static uint32_t Connect(std::string_view machine);
  static uint32_t LoggedIn(std::string_view user);  // on the machine "M-" + user
  static uint32_t LoggedInOn(std::string_view machine, std::string_view user);
  static Status Disconnect(uint32_t connection);

  static core::SXB Request(uint32_t function, uint32_t connection);
  static Status Send(core::SXB& sxb);

  // A print job of `resource`: its handle, or 0 after a test failure.
  static uint32_t Open(uint32_t connection, const char* resource, uint32_t copies = 1);
  static Status Write(uint32_t connection, uint32_t job, std::string_view data);
  static Status Close(uint32_t connection, uint32_t job);
  // Opens, writes and closes a job; its spooler job's number, or 0 after a test failure.
  static uint32_t Print(uint32_t connection, const char* resource, std::string_view data);

  // What the audit and notify stand-ins were asked, in order: "NSAUDIT 5 connection 12 bytes 11
  // text @LASER", for the request types given.
  static std::vector<std::string> Notices(const std::vector<std::string>& kinds);
  static void ClearNotices();
};

std::vector<SpooledJob> SpooledJobs(std::string_view queue = "LPT2Q");
// A job submitted to the spooler by this machine itself, without a user: its number.
uint32_t SubmitLocalJob(std::string_view data);

}  // namespace qm::test
