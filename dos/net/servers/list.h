#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/net/servers/calls.h"
#include "dos/net/system/dos.h"

// The entries of the server list in the session's memory, where its display programs read
// them: 20 bytes each, the line's text ("\\NAME" for a server the workstation is logged into,
// "(NAME)" for one it only sees) and a byte of the adapter it was seen on with the marks of a
// wildcard login. A byte 0xFF ends the list.
namespace qm::net {

constexpr size_t kServerEntrySize = 20;
constexpr size_t kServerTextSize = 19;
constexpr uint8_t kAdapterMask = 0x07;
// The marks of a wildcard login.
constexpr uint8_t kAlreadyLoggedIn = 0x08;
constexpr uint8_t kBeingTried = 0x10;
constexpr uint8_t kLoginFailed = 0x40;
constexpr uint8_t kLoginSucceeded = 0x80;
constexpr uint8_t kLoginMarks = kAlreadyLoggedIn | kBeingTried | kLoginFailed | kLoginSucceeded;

class ServerList {
 public:
  // Room for this many entries of each run, the logged-in and the available servers.
  static constexpr size_t kMostLogins = 64;
  static constexpr size_t kMostServers = 192;

  explicit ServerList(Dos& dos);
  ServerList(const ServerList&) = delete;
  ServerList& operator=(const ServerList&) = delete;

  // False when DOS had no memory for the list.
  bool ok() const { return memory_.ok(); }
  FarPointer data() const { return memory_.block().at; }

  // Reads both runs from the network and sorts each by its text, through the country's
  // collating table when there is one.
  void Read(const std::array<uint8_t, 256>* collating);

  size_t size() const { return size_; }
  std::string text(size_t index) const;
  uint8_t adapter(size_t index) const;
  bool logged_in(size_t index) const;
  uint8_t marks(size_t index) const;
  void set_marks(size_t index, uint8_t marks);
  // Whether the entries come from more than one adapter.
  bool several_adapters() const;

  // The server name of a line or of a typed name: parentheses and backslashes dropped, ended
  // at the first blank, at most 15 characters.
  static std::string NameOf(std::string_view text);

 private:
  uint8_t* Entry(size_t index) const;

  Dos& dos_;
  OwnedBlock memory_;
  size_t size_ = 0;
};

}  // namespace qm::net
