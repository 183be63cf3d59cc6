#include "workstation/redirector/workstation.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "base/text.h"
#include "platform/netbios/config.h"

namespace qm::redirector {
namespace {

using netbios::Ncb;

// Receives of each kind that stay pending on an adapter, so that a message that comes while
// one of them is being renewed still finds the other.
constexpr int kReceivesOfEachKind = 2;
// How long a stop waits for a cancelled receive to post.
constexpr auto kReceiveEndWait = std::chrono::seconds(10);

// A computer name that NetBIOS carries and every program of the network can write: 1 to 15
// characters, no blanks, no path, wildcard or list characters.
bool IsMachineName(std::string_view name) {
  if (name.empty() || name.size() > 15) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return IsControl(c) || std::string_view(" \\/:*?\"<>|+=;,[]").find(c) != std::string_view::npos;
  });
}

void PutName(char (&field)[netbios::kNameLength], const netbios::wire::Name& name) {
  std::memcpy(field, name.data(), name.size());
}

// The NetBIOS name of a message's destination. A field without a NUL is the 16-byte name as it
// stands (a blank-padded machine name); one with a NUL is padded as a machine name.
std::optional<netbios::wire::Name> DestinationOf(const message_block& message) {
  const std::string_view field(message.MB_to_machine.chars.data(), netbios::kNameLength);
  const std::string_view text = TrimRight(UpToNul(field));
  if (text.empty()) return std::nullopt;
  if (UpToNul(field).size() == field.size()) {
    netbios::wire::Name name;
    std::memcpy(name.data(), field.data(), name.size());
    return name;
  }
  return netbios::MakeName(text);
}

// The computer behind a NetBIOS name: its first 15 characters without padding.
std::string_view ComputerOf(const char (&name)[netbios::kNameLength]) {
  return TrimRight(UpToNul(std::string_view(name, netbios::kNameLength - 1)), " ");
}

Status StatusOfAddName(uint8_t code) {
  switch (code) {
    case netbios::kGood:
      return NO_ERROR;
    case netbios::kDuplicateName:
    case netbios::kNameInUse:
    case netbios::kNameConflict:
      return ERROR_DUP_NAME;
    case netbios::kNameTableFull:
      return ERROR_TOO_MANY_NAMES;
    case netbios::kInvalidAdapter:
    case netbios::kSystemError:
      return ERROR_NOT_READY;
    default:
      return ERROR_UNEXP_NET_ERR;
  }
}

}  // namespace

// One receive that stays pending. The NCB comes first, so that its post routine finds the rest.
struct Workstation::Receive {
  Ncb ncb;
  Workstation* owner = nullptr;
  uint8_t command = 0;
  uint8_t lana = 0;
  uint8_t number = 0;
  bool idle = true;  // not pending, and its post routine has let it go
  uint8_t buffer[netbios::kMaxDatagram] = {};
};

Workstation::Workstation(NetbiosLink& link, std::function<void(std::string_view)> log)
    : link_(link), log_(std::move(log)) {}

Workstation::~Workstation() {
  if (started()) Ignore(Stop());
}

bool Workstation::started() const {
  const std::shared_lock lock(state_mutex_);
  return started_;
}

Status Workstation::Start(std::string_view name, const STARTUP& startup) {
  const std::unique_lock lock(state_mutex_);
  if (started_) return ERROR_ALREADY_ASSIGNED;
  if (!IsMachineName(name)) return ERROR_BAD_NET_NAME;
  const std::string upper = ToUpper(name);
  const uint8_t adapters = link_.adapters();
  if (adapters == 0) return ERROR_NOT_READY;

  // The link's owner has reset and claimed the adapters.
  static_cast<void>(startup);
  std::vector<uint8_t> numbers;
  for (uint8_t lana = 0; lana < adapters; ++lana) {
    Ncb add;
    add.command = netbios::kAddName;
    add.lana_num = lana;
    PutName(add.name, netbios::MakeName(upper));
    if (Status status = StatusOfAddName(link_.Submit(&add))) {
      log_(
          Format("redirector: the machine name %s cannot be had on adapter %u (NetBIOS code "
                 "0x%02X)",
                 upper.c_str(), lana, add.retcode));
      name_ = upper;
      numbers_ = std::move(numbers);
      GiveUpNames(numbers_.size());
      return status;
    }
    numbers.push_back(add.num);
  }
  started_ = true;
  name_ = upper;
  numbers_ = std::move(numbers);

  const std::lock_guard receiving(receive_mutex_);
  receiving_ = true;
  for (uint8_t lana = 0; lana < adapters; ++lana) {
    for (const uint8_t command : {netbios::kReceiveDatagram, netbios::kReceiveBroadcastDatagram}) {
      for (int i = 0; i < kReceivesOfEachKind; ++i) {
        auto receive = std::make_unique<Receive>();
        receive->owner = this;
        receive->command = command;
        receive->lana = lana;
        receive->number = numbers_[lana];
        Submit(*receive);
        receives_.push_back(std::move(receive));
      }
    }
  }
  log_(Format("redirector: the workstation runs as %s", name_.c_str()));
  return NO_ERROR;
}

void Workstation::GiveUpNames(size_t adapters) {
  for (size_t lana = 0; lana < adapters; ++lana) {
    Ncb remove;
    remove.command = netbios::kDeleteName;
    remove.lana_num = static_cast<uint8_t>(lana);
    PutName(remove.name, netbios::MakeName(name_));
    // A name that still has sessions goes when they end; the logins have hung up by now.
    static_cast<void>(link_.Submit(&remove));
  }
  name_.clear();
  numbers_.clear();
}

Status Workstation::Stop() {
  const std::unique_lock lock(state_mutex_);
  if (!started_) return ERROR_NOT_READY;
  // From here on no receive is renewed; those still pending are cancelled without the lock,
  // which their post routines take.
  std::vector<Receive*> pending;
  {
    const std::lock_guard receiving(receive_mutex_);
    receiving_ = false;
    arrived_.notify_all();
    for (const std::unique_ptr<Receive>& receive : receives_) {
      if (!receive->idle) pending.push_back(receive.get());
    }
  }
  for (Receive* receive : pending) {
    Ncb cancel;
    cancel.command = netbios::kCancel;
    cancel.lana_num = receive->lana;
    cancel.buffer = reinterpret_cast<uint8_t*>(&receive->ncb);
    static_cast<void>(link_.Submit(&cancel));
  }
  {
    std::unique_lock receiving(receive_mutex_);
    const bool ended = arrived_.wait_for(receiving, kReceiveEndWait, [&] {
      return std::all_of(receives_.begin(), receives_.end(), [](const auto& r) { return r->idle; });
    });
    if (ended) {
      receives_.clear();
    } else {
      // A receive that never posted keeps its memory, which its command may still write.
      log_("redirector: a message receive did not end; its buffer is kept");
      for (std::unique_ptr<Receive>& receive : receives_) static_cast<void>(receive.release());
      receives_.clear();
    }
    waiting_.clear();
    heard_.clear();
    arrived_.notify_all();
  }
  log_(Format("redirector: the workstation %s has stopped", name_.c_str()));
  GiveUpNames(numbers_.size());
  started_ = false;
  return NO_ERROR;
}

Result<Workstation::Identity> Workstation::MachineName() const {
  const std::shared_lock lock(state_mutex_);
  if (!started_) return ERROR_NOT_READY;
  return Identity{name_, numbers_.front()};
}

Status Workstation::Send(const message_block& message) {
  const std::shared_lock lock(state_mutex_);
  if (!started_) return ERROR_NOT_READY;
  const bool everybody = message.IsForEverybody();
  const std::optional<netbios::wire::Name> destination = DestinationOf(message);
  if (!everybody && !destination) return ERROR_BAD_NET_NAME;

  message_block copy = message;
  copy.MB_text.chars.back() = '\0';
  uint8_t failure = netbios::kGood;
  bool sent = false;
  for (size_t lana = 0; lana < numbers_.size(); ++lana) {
    Ncb ncb;
    ncb.command = everybody ? netbios::kSendBroadcastDatagram : netbios::kSendDatagram;
    ncb.lana_num = static_cast<uint8_t>(lana);
    ncb.num = numbers_[lana];
    if (destination) PutName(ncb.callname, *destination);
    ncb.buffer = reinterpret_cast<uint8_t*>(&copy);
    ncb.length = sizeof copy;
    const uint8_t code = link_.Submit(&ncb);
    if (code == netbios::kGood) {
      sent = true;
    } else {
      failure = code;
    }
  }
  if (sent) return NO_ERROR;
  log_(Format("redirector: a message could not be sent (NetBIOS code 0x%02X)", failure));
  return ERROR_UNEXP_NET_ERR;
}

Result<message_block> Workstation::TakeMessage() {
  const std::shared_lock lock(state_mutex_);
  if (!started_) return ERROR_NOT_READY;
  const std::lock_guard receiving(receive_mutex_);
  if (waiting_.empty()) return ERROR_NO_DATA;
  const message_block message = waiting_.front();
  waiting_.pop_front();
  return message;
}

Status Workstation::WaitForMessage(const std::stop_token& stop) {
  if (!started()) return ERROR_NOT_READY;
  std::unique_lock receiving(receive_mutex_);
  arrived_.wait(receiving, stop, [&] { return !waiting_.empty() || !receiving_; });
  if (!waiting_.empty()) return NO_ERROR;
  return stop.stop_requested() ? ERROR_INTERRUPT : ERROR_NOT_READY;
}

std::vector<Workstation::Heard> Workstation::TakeHeard() {
  const std::lock_guard receiving(receive_mutex_);
  std::vector<Heard> heard(heard_.begin(), heard_.end());
  heard_.clear();
  return heard;
}

void Workstation::Submit(Receive& receive) {
  Ncb& ncb = receive.ncb;
  ncb = Ncb();
  ncb.command = receive.command | netbios::kNoWait;
  ncb.lana_num = receive.lana;
  ncb.num = receive.number;
  ncb.buffer = receive.buffer;
  ncb.length = sizeof receive.buffer;
  ncb.post = &Workstation::Received;
  receive.idle = false;
  const uint8_t code = link_.Submit(&ncb);
  if (code != netbios::kGood && code != netbios::kReturnPending) {
    receive.idle = true;
    log_(
        Format("redirector: adapter %u takes no receive (NetBIOS code 0x%02X); messages to it "
               "are lost",
               receive.lana, code));
  }
}

void Workstation::Received(Ncb* ncb) {
  Receive& receive = *reinterpret_cast<Receive*>(ncb);
  Workstation& owner = *receive.owner;
  const std::lock_guard lock(owner.receive_mutex_);
  const uint8_t code = ncb->cmd_cplt;
  if (code == netbios::kGood) owner.Keep(receive);
  // A receive that failed for another reason than a message would fail again at once. The
  // receive is renewed, or let go, before the lock goes: after that it is not touched here.
  if (owner.receiving_ && (code == netbios::kGood || code == netbios::kMessageIncomplete)) {
    owner.Submit(receive);
  } else {
    receive.idle = true;
  }
  owner.arrived_.notify_all();
}

void Workstation::Keep(const Receive& receive) {
  if (receive.ncb.length != sizeof(message_block)) return;  // not a message
  message_block message;
  std::memcpy(&message, receive.buffer, sizeof message);
  const std::string_view sender = ComputerOf(receive.ncb.callname);
  if (sender.empty()) return;
  if (message.MB_type == kMessageFromDosManager && message.MB_text.empty()) {
    if (heard_.size() >= kMaxWaiting) heard_.pop_front();
    heard_.push_back(Heard{std::string(sender), receive.lana});
    return;
  }
  // A broadcast for one machine is for that machine only.
  if (!message.IsForEverybody()) {
    const std::string_view to = TrimRight(UpToNul(message.MB_to_machine.view()), " ");
    if (!EqualsIgnoreCase(to, name_)) return;
  }
  AssignNetName(message.MB_from_machine, sender);
  message.MB_text.chars.back() = '\0';
  if (waiting_.size() >= kMaxWaiting) waiting_.pop_front();
  waiting_.push_back(message);
}

}  // namespace qm::redirector
