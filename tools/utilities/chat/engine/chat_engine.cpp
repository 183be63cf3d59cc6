#include "tools/utilities/chat/engine/chat_engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include "base/status.h"
#include "base/text.h"
#include "client/api/nos.h"
#include "client/api/records.h"
#include "platform/netbios/acsnetb/acsnetb.h"

namespace qm::chat {
namespace {

using netbios::Ncb;

constexpr uint8_t kSessions = 1, kCommands = 16, kNames = 1;
constexpr int kCancelWaits = 10;     // of 50 ms, for a cancelled command to end
constexpr int kStuckSendTicks = 10;  // a paste that finds the send out this long is refused

// The windows to wake when a command with a post routine completes, by its NCB. The NetBIOS
// engine calls the post routine on its own thread, possibly after the chat engine has gone: the
// routine finds the NCB here, under the lock, or leaves it alone.
std::mutex wake_mutex;  // alone
std::unordered_map<const Ncb*, ChatWindow*>& Wakers() {
  static auto* wakers = new std::unordered_map<const Ncb*, ChatWindow*>;  // outlives exit's posts
  return *wakers;
}

void Posted(Ncb* ncb) {
  const std::lock_guard lock(wake_mutex);
  const auto found = Wakers().find(ncb);
  if (found != Wakers().end()) found->second->Wake();
}

bool Pending(const Ncb& ncb) { return netbios::Completion(ncb) == netbios::kReturnPending; }

void SetName(char (&field)[netbios::kNameLength], std::string_view name) {
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, name.data(), std::min(name.size(), sizeof field));
}

std::string TrimmedName(const char (&field)[netbios::kNameLength]) {
  return std::string(TrimRight(UpToNul({field, sizeof field})));
}

uint8_t Submit(Ncb& ncb) { return static_cast<uint8_t>(NETBIOS(&ncb)); }

}  // namespace

ChatEngine::ChatEngine(ChatWindow& window) : window_(window) {
  const std::lock_guard lock(wake_mutex);
  Wakers()[&receive_] = &window_;
  Wakers()[&send_] = &window_;
}

ChatEngine::~ChatEngine() {
  state_ = ChatState::kEnding;
  HangUpSession();
  CancelAdapters(nullptr);
  Cancel(greeting_);
  Cancel(receive_);
  Cancel(send_);
  const std::lock_guard lock(wake_mutex);
  Wakers().erase(&receive_);
  Wakers().erase(&send_);
}

std::string_view ChatEngine::own_name() const {
  return TrimRight({chat_name_.data(), chat_name_.size()});
}

bool ChatEngine::Start() {
  Ncb probe;
  probe.command = netbios::kInvalidCommand;
  probe.lana_num = 0;
  if (const uint8_t code = Submit(probe); code != netbios::kIllegalCommand) {
    window_.Report({.id = kMsgNetbiosError, .adapter = 0, .code = code});
    return false;
  }
  char machine[netbios::kNameLength] = {};
  bool running = false;
  if (NOSGetMachineName(machine, sizeof machine, nullptr, &running) != NO_ERROR) {
    window_.Report({.id = kMsgNetbiosError, .adapter = 0, .code = netbios::kNameNotFound});
    return false;
  }
  std::fill(chat_name_.begin(), chat_name_.end(), ' ');
  const std::string_view name = UpToNul({machine, sizeof machine});
  std::copy_n(name.begin(), std::min<size_t>(name.size(), netbios::kNameLength - 1),
              chat_name_.begin());

  for (unsigned lana = 0; lana < adapters_.size(); ++lana) {
    Ncb reset;
    reset.command = netbios::kReset;
    reset.lana_num = static_cast<uint8_t>(lana);
    reset.reset = {.sessions = kSessions, .commands = kCommands, .names = kNames, .name_one = 0};
    const uint8_t code = Submit(reset);
    if (code == netbios::kInvalidAdapter) continue;
    if (code != netbios::kGood) {
      window_.Report({.id = kMsgNetbiosError, .adapter = static_cast<uint8_t>(lana), .code = code});
      return false;
    }
    adapters_[lana].reset(new (std::nothrow) Ncb);
    if (!adapters_[lana]) {
      window_.Report({.id = kMsgNoMemory});
      return false;
    }
  }
  started_ = true;
  state_ = ChatState::kEnding;
  Listen();
  return true;
}

// --- Commands ---

void ChatEngine::Cancel(Ncb& ncb) {
  if (!Pending(ncb)) return;
  Ncb cancel;
  cancel.command = netbios::kCancel;
  cancel.buffer = reinterpret_cast<uint8_t*>(&ncb);
  cancel.lana_num = ncb.lana_num;
  if (Submit(cancel) == netbios::kGood) {
    for (int wait = 0; wait < kCancelWaits && Pending(ncb); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

void ChatEngine::CancelAdapters(const Ncb* except) {
  for (const std::unique_ptr<Ncb>& adapter : adapters_) {
    if (!adapter || adapter.get() == except) continue;
    Cancel(*adapter);
    // A LISTEN or CALL that opened a session before it could be cancelled: that session is not
    // wanted. (The one taken for the chat has its session number cleared.)
    if (netbios::Completion(*adapter) == netbios::kGood && adapter->lsn != 0) {
      Ncb hang_up;
      hang_up.command = netbios::kHangUp;
      hang_up.lsn = adapter->lsn;
      hang_up.lana_num = adapter->lana_num;
      Submit(hang_up);
      adapter->lsn = 0;
    }
  }
}

void ChatEngine::Listen() {
  for (const std::unique_ptr<Ncb>& adapter : adapters_) {
    if (!adapter) continue;
    Cancel(*adapter);
    *adapter = Ncb{};
    adapter->command = netbios::kListen | netbios::kNoWait;
    SetName(adapter->callname, "*");
    std::memcpy(adapter->name, chat_name_.data(), netbios::kNameLength);
    adapter->lana_num = static_cast<uint8_t>(&adapter - adapters_.data());
    Submit(*adapter);
  }
  state_ = ChatState::kWaiting;
}

void ChatEngine::IssueCalls() {
  for (const std::unique_ptr<Ncb>& adapter : adapters_) {
    if (!adapter) continue;
    Cancel(*adapter);
    if (netbios::Completion(*adapter) == netbios::kGood && adapter->lsn != 0 &&
        (adapter->command & ~netbios::kNoWait) == netbios::kListen) {
      // A caller came just as the LISTEN was being cancelled.
      Ncb hang_up;
      hang_up.command = netbios::kHangUp;
      hang_up.lsn = adapter->lsn;
      hang_up.lana_num = adapter->lana_num;
      Submit(hang_up);
    }
    *adapter = Ncb{};
    adapter->command = netbios::kCall | netbios::kNoWait;
    SetName(adapter->callname, called_);
    std::memcpy(adapter->name, chat_name_.data(), netbios::kNameLength);
    adapter->lana_num = static_cast<uint8_t>(&adapter - adapters_.data());
    Submit(*adapter);
  }
}

void ChatEngine::HangUpSession() {
  for (uint8_t* lsn : {&lsn_, &second_lsn_}) {
    if (*lsn == 0) continue;
    Ncb hang_up;
    hang_up.command = netbios::kHangUp;
    hang_up.lsn = *lsn;
    hang_up.lana_num = lana_;
    Submit(hang_up);
    *lsn = 0;
  }
}

void ChatEngine::SubmitGreeting(uint8_t command, uint16_t length) {
  greeting_ = Ncb{};
  greeting_.command = command;
  greeting_.lsn = lsn_;
  greeting_.lana_num = lana_;
  greeting_.buffer = reinterpret_cast<uint8_t*>(&greeting_buffer_);
  greeting_.length = length;
  Submit(greeting_);
}

void ChatEngine::SubmitReceive() {
  receive_ = Ncb{};
  receive_.command = netbios::kReceive | netbios::kNoWait;
  receive_.lsn = lsn_;
  receive_.lana_num = lana_;
  receive_.buffer = receive_buffer_.data();
  receive_.length = static_cast<uint16_t>(receive_buffer_.size());
  receive_.post = Posted;
  Submit(receive_);
}

// --- Session ends ---

void ChatEngine::EndSession(bool notice) {
  state_ = ChatState::kEnding;
  HangUpSession();
  CancelAdapters(nullptr);
  Cancel(greeting_);
  Cancel(receive_);
  Cancel(send_);
  queued_.clear();
  paste_through_ = 0;
  window_.Ended(notice);
}

void ChatEngine::EndWithError(const ChatReport& report, bool tell_window) {
  state_ = ChatState::kEnding;
  HangUpSession();
  CancelAdapters(nullptr);
  Cancel(greeting_);
  Cancel(receive_);
  Cancel(send_);
  Listen();
  window_.Report(report);
  if (tell_window) window_.Ended(false);
}

void ChatEngine::TimeOut() {
  const bool caller = state_ == ChatState::kGreeting;
  state_ = ChatState::kEnding;
  Cancel(greeting_);
  HangUpSession();
  Listen();
  // The caller's window shows the call; the callee's has shown nothing yet.
  if (caller) window_.Ended(false);
}

// --- The user's requests ---

void ChatEngine::Call(std::string_view name) {
  if (state_ != ChatState::kWaiting) return;
  called_ = std::string(name.substr(0, netbios::kNameLength - 1));
  IssueCalls();
  countdown_ = kChatCountdown;
  state_ = ChatState::kCalling;
}

void ChatEngine::HangUp() {
  if (!started_ || state_ == ChatState::kWaiting) return;
  EndSession(true);
  Listen();
}

void ChatEngine::SendCharacter(char character) {
  if (state_ != ChatState::kConnected) return;
  queued_.push_back(character);
  if (!Pending(send_)) Flush();
}

void ChatEngine::SendText(std::string_view text) {
  if (state_ != ChatState::kConnected || text.empty()) return;
  if (Pending(send_) && send_pending_ticks_ >= kStuckSendTicks) {
    window_.Report({.id = kMsgPasteWaitError, .adapter = lana_, .code = netbios::kReturnPending});
    return;
  }
  queued_.append(text);
  paste_through_ = queued_.size();
  if (!Pending(send_)) Flush();
}

void ChatEngine::Flush() {
  const size_t count = std::min(queued_.size(), kChatCharactersMax);
  if (count == 0) return;
  send_buffer_[0] = kChatCharacters;
  std::copy_n(queued_.begin(), count, send_buffer_.begin() + 1);
  queued_.erase(0, count);
  send_holds_paste_ = paste_through_ > 0;
  paste_through_ = paste_through_ > count ? paste_through_ - count : 0;
  send_ = Ncb{};
  send_.command = netbios::kSend | netbios::kNoWait;
  send_.lsn = lsn_;
  send_.lana_num = lana_;
  send_.buffer = send_buffer_.data();
  send_.length = static_cast<uint16_t>(count + 1);
  send_.post = Posted;
  send_pending_ticks_ = 0;
  Submit(send_);
}

// --- Steps ---

void ChatEngine::Tick() {
  if (in_tick_ || !started_) return;
  in_tick_ = true;
  switch (state_) {
    case ChatState::kWaiting:
      TickWaiting();
      break;
    case ChatState::kCalling:
      TickCalling();
      break;
    case ChatState::kAnswering:
      TickAnswering();
      break;
    case ChatState::kGreeting:
      TickGreeting();
      break;
    case ChatState::kConnected:
      TickConnected();
      break;
    case ChatState::kEnding:
      break;
  }
  in_tick_ = false;
}

void ChatEngine::TickWaiting() {
  for (const std::unique_ptr<Ncb>& adapter : adapters_) {
    if (!adapter || Pending(*adapter)) continue;
    const uint8_t code = netbios::Completion(*adapter);
    if (code == netbios::kGood) {
      CancelAdapters(adapter.get());
      lana_ = adapter->lana_num;
      Answer(*adapter);
      return;
    }
    state_ = ChatState::kEnding;
    HangUpSession();
    CancelAdapters(nullptr);
    window_.Report({.id = kMsgWaitError, .adapter = adapter->lana_num, .code = code});
    window_.CloseWindow();
    return;
  }
}

void ChatEngine::Answer(Ncb& listen) {
  lsn_ = second_lsn_ = listen.lsn;
  listen.lsn = 0;  // the session is the chat's now
  peer_ = TrimmedName(listen.callname);
  countdown_ = kChatCountdown;
  greeting_buffer_ = {};
  SubmitGreeting(netbios::kReceive | netbios::kNoWait, sizeof greeting_buffer_);
  greeting_step_ = Step::kReceived;
  state_ = ChatState::kAnswering;
}

void ChatEngine::TickAnswering() {
  const uint8_t code = netbios::Completion(greeting_);
  if (code == netbios::kReturnPending) {
    if (countdown_ <= 0) {
      TimeOut();
    } else {
      --countdown_;
    }
    return;
  }
  if (code != netbios::kGood) {
    EndWithError({.id = kMsgGreetingError, .adapter = lana_, .code = code}, false);
    return;
  }
  if (greeting_step_ == Step::kReceived) {
    // The caller's greeting is in; what it says is not examined.
    greeting_buffer_ = {.role = kChatFromCallee, .voice = 0};
    SubmitGreeting(netbios::kSend | netbios::kNoWait, sizeof greeting_buffer_);
    greeting_step_ = Step::kSent;
    countdown_ = kChatCountdown;
    return;
  }
  Connected();
}

void ChatEngine::TickCalling() {
  if (countdown_ <= 0) {
    SendInvitation();
    countdown_ = kChatCountdown;
  } else {
    --countdown_;
  }
  bool pending = false;
  bool retry = false;
  for (const std::unique_ptr<Ncb>& adapter : adapters_) {
    if (!adapter) continue;
    const uint8_t code = netbios::Completion(*adapter);
    switch (code) {
      case netbios::kReturnPending:
        pending = true;
        break;
      case netbios::kGood:
        CancelAdapters(adapter.get());
        lana_ = adapter->lana_num;
        Greet(*adapter);
        return;
      case netbios::kNoAnswer:
        break;
      case netbios::kSessionRejected:
      case netbios::kSessionEndedAbnormally:
        retry = true;
        break;
      default:
        EndWithError({.id = kMsgCallingError, .adapter = adapter->lana_num, .code = code}, true);
        return;
    }
  }
  if (pending) return;
  if (retry) {
    IssueCalls();  // the countdown goes on: the invitation still goes out while refused
    return;
  }
  EndWithError({.id = kMsgNotFound, .name = called_}, true);
}

void ChatEngine::SendInvitation() {
  message_block message = MakeMessage(kMessageFromTool, {}, kInvitationText);
  AssignNetName(message.MB_to_machine, called_);
  AssignNetName(message.MB_from_machine, own_name());
  // The call goes on whether the message arrives or not.
  Ignore(NOSSendMsg(&message));
}

void ChatEngine::Greet(Ncb& call) {
  lsn_ = second_lsn_ = call.lsn;
  call.lsn = 0;
  peer_ = TrimmedName(call.callname);
  countdown_ = kChatCountdown;
  greeting_buffer_ = {.role = kChatFromCaller, .voice = 0};
  SubmitGreeting(netbios::kSend | netbios::kNoWait, sizeof greeting_buffer_);
  greeting_step_ = Step::kSent;
  state_ = ChatState::kGreeting;
}

void ChatEngine::TickGreeting() {
  const uint8_t code = netbios::Completion(greeting_);
  if (code == netbios::kReturnPending) {
    if (countdown_ <= 0) {
      TimeOut();
    } else {
      --countdown_;
    }
    return;
  }
  if (code != netbios::kGood) {
    EndWithError({.id = kMsgGreetingError, .adapter = lana_, .code = code}, true);
    return;
  }
  if (greeting_step_ == Step::kSent) {
    // The answer is awaited without blocking, with the same limit.
    greeting_buffer_ = {};
    SubmitGreeting(netbios::kReceive | netbios::kNoWait, sizeof greeting_buffer_);
    greeting_step_ = Step::kReceived;
    countdown_ = kChatCountdown;
    return;
  }
  if (greeting_.length >= 1 && greeting_buffer_.role == kChatFromCallee) {
    Connected();
    return;
  }
  EndWithError({.id = kMsgGreetingError, .adapter = lana_, .code = code}, true);
}

void ChatEngine::Connected() {
  state_ = ChatState::kConnected;
  queued_.clear();
  paste_through_ = 0;
  in_long_message_ = false;
  send_ = Ncb{};  // nothing in flight
  send_holds_paste_ = false;
  send_pending_ticks_ = 0;
  SubmitReceive();
  window_.Connected(peer_);
}

void ChatEngine::TickConnected() {
  if (const uint8_t code = netbios::Completion(receive_); code != netbios::kReturnPending) {
    if (code == netbios::kGood) {
      // Packets shorter than a type and one character carry nothing; only characters are shown.
      if (!in_long_message_ && receive_.length >= 2 && receive_buffer_[0] == kChatCharacters) {
        const size_t length = std::min<size_t>(receive_.length, receive_buffer_.size());
        window_.Received({reinterpret_cast<const char*>(receive_buffer_.data()) + 1, length - 1});
      }
      in_long_message_ = false;
      SubmitReceive();
    } else if (code == netbios::kMessageIncomplete) {
      // A packet longer than this program's (a voice packet): its pieces are dropped.
      in_long_message_ = true;
      SubmitReceive();
    } else {
      EndSession(true);
      Listen();
      return;
    }
  }
  const uint8_t code = netbios::Completion(send_);
  if (code == netbios::kReturnPending) {
    ++send_pending_ticks_;
  } else if (code != netbios::kGood) {
    const bool paste = send_holds_paste_;
    EndSession(true);
    Listen();
    if (paste) window_.Report({.id = kMsgPasteSendError, .adapter = lana_, .code = code});
  } else if (!queued_.empty()) {
    Flush();
  }
}

}  // namespace qm::chat
