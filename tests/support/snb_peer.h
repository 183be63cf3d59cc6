#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/status.h"
#include "client/api/records.h"
#include "tests/support/machine_rig.h"

// A scripted server for the tests of what our SERVER does not offer: mail on "@MAIL", screen
// and keyboard devices, printers and logical streams that may be changed, features of the
// test's choosing. It is a machine of its own on loopback ("PEER" by default) whose NetBIOS
// name a workstation calls as it calls a server; it answers the SNB requests from a script and
// records what arrived.
//
//   SnbPeer::Script script;
//   script.resources = {{.name = "@MAIL", .kind = SnbPeer::kMailResource}};
//   script.queue = {SnbPeer::Job::Mail(1, 7, "ANNA", "BERT", "Hello")};
//   SnbPeer peer(script);
//   ASSERT_EQ(peer.failure(), "");
//   TestMachine workstation({.name = "WS1", .port_base = peer.port_base()});
//   ... the workstation logs in to \\PEER, reads the queue, sends a mail ...
//   EXPECT_EQ(peer.Recorded().created.at(0).data, "Hi");
//
// As a server does, the peer sets its clock only for an account with the S privilege (0x04).
// The script may be changed while the peer runs (Edit). Every request is kept with the status
// that answered it; a request that the peer does not know is answered with ERROR_BAD_COMMAND,
// and a command of `Script::refusals` with its status.
namespace qm::test {

class SnbPeer {
 public:
  // Resource kinds as the resource information tells them.
  static constexpr uint16_t kDirectoryResource = 0;
  static constexpr uint16_t kDeviceResource = 1;
  static constexpr uint16_t kMailResource = 2;
  // Device codes of devices that are not printers.
  static constexpr uint16_t kScreenDevice = 0xFFFC;
  static constexpr uint16_t kKeyboardDevice = 0xFFFD;
  // Access rights as the resource information tells them.
  static constexpr uint16_t kRightRead = 0x8000;
  static constexpr uint16_t kRightWrite = 0x4000;
  static constexpr uint16_t kAllRights = 0xFFF0;
  // Where the screen device keeps its cursor record.
  static constexpr uint32_t kCursorOffset = 0xFFF0;

  struct Resource {
    std::string name;  // "DATA", "@LASER", "@MAIL"
    uint16_t kind = kDirectoryResource;
    std::string description;
    uint16_t rights = kAllRights;
    int16_t device = 0;    // a device's code: a printer port 0..7, 8, kScreenDevice, ...
    uint8_t sub_kind = 0;  // a screen's or keyboard's mode: 1 binary, 0 characters only
    std::string path;      // another server's resource, "\\OTHER\RES"; empty: the peer's own
  };

  // One entry of the queue, with the contents of its spooled file.
  struct Job {
    uint16_t number = 0;  // where reading by index finds it; 0 takes the next free one
    QUEUE_ENTRY entry{};
    std::string data;

    // A waiting print job or a mail, with its spooled file "\SPOOL\<number>.SPL".
    static Job Print(uint16_t number, uint32_t sequence, std::string_view user,
                     std::string_view destination, std::string_view data);
    static Job Mail(uint16_t number, uint32_t sequence, std::string_view from, std::string_view to,
                    std::string_view data);
  };

  struct Printer {
    std::string name;  // up to 8 characters
    uint8_t state = 2;
    uint16_t job = 0xFFFF;  // the job it prints
    uint16_t speed = 0;     // characters a second
    uint32_t value2 = 0;
    uint32_t printed = 0;  // bytes of the current job
    uint16_t copies = 0;
  };

  // A connection that the active users' list shows.
  struct ActiveUser {
    std::string user;
    std::string machine;
    uint8_t privileges = 0x01;  // bit 0: logged in
    uint8_t xprivileges = 0;
    uint8_t command = 0;  // the request it made last
    uint32_t bytes = 0;
    uint32_t requests = 0;
    uint16_t minutes_left = 0;
  };

  struct Stream {
    bool enabled = false;
    std::string mask;  // up to 12 characters
  };

  struct Script {
    std::string name = "PEER";
    // The accounts; the first is the one that logs in unless the login names another.
    std::vector<USER_ACCOUNT> accounts;
    // The password of every account; empty takes any.
    std::string password;
    std::vector<Resource> resources;
    std::vector<Job> queue;
    std::vector<Printer> printers;
    std::vector<Stream> streams;
    // The statistics reply of the features request; its first 160 bytes are what is sent.
    std::array<uint8_t, 160> features = DefaultFeatures();
    TIME_BLOCK time{};
    std::vector<ActiveUser> active;
    uint16_t control_bits = 0;  // the server control word; bit 0: logins off
    // The screen device's image, and its cursor record (position, shape).
    std::string screen;
    std::array<uint8_t, 4> cursor{};
    // Commands that fail with a status of the test's choosing, before the peer looks at them.
    std::map<uint8_t, Status> refusals;
  };

  // Printing, mail, streams, setting the clock, the detailed statistics and the time views on;
  // word 10 nonzero, so that entries are read by their sequence numbers.
  static std::array<uint8_t, 160> DefaultFeatures();
  // An account with its privileges.
  static USER_ACCOUNT Account(std::string_view name, uint8_t privilege, uint8_t xprivilege = 0);

  // One request as it arrived, and the status of its reply.
  struct Arrival {
    uint8_t command = 0;
    ByteVector message;
    Status answer = NO_ERROR;
  };

  struct ControlRecord {
    uint8_t control = 0;
    uint32_t argument = 0;
    friend bool operator==(const ControlRecord&, const ControlRecord&) = default;
  };

  // What the workstations did.
  struct Record {
    std::vector<std::string> logins;  // the users, in order
    std::vector<Arrival> arrivals;
    std::vector<Job> created;  // jobs and mail closed on a device, as they went into the queue
    std::vector<QUEUE_ENTRY> entries_set;  // as the set requests gave them
    std::vector<ControlRecord> controls;   // queue and printer controls
    std::vector<std::pair<uint16_t, Stream>> streams_set;
    std::string keyboard;  // what was written to keyboard devices
    std::vector<TIME_BLOCK> times_set;
    std::vector<std::pair<uint16_t, uint16_t>> server_controls;  // mask and bits
    std::vector<uint8_t> unknown;  // commands answered with ERROR_BAD_COMMAND
  };

  // Starts the peer's machine on `port_base` (0 takes a free one) and listens.
  explicit SnbPeer(Script script, uint32_t port_base = 0);
  ~SnbPeer();
  SnbPeer(const SnbPeer&) = delete;
  SnbPeer& operator=(const SnbPeer&) = delete;

  // Empty once the peer listens, else what went wrong.
  const std::string& failure() const { return failure_; }
  uint32_t port_base() const;
  TestMachine& machine() { return *machine_; }

  // Changes the script under the peer's lock.
  void Edit(const std::function<void(Script&)>& change);
  Script Current() const;
  Record Recorded() const;

  class State;

 private:
  std::unique_ptr<TestMachine> machine_;
  std::unique_ptr<State> state_;
  std::string failure_;
};

}  // namespace qm::test
