#include "workstation/redirector/workstation.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/text.h"
#include "platform/netbios/config.h"
#include "platform/netbios/ncb.h"

namespace qm::redirector {
namespace {

using netbios::Ncb;

// Receives of each kind that stay pending on an adapter, so that a message that comes while
// one of them is being renewed still finds the other.
constexpr int kReceivesOfEachKind = 2;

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

// A record with neither text nor any name is a server's sign of life, nothing to show.
bool CarriesNothing(const message_block& message) {
  return message.MB_text.empty() && message.MB_to_machine.empty() &&
         message.MB_from_server.empty() && message.MB_to_user.empty() &&
         message.MB_from_machine.empty();
}

}  // namespace

// One receive that stays pending. The NCB comes first, so that its post routine finds the rest.
struct Workstation::Receive {
  Ncb ncb;
  Workstation* owner = nullptr;
  uint8_t command = 0;
  uint8_t lana = 0;
  uint8_t number = 0;
  uint8_t buffer[netbios::kMaxDatagram] = {};
};

Workstation::Workstation(std::string machine_directory, std::function<void(std::string_view)> log)
    : machine_directory_(std::move(machine_directory)), log_(std::move(log)) {}

Workstation::~Workstation() {
  if (context_) Ignore(Stop());
}

Status Workstation::Start(std::string_view name, const STARTUP& startup) {
  const std::unique_lock lock(state_mutex_);
  if (context_) return ERROR_ALREADY_ASSIGNED;
  if (!IsMachineName(name)) return ERROR_BAD_NET_NAME;
  const std::string upper = ToUpper(name);

  Result<std::unique_ptr<netbios::Context>> context = netbios::Context::Open(machine_directory_);
  if (!context.ok()) return context.status();
  const uint8_t adapters = (*context)->adapters();
  if (adapters == 0) return ERROR_NOT_READY;

  // Each login is a session to a server; the tasks each keep a command or two pending.
  const uint16_t logins = startup.SP_Logins == 0 ? uint16_t{10} : uint16_t{startup.SP_Logins};
  const uint16_t tasks = startup.SP_Tasks == 0 ? uint16_t{2} : uint16_t{startup.SP_Tasks};
  std::vector<uint8_t> numbers;
  for (uint8_t lana = 0; lana < adapters; ++lana) {
    Ncb reset;
    reset.command = netbios::kReset;
    reset.lana_num = lana;
    reset.reset = {static_cast<uint8_t>(std::min<uint16_t>(logins, 254)),
                   static_cast<uint8_t>(std::min<uint32_t>(16u + 2u * tasks + logins, 254)), 0, 0};
    if (const uint8_t code = (*context)->Submit(&reset); code != netbios::kGood) {
      return StatusOfAddName(code);
    }
    Ncb add;
    add.command = netbios::kAddName;
    add.lana_num = lana;
    PutName(add.name, netbios::MakeName(upper));
    if (Status status = StatusOfAddName((*context)->Submit(&add))) {
      log_(
          Format("redirector: the machine name %s cannot be had on adapter %u (NetBIOS code "
                 "0x%02X)",
                 upper.c_str(), lana, add.retcode));
      return status;  // the context's end takes back the names added so far
    }
    numbers.push_back(add.num);
  }
  context_ = std::move(*context);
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

Status Workstation::Stop() {
  const std::unique_lock lock(state_mutex_);
  if (!context_) return ERROR_NOT_READY;
  {
    const std::lock_guard receiving(receive_mutex_);
    receiving_ = false;
  }
  // Its end ends the pending receives and gives the names up.
  context_.reset();
  {
    const std::lock_guard receiving(receive_mutex_);
    receives_.clear();
    waiting_.clear();
  }
  log_(Format("redirector: the workstation %s has stopped", name_.c_str()));
  name_.clear();
  numbers_.clear();
  return NO_ERROR;
}

Result<Workstation::Identity> Workstation::MachineName() const {
  const std::shared_lock lock(state_mutex_);
  if (!context_) return ERROR_NOT_READY;
  return Identity{name_, numbers_.front()};
}

Status Workstation::Send(const message_block& message) {
  const std::shared_lock lock(state_mutex_);
  if (!context_) return ERROR_NOT_READY;
  const bool everybody = message.IsForEverybody();
  const std::optional<netbios::wire::Name> destination = DestinationOf(message);
  if (!everybody && !destination) return ERROR_BAD_NET_NAME;

  message_block copy = message;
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
    const uint8_t code = context_->Submit(&ncb);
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
  if (!context_) return ERROR_NOT_READY;
  const std::lock_guard receiving(receive_mutex_);
  if (waiting_.empty()) return ERROR_NO_DATA;
  const message_block message = waiting_.front();
  waiting_.pop_front();
  return message;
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
  const uint8_t code = receive.owner->context_->Submit(&ncb);
  if (code != netbios::kGood && code != netbios::kReturnPending) {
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
  if (ncb->cmd_cplt == netbios::kGood) owner.Keep(receive);
  // A receive that failed for another reason than a message would fail again at once.
  if (owner.receiving_ && ncb->cmd_cplt == netbios::kGood) owner.Submit(receive);
}

void Workstation::Keep(const Receive& receive) {
  if (receive.ncb.length != sizeof(message_block)) return;  // not a message
  message_block message;
  std::memcpy(&message, receive.buffer, sizeof message);
  if (CarriesNothing(message)) return;
  if (waiting_.size() >= kMaxWaiting) waiting_.pop_front();
  waiting_.push_back(message);
}

}  // namespace qm::redirector
