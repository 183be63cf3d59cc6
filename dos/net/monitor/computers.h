#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/api/records.h"
#include "dos/net/chat/netbios.h"
#include "dos/net/monitor/activity.h"
#include "dos/net/servers/calls.h"
#include "dos/net/system/dos.h"

// The computers that the network activity monitor keeps: gathered from the logins, the servers
// seen and the names the workstation knows, or added by the user, each asked for its NetBIOS
// adapter status to count the frames it sends and receives.
namespace qm::net {

// What a computer of the list is.
namespace computer {
constexpr uint8_t kAdded = 0x01;     // added by the user
constexpr uint8_t kServer = 0x02;    // a server
constexpr uint8_t kLoggedIn = 0x04;  // the workstation is logged into it
constexpr uint8_t kWatched = 0x08;
constexpr uint8_t kSettable = 0x10;  // its clock can be set
}  // namespace computer

constexpr size_t kComputerNameSize = 15;
// "\\" and the blank-padded name, with its NUL.
constexpr size_t kNameFieldSize = 2 + kComputerNameSize + 1;

struct Computer {
  std::string name;  // trimmed, at most 15 characters
  uint8_t adapter = 0;
  uint8_t flags = 0;
  FrameCounters base;     // the counters of its last answer
  uint32_t activity = 0;  // since the sample before
  bool answered = false;  // in the last sample
  TIME_BLOCK time{};      // its clock, when the clocks were compared

  bool watched() const { return (flags & computer::kWatched) != 0; }
  // "\\" and the name blank-padded to 15 characters.
  std::string NameField() const;
};

// An entry of the network's names (5FD6h).
struct KnownName {
  std::string name;
  uint8_t adapter = 0;
  bool server = false;
};
// 5FD6h: the names the workstation knows, read into `buffer` (entries of 32 bytes) of
// `buffer_size` bytes; those marked unused (byte 28) are left out.
DosResult<std::vector<KnownName>> NetworkNames(Dos& dos, FarPointer buffer, uint16_t buffer_size);

// 5FD9h: sets the server's date and time.
DosError SetServerTime(Dos& dos, std::string_view server_path, const TIME_BLOCK& time);

// The frame counters of one adapter status reply.
struct FrameCount {
  uint32_t sent = 0, received = 0;
};
constexpr uint16_t kStatusSize = 60;
// NetBIOS ADAPTER STATUS (33h, waiting) of `name` on `adapter`, into `buffer` (60 bytes of the
// session's memory); a reply too long for it still counts. Nothing when the computer did not
// answer.
std::optional<FrameCount> AdapterStatus(NetbiosBlock& block, Dos& dos, std::string_view name,
                                        uint8_t adapter, FarPointer buffer);

class ComputerList {
 public:
  ComputerList() = default;

  std::vector<Computer>& computers() { return computers_; }
  const std::vector<Computer>& computers() const { return computers_; }
  // The indices of the watched computers, in the list's order.
  std::vector<size_t> Watched() const;

  // The list made from the logins (5F80h), the servers seen (5F84h) and the network's names
  // (5FD6h): one computer for each name and adapter, all watched. `buffer` is scratch room of
  // the session's memory for the names.
  void Gather(Dos& dos, FarPointer buffer, uint16_t buffer_size);
  Computer* Find(std::string_view name, uint8_t adapter);
  // Adds a computer, or gives the one of that name and adapter with `flags` added to it.
  Computer& Add(std::string_view name, uint8_t adapter, uint8_t flags);

  // Puts the computers at these indices first, in this order (the graph's order), and the
  // others behind them as they were.
  void Reorder(const std::vector<size_t>& order);

 private:
  std::vector<Computer> computers_;
};

}  // namespace qm::net
