#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/chat.h"
#include "platform/netbios/ncb.h"

// The chat's session engine: one NetBIOS session with another chat program, opened by listening
// on this machine's name or by calling another machine, the greeting, and the character packets.
// A timer of the window drives it: every step runs in Tick, on the window's thread, and reads the
// completion codes of the commands that it left pending. No NetBIOS command that may wait on the
// peer is made on that thread.
namespace qm::chat {

enum class ChatState : uint16_t {
  kWaiting = 0,    // a LISTEN is pending on every adapter
  kCalling = 1,    // a CALL is pending on every adapter; the invitation is repeated
  kAnswering = 2,  // a caller arrived: its greeting is awaited, then answered
  kGreeting = 3,   // the call was taken: the greeting is sent, then the answer awaited
  kConnected = 4,  // characters flow both ways
  kEnding = 5,     // a session is being torn down, or there is no engine
};

// Messages of the engine (the window's string table holds their texts).
constexpr uint16_t kMsgNoMemory = 9003;        // "Insufficient memory ..."
constexpr uint16_t kMsgWaitError = 9005;       // adapter, code
constexpr uint16_t kMsgGreetingError = 9006;   // adapter, code
constexpr uint16_t kMsgCallingError = 9007;    // adapter, code
constexpr uint16_t kMsgPasteWaitError = 9008;  // adapter, code
constexpr uint16_t kMsgPasteSendError = 9009;  // adapter, code
constexpr uint16_t kMsgNetbiosError = 9010;    // adapter, code
constexpr uint16_t kMsgNotFound = 9016;        // the called name

// The text of the invitation that goes to the called machine while the call is out.
constexpr std::string_view kInvitationText =
    "I am calling you - type \"NET CHAT\" (DOS) or select CHAT icon (Windows or OS/2).";

// Ticks (of 250 ms) between the call and the first invitation, and before a greeting that does
// not come is given up.
constexpr int16_t kChatCountdown = 20;

// A message for the user: the message id with the adapter and completion code, or (9016) the
// name.
struct ChatReport {
  uint16_t id = 0;
  uint8_t adapter = 0;
  uint8_t code = 0;
  std::string name;
};

// What the engine tells its window. Every call but Wake comes from within the engine's own calls,
// on the window's thread.
class ChatWindow {
 public:
  virtual ~ChatWindow() = default;
  // The session is open; `peer` is the other machine's name.
  virtual void Connected(std::string_view peer) = 0;
  // The session, or the call, has ended; `notice`: the user is to see that it ended.
  virtual void Ended(bool notice) = 0;
  // Characters of a packet from the peer (8 deletes, 12 clears, 13 starts a new line).
  virtual void Received(std::string_view characters) = 0;
  // Shows and logs a message. It may run a nested message loop: Tick refuses to nest meanwhile.
  virtual void Report(const ChatReport& report) = 0;
  // The engine cannot go on (listening failed): the window is to close.
  virtual void CloseWindow() = 0;
  // Asks for a Tick soon. Called from the NetBIOS engine's thread when a command completes.
  virtual void Wake() = 0;
};

class ChatEngine {
 public:
  explicit ChatEngine(ChatWindow& window);
  // Ends the session and cancels every command still out.
  ~ChatEngine();
  ChatEngine(const ChatEngine&) = delete;
  ChatEngine& operator=(const ChatEngine&) = delete;

  // Probes for NetBIOS, resets the adapters and listens. False after the reason was reported.
  bool Start();
  // One step of the state machine. A step that is running refuses another.
  void Tick();
  // Calls the machine (its name up to 15 characters, upper case).
  void Call(std::string_view name);
  // Ends the session or the call and listens again.
  void HangUp();
  // A typed character, sent while connected. Characters wait behind the packet in flight and go
  // with the next one, at most 511 a packet.
  void SendCharacter(char character);
  // A paste, sent while connected, in packets of at most 511 characters.
  void SendText(std::string_view text);

  ChatState state() const { return state_; }
  // This machine's chat name, trailing blanks cut.
  std::string_view own_name() const;
  // The peer of the session being opened or open.
  const std::string& peer() const { return peer_; }
  // The name asked to be called.
  const std::string& called() const { return called_; }

 private:
  enum class Step : uint8_t { kNone, kSent, kReceived };

  void Listen();
  void IssueCalls();
  // Cancels one command if it is pending, and gives it half a second to end.
  void Cancel(netbios::Ncb& ncb);
  void CancelAdapters(const netbios::Ncb* except);
  void HangUpSession();
  void EndSession(bool notice);
  void EndWithError(const ChatReport& report, bool tell_window);
  void TimeOut();
  void Answer(netbios::Ncb& listen);
  void Greet(netbios::Ncb& call);
  void Connected();
  void SendInvitation();
  void SubmitGreeting(uint8_t command, uint16_t length);
  void SubmitReceive();
  void Flush();

  void TickWaiting();
  void TickCalling();
  void TickAnswering();
  void TickGreeting();
  void TickConnected();

  ChatWindow& window_;
  ChatState state_ = ChatState::kEnding;
  bool started_ = false;
  bool in_tick_ = false;
  int16_t countdown_ = 0;
  uint8_t lana_ = 0;
  uint8_t lsn_ = 0;
  uint8_t second_lsn_ = 0;
  Step greeting_step_ = Step::kNone;
  std::array<char, netbios::kNameLength> chat_name_{};
  std::string peer_;
  std::string called_;

  netbios::Ncb greeting_;
  ChatHandshake greeting_buffer_;
  netbios::Ncb receive_;
  std::array<uint8_t, kChatReceiveBuffer> receive_buffer_{};
  bool in_long_message_ = false;  // the rest of a message longer than the buffer is dropped
  netbios::Ncb send_;
  std::array<uint8_t, kChatPacketMax> send_buffer_{};
  bool send_holds_paste_ = false;  // the packet in flight carries pasted text
  int send_pending_ticks_ = 0;
  std::string queued_;        // characters behind the packet in flight
  size_t paste_through_ = 0;  // the queued characters up to the last pasted one

  std::array<std::unique_ptr<netbios::Ncb>, 255> adapters_;
};

}  // namespace qm::chat
