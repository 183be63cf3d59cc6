/*
 * Runs the chat from one polling loop over a set of NetBIOS control blocks. ChatWithAnotherUser
 * reserves the DOS memory and starts Run, which redraws, looks at the blocks and handles at most
 * one key in each pass. While there is no session a listen is outstanding; Answer takes the
 * session it brings, and Call makes one from this side. Both end in Connected, after a greeting
 * unless the machine called itself. From then on the receive block is submitted again after each
 * packet, typed characters are sent whenever the send block is free, and HangUpSession leads back
 * to the unconnected state, after which the loop needs a new listen.
 */
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/api/records.h"
#include "dos/net/chat/netbios.h"
#include "dos/net/chat/pane.h"
#include "dos/net/chat/voice_chat.h"
#include "dos/net/files/scoped_block.h"
#include "dos/net/frame/functions.h"
#include "dos/net/frame/net.h"
#include "dos/net/screen/status_line.h"
#include "dos/net/servers/servers.h"
#include "dos/net/voice/voice.h"
#include "formats/chat.h"

// "Chat With Another User": two panes, the own typing above and the peer's below, over one
// NetBIOS session on this machine's name. The screen listens while it is unconnected, answers
// a caller or calls a machine by name, and greets as the desktop chat does. When both ends have
// a voice card that can talk, the two may also speak to each other over the same session.
namespace qm::net {
namespace {

constexpr uint16_t kListenFailedEvent = 0x23E;
constexpr uint16_t kNameNotFoundEvent = 0x23F;
constexpr uint16_t kCallFailedEvent = 0x250;

constexpr uint32_t kStepTicks = 90;  // about five seconds for each step of the greeting
// The send buffer is one byte larger, for the packet type in front of the characters: a full queue
// makes a packet of 81 bytes.
constexpr size_t kQueueMax = 80;
constexpr uint16_t kReceiveLength = 2051;  // a voice packet: type, word and 2048 bytes
constexpr int kLocalRow = 1, kRemoteRow = 12;
constexpr int kVoiceRow = 23;

// Its 72 characters stay below the 79 that a message_block keeps, so the text arrives uncut.
constexpr std::string_view kInvitation =
    "I am calling you - type \"NET CHAT\" from DOS or select CHAT from WINDOWS.";

// The keys, turned into the codes that the control characters share.
constexpr uint8_t kCodeHelp = 1, kCodeVoice = 2, kCodeThreshold = 3, kCodeCompression = 4,
                  kCodeClear = 12, kCodeCall = 14, kCodeHangUp = 127, kCodeLeave = 27;

// The scan code counts only when the key carries no character of its own, or 0xE0 as the separate
// keys of enhanced keyboards report. This keeps a keypad 7, which shares its scan code with Home,
// a plain digit. Any other key gives its character, which is how Ctrl+D, character 4, reaches
// kCodeCompression and Ctrl+L, character 12, acts like Home.
uint8_t KeyCode(Key key) {
  switch (key.scan) {
    case scan::kF1:
      if (key.character == 0) return kCodeHelp;
      break;
    case scan::kF2:
      if (key.character == 0) return kCodeVoice;
      break;
    case scan::kF3:
      if (key.character == 0) return kCodeThreshold;
      break;
    case scan::kHome:
      if (key.character == 0 || key.character == 0xE0) return kCodeClear;
      break;
    case scan::kIns:
      if (key.character == 0 || key.character == 0xE0) return kCodeCall;
      break;
    case scan::kDel:
      if (key.character == 0 || key.character == 0xE0) return kCodeHangUp;
      break;
    default:
      break;
  }
  return key.character;
}

// Where the blocks and buffers lie in the screen's DOS memory.
enum BlockSlot : uint32_t {
  // The value of a slot is also its place in memory, so a new block belongs before kSlotCount,
  // which sizes the area.
  kListenSlot,
  kCallSlot,
  kGreetingSlot,
  kReceiveSlot,
  kSendSlot,
  kHangUpSlot,
  kCancelSlot,
  kSlotCount,
};
// The buffers follow the blocks without gaps. With control blocks of 64 bytes the seven slots take
// 448 bytes, so the receive buffer starts at 448, the send buffer at 2499, the greeting at 2580
// and the message at 2582; its 146 bytes bring the total to 2728.
constexpr uint32_t kReceiveBuffer = kSlotCount * sizeof(NetworkControlBlock);
constexpr uint32_t kSendBuffer = kReceiveBuffer + kReceiveLength;
constexpr uint32_t kGreetingBuffer = kSendBuffer + kQueueMax + 1;
constexpr uint32_t kMessageBuffer = kGreetingBuffer + sizeof(ChatHandshake);
constexpr uint32_t kMemorySize = kMessageBuffer + sizeof(message_block);

// Owns the state of one chat from opening the screen to leaving it. The DOS memory belongs to the
// caller and must outlive the object, because NetBIOS writes into it while a block is pending.
// Copying is ruled out since two objects would then drive the same blocks.
class ChatScreen {
 public:
  // `voice_memory`: VoiceChatMemorySize() bytes for talking, or nothing.
  ChatScreen(Net& net, DosBlock memory, std::optional<DosBlock> voice_memory);
  ~ChatScreen();
  ChatScreen(const ChatScreen&) = delete;
  ChatScreen& operator=(const ChatScreen&) = delete;

  void Run();

 private:
  // The values index the labels in ShowRemote, so both must keep the same order.
  enum class Remote : uint8_t { kUnconnected, kCalling, kConnecting, kConnected };
  enum class Wait : uint8_t { kDone, kTimedOut, kEscaped };

  NetbiosBlock& Block(BlockSlot slot) { return blocks_[slot]; }
  FarPointer At(uint32_t offset) const { return memory_ + offset; }

  bool Listen();
  void Answer();
  void Call();
  bool Greet(bool caller);
  void Connected();
  void HangUpSession();
  void SendInvitation(const NetbiosName& to);
  void EndCall();

  void PollReceive();
  void Receive(uint16_t length);
  void FlushQueue();
  void Type(uint8_t character);

  // Voice on or off at this end, as F2 or the peer's voice control asks.
  void SwitchVoice(bool on);
  void AskThreshold();

  // Waits for `block` to complete, at most kStepTicks; Esc gives up.
  Wait WaitFor(NetbiosBlock& block);
  // Waits `ticks` while keys other than Esc are dropped.
  bool Pause(uint32_t ticks);

  void ShowRemote(Remote remote, const NetbiosName& name);
  void Draw();
  void DrawPane(WindowDescriptor& window, const ChatPane& pane, int row);
  void DrawStatus(bool calling);

  Net& net_;
  DosBlock memory_;
  // One block for each BlockSlot, in that order; Block() indexes it without a check.
  std::vector<NetbiosBlock> blocks_;
  NetbiosName chat_name_{};
  NetbiosName peer_{};
  Remote remote_ = Remote::kUnconnected;

  WindowDescriptor local_window_, remote_window_;
  ChatPane local_, remote_pane_;
  bool connected_ = false;
  bool loop_back_ = false;
  uint8_t lsn_ = 0, second_lsn_ = 0;  // the session, and its other end in a loop-back chat
  // own_voice_ is set only together with voice_. As voice_possible_ requires it, voice_ may be
  // used without a further test wherever voice_possible_ holds.
  bool own_voice_ = false, peer_voice_ = false;
  bool voice_possible_ = false;  // both ends can talk
  std::optional<VoiceChat> voice_;
  // Characters typed since the last packet. They wait here while the send block is busy.
  std::string queue_;
  uint16_t saved_refresh_ = 0;
};

ChatScreen::ChatScreen(Net& net, DosBlock memory, std::optional<DosBlock> voice_memory)
    : net_(net), memory_(memory) {
  for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
    blocks_.emplace_back(net.dos, memory + slot * uint32_t{sizeof(NetworkControlBlock)});
  }
  for (WindowDescriptor* window : {&local_window_, &remote_window_}) {
    window->col = 0;
    window->width = kPaneColumns;
    window->rows = kPaneRows;
    window->draw_only = true;
    window->color_set = ColorSet::kOrdinary;
    window->help_id = "HC";
    window->title_markup = Markup::kNone;
    window->mouse_options = kMouseNoSelect;
  }
  local_window_.row = kLocalRow;
  remote_window_.row = kRemoteRow;

  Registers registers;
  // DOS function 5E00h writes the 16-byte machine name to DS:DX and returns zero in CH when no
  // name is set. In that case, or on an error, the chat goes on with a blank name.
  registers.ax = 0x5E00;
  registers.ds = net.dos.scratch().at.segment;
  registers.dx = net.dos.scratch().at.offset;
  std::string name;
  if (net.dos.Call21(registers) == kNoDosError && registers.ch() != 0) {
    name = net.dos.String(net.dos.scratch().at, 16);
  }
  chat_name_ = PadName(name);
  local_window_.title = "Local Machine: " + std::string(chat_name_.data(), chat_name_.size());
  ShowRemote(Remote::kUnconnected, {});
  if (voice_memory && (net.voice.capabilities() & voice::kCanChat) != 0) {
    own_voice_ = true;
    voice_.emplace(net.dos, net.voice, *voice_memory);
  }
  // Run looks at the session each time WaitKey returns, so the shortest refresh interval keeps
  // text and voice moving while nobody types. The destructor puts the old interval back.
  saved_refresh_ = net.screen.refresh_ticks();
  net.screen.set_refresh_ticks(1);
}

// Every block that may still be pending is ended here, before the caller releases the memory it
// points to. HangUpSession takes care of the receive and send blocks, which are in use only while
// connected; the listen is cancelled separately.
ChatScreen::~ChatScreen() {
  if (connected_) HangUpSession();
  CancelIfPending(Block(kCancelSlot), Block(kListenSlot));
  voice_.reset();  // what still plays stops
  net_.screen.set_refresh_ticks(saved_refresh_);
  net_.windows.Close(remote_window_);
  net_.windows.Close(local_window_);
  net_.screen.Fill(0, kVoiceRow, ' ', net_.screen.background(), kScreenColumns);
}

// Waits for a call from any machine, as the name "*" means to NetBIOS. Returns at once, and true
// means that a listen is outstanding, whether new or from before. The call itself shows up later,
// when the block is no longer pending.
bool ChatScreen::Listen() {
  NetbiosBlock& listen = Block(kListenSlot);
  if (listen.pending()) return true;  // never submitted twice
  NetbiosName any = PadName("*");
  return listen.Submit(ncb::kListen | ncb::kNoWait, 0, {}, 0, any, chat_name_) == ncb::kGood ||
         listen.pending();
}

// The one place that changes remote_, so state and title stay in step. Label and name are 16
// characters each, which keeps the title at 32 and lets a new one cover the old. The name is
// ignored for kUnconnected.
void ChatScreen::ShowRemote(Remote remote, const NetbiosName& name) {
  remote_ = remote;
  static constexpr std::string_view kLabels[] = {"Unconnected...  ", "Calling Machine ",
                                                 "Connecting to:  ", "Remote Machine: "};
  std::string title(kLabels[static_cast<size_t>(remote)]);
  title.append(remote == Remote::kUnconnected ? std::string(16, ' ')
                                              : std::string(name.data(), name.size()));
  remote_window_.title = title;
  if (remote_window_.open) net_.windows.Refresh(remote_window_);
}

void ChatScreen::DrawPane(WindowDescriptor& window, const ChatPane& pane, int row) {
  net_.windows.Refresh(window);
  // Refreshing the window comes first, since the text is written on top of it. The text starts
  // three rows below the window's row: at screen row 4 for the local pane and 15 for the remote
  // one.
  for (int line = 0; line < kPaneRows; ++line) {
    net_.windows.WriteText(pane.Row(line), 1, row + 3 + line, kPaneColumns, window.col_text,
                           Markup::kNone);
  }
}

void ChatScreen::DrawStatus(bool calling) {
  const uint8_t attribute = net_.screen.status_attribute();
  // Blanks the voice row even without a session, so that the line of an ended chat does not stay
  // on the screen.
  net_.screen.Fill(0, kVoiceRow, ' ', net_.screen.background(), kScreenColumns);
  if (connected_) {
    std::string voice = "Voice Chat is ";
    if (!voice_possible_) {
      voice += "NOT available";
    } else if (!voice_->enabled()) {
      voice += "disabled";
    } else {
      voice += "enabled, Compression ";
      voice += voice_->compression() != 0 ? "ON " : "OFF";
    }
    net_.windows.WriteText(voice, 0, kVoiceRow, kScreenColumns, attribute, Markup::kNone);
  }
  constexpr Key kInsKey{0, scan::kIns}, kDelKey{0, scan::kDel};
  constexpr Key kF2Key{0, scan::kF2}, kF3Key{0, scan::kF3};
  if (calling) {
    net_.windows.SetStatusLine(StatusLine({{"Esc", kEscKey, " - Abort the Call"}}));
  } else if (connected_ && voice_possible_) {
    net_.windows.SetStatusLine(
        StatusLine({{"Del", kDelKey, "-Hang up"},
                    {"F2", kF2Key, voice_->enabled() ? "-Disable Voice" : "-Enable Voice"},
                    {"F3", kF3Key, "-Threshold"},
                    {"Esc", kEscKey, "-Exit"},
                    {"F1", kF1Key, "-Help"}}));
  } else if (connected_) {
    net_.windows.SetStatusLine(StatusLine(
        {{"Del", kDelKey, "-Hang up"}, {"Esc", kEscKey, "-Exit"}, {"F1", kF1Key, "-Help"}}));
  } else {
    net_.windows.SetStatusLine(StatusLine(
        {{"Ins", kInsKey, "-Call"}, {"Esc", kEscKey, "-Exit"}, {"F1", kF1Key, "-Help"}}));
  }
}

void ChatScreen::Draw() {
  DrawPane(local_window_, local_, kLocalRow);
  DrawPane(remote_window_, remote_pane_, kRemoteRow);
  DrawStatus(remote_ == Remote::kCalling);
  net_.screen.SetCursorShape(CursorShape::kUnderline);
  // Uses the same offsets as DrawPane, column 1 and three rows down, so the cursor stands where
  // the next typed character will appear.
  net_.screen.SetCursor(1 + local_.cursor_column(), kLocalRow + 3 + local_.cursor_row());
}

// Leaves the block pending when it returns kTimedOut or kEscaped. The caller must then cancel it
// before the block or its buffer is used again. Keys other than Esc are lost during the wait.
ChatScreen::Wait ChatScreen::WaitFor(NetbiosBlock& block) {
  const uint32_t start = net_.screen.Ticks();
  while (block.pending()) {
    if (net_.screen.Ticks() - start >= kStepTicks) return Wait::kTimedOut;
    const Key key = net_.screen.WaitKey();
    if (key.character == kEsc) return Wait::kEscaped;
  }
  return Wait::kDone;
}

bool ChatScreen::Pause(uint32_t ticks) {
  const uint32_t start = net_.screen.Ticks();
  while (net_.screen.Ticks() - start < ticks) {
    if (net_.screen.WaitKey().character == kEsc) return false;
  }
  return true;
}

// The two-byte greeting, the caller's first; false when the other end did not greet in time.
bool ChatScreen::Greet(bool caller) {
  // Both directions share this block and one buffer, so each step has to finish before the next
  // begins.
  NetbiosBlock& greeting = Block(kGreetingSlot);
  const auto send = [&] {
    ChatHandshake ours{caller ? kChatFromCaller : kChatFromCallee,
                       own_voice_ ? kChatVoiceCapable : uint8_t{0}};
    if (auto bytes = net_.dos.At(At(kGreetingBuffer), sizeof ours)) {
      std::memcpy(bytes->data(), &ours, sizeof ours);
    }
    // A submit counts as failed only if the block is not pending either; an accepted block is
    // judged by its completion code after the wait.
    if (greeting.Submit(ncb::kSend | ncb::kNoWait, lsn_, At(kGreetingBuffer), sizeof ours, {},
                        {}) != ncb::kGood &&
        !greeting.pending()) {
      return false;
    }
    return WaitFor(greeting) == Wait::kDone && greeting.completion() == ncb::kGood;
  };
  const auto receive = [&] {
    if (greeting.Submit(ncb::kReceive | ncb::kNoWait, lsn_, At(kGreetingBuffer),
                        sizeof(ChatHandshake), {}, {}) != ncb::kGood &&
        !greeting.pending()) {
      return false;
    }
    // The length must match exactly, so that a shorter or longer first packet is not taken for a
    // greeting.
    if (WaitFor(greeting) != Wait::kDone || greeting.completion() != ncb::kGood ||
        greeting.length() != sizeof(ChatHandshake)) {
      return false;
    }
    auto bytes = net_.dos.At(At(kGreetingBuffer), sizeof(ChatHandshake));
    // Each side expects the mark of the opposite role. A caller that receives another caller's
    // greeting gives up.
    if (!bytes || (*bytes)[0] != (caller ? kChatFromCallee : kChatFromCaller)) return false;
    peer_voice_ = (*bytes)[1] == kChatVoiceCapable;
    return true;
  };
  // The two ends run the steps in opposite order, the caller sending while the other receives. If
  // both began with the receive, each would wait until its time ran out.
  const bool greeted = caller ? send() && receive() : receive() && send();
  // After a timeout or Esc the block may still be in flight, and NetBIOS could write into the
  // buffer later.
  if (!greeted) CancelIfPending(Block(kCancelSlot), greeting);
  return greeted;
}

// Takes over the session that the completed listen brought. The listen was open to any name, so
// the caller's name is read from the block. If the greeting fails, the session is dropped and a
// new listen goes out, which lets the next caller through.
void ChatScreen::Answer() {
  NetbiosBlock& listen = Block(kListenSlot);
  lsn_ = second_lsn_ = listen.lsn();
  peer_ = listen.callname();
  loop_back_ = false;
  ShowRemote(Remote::kConnecting, peer_);
  Draw();
  if (Greet(false)) {
    Connected();
    return;
  }
  (void)HangUp(Block(kHangUpSlot), lsn_);
  ShowRemote(Remote::kUnconnected, {});
  (void)Listen();
}

// Needs lsn_, second_lsn_, peer_ and peer_voice_ set beforehand. Characters typed before the
// session are dropped from the queue, so the peer sees only what is typed from now on.
void ChatScreen::Connected() {
  for (char c : std::string_view("<< Connect >>\r")) remote_pane_.Put(static_cast<uint8_t>(c));
  local_.Put(kChatNewLine);
  connected_ = true;
  voice_possible_ = own_voice_ && peer_voice_;
  queue_.clear();
  ShowRemote(Remote::kConnected, peer_);
  NetbiosBlock& receive = Block(kReceiveSlot);
  // Receives on second_lsn_ while sends go out on lsn_. With a remote peer both are the same
  // session; when the machine calls itself, with sessions 5 and 6 for example, text sent on 5
  // arrives on 6 and so reaches the lower pane.
  if (receive.Submit(ncb::kReceive | ncb::kNoWait, second_lsn_, At(kReceiveBuffer), kReceiveLength,
                     {}, {}) != ncb::kGood &&
      !receive.pending()) {
    HangUpSession();
  }
}

// Ends the session at this end, whichever side broke it off. The hang-ups come first, and whatever
// receive or send is still pending afterwards is cancelled. It does not listen again, because the
// destructor uses it too; callers that keep the screen open do that themselves.
void ChatScreen::HangUpSession() {
  (void)HangUp(Block(kHangUpSlot), lsn_);
  if (second_lsn_ != lsn_) (void)HangUp(Block(kHangUpSlot), second_lsn_);
  CancelIfPending(Block(kCancelSlot), Block(kReceiveSlot));
  CancelIfPending(Block(kCancelSlot), Block(kSendSlot));
  if (voice_) voice_->EndSession();
  connected_ = false;
  voice_possible_ = false;
  loop_back_ = false;
  queue_.clear();
  for (char c : std::string_view("<< Disconnect >>\r")) remote_pane_.Put(static_cast<uint8_t>(c));
  ShowRemote(Remote::kUnconnected, {});
}

// The message is built in a local record and copied to DOS memory, because the call takes its
// address as a segment and offset in DS:SI.
void ChatScreen::SendInvitation(const NetbiosName& to) {
  const message_block message =
      MakeMessage(kMessageFromDosManager, std::string_view(to.data(), to.size()), kInvitation);
  auto bytes = net_.dos.At(At(kMessageBuffer), sizeof message);
  if (!bytes) return;
  std::memcpy(bytes->data(), &message, sizeof message);
  Registers registers;
  registers.ax = 0x5F98;
  registers.ds = At(kMessageBuffer).segment;
  registers.si = At(kMessageBuffer).offset;
  (void)net_.dos.Call21(registers);  // an invitation that cannot go does not stop the call
}

// Ends a call that came to nothing. The old listen is cancelled first, since Listen would
// otherwise keep a pending one, and the screen then waits on a fresh one.
void ChatScreen::EndCall() {
  NetbiosBlock& cancel = Block(kCancelSlot);
  CancelIfPending(cancel, Block(kListenSlot));
  ShowRemote(Remote::kUnconnected, {});
  if (!Listen()) {
    RaiseEvent(net_, kListenFailedEvent);
    net_.dialogs.ShowError("Network LISTEN Failed");
  }
}

// Calls until a session stands, the user gives up or an error other than a refusal comes back.
// Every way out after the prompt leads through Connected or EndCall, so the title does not stay at
// "Calling Machine".
void ChatScreen::Call() {
  std::string typed;
  const EditOptions options{.upper_case = true, .help_id = "DC"};
  const Key key =
      net_.dialogs.Prompt("Enter the Name of the Computer You Want to Call:", typed, 16, options);
  if (key.character != kEnter || typed.empty()) return;
  const NetbiosName called = PadName(typed);
  ShowRemote(Remote::kCalling, called);
  Draw();
  NetbiosBlock& call = Block(kCallSlot);
  for (int failures = 0;; ++failures) {
    // Submitted without kNoWait, so the returned code is the final result. Esc is therefore
    // noticed in the pause between attempts, not during the call itself.
    const uint8_t code = call.Submit(ncb::kCall, 0, {}, 0, called, chat_name_);
    if (code == ncb::kGood) {
      lsn_ = second_lsn_ = call.lsn();
      peer_ = called;
      // This machine called its own name. No greeting is exchanged, as both ends belong to this
      // screen and have the same voice card.
      if (called == chat_name_) {
        // Our own listen takes the call: its session is the other end.
        NetbiosBlock& listen = Block(kListenSlot);
        if (WaitFor(listen) == Wait::kDone && listen.completion() == ncb::kGood) {
          second_lsn_ = listen.lsn();
          loop_back_ = true;
          peer_voice_ = own_voice_;
          Connected();
          return;
        }
        (void)HangUp(Block(kHangUpSlot), lsn_);
        EndCall();
        return;
      }
      if (Greet(true)) {
        // Only one session at a time: the listen is not needed while we talk.
        CancelIfPending(Block(kCancelSlot), Block(kListenSlot));
        Connected();
        return;
      }
      (void)HangUp(Block(kHangUpSlot), lsn_);
      for (char c : std::string_view("<< Disconnect >>\r")) {
        remote_pane_.Put(static_cast<uint8_t>(c));
      }
      EndCall();
      return;
    }
    // The machine is there but nobody is listening yet, so the call is repeated after each pause
    // until Esc.
    if (code == ncb::kSessionRejected || code == ncb::kSessionEnded) {
      // Invites on the first refusal and then on every third, at failures 0, 3 and 6, so that the
      // other user is not flooded with messages.
      if (failures % 3 == 0) SendInvitation(called);
      if (!Pause(kStepTicks)) break;
      continue;
    }
    if (code == ncb::kNoAnswer) {
      RaiseEvent(net_, kNameNotFoundEvent);
      net_.dialogs.ShowError("Name not found on network");
    } else {
      RaiseEvent(net_, kCallFailedEvent);
      net_.dialogs.ShowError("Network CALL failed");
    }
    break;
  }
  EndCall();
}

// Handles one packet of `length` bytes from the receive buffer. A packet that cannot be parsed is
// ignored and the session goes on.
void ChatScreen::Receive(uint16_t length) {
  auto bytes = net_.dos.At(At(kReceiveBuffer), length);
  if (!bytes) return;
  const std::optional<ChatMessage> message = ParseChatPacket(*bytes);
  if (!message) return;
  switch (message->type) {
    case kChatCharacters:
      for (uint8_t c : message->characters) remote_pane_.Put(c);
      break;
    case kChatVoiceData:
      if (voice_) voice_->Play(message->sound, message->compression);
      break;
    // Follows without sending a control packet back, which would make the two ends answer each
    // other. In a loop-back chat this end's own packet arrives here, finds the voice already in
    // the state it asks for and changes nothing.
    case kChatVoiceControl:
      // The peer switched its voice: this end follows.
      if (voice_possible_ && message->voice_on != voice_->enabled()) {
        if (message->voice_on) {
          voice_->Enable(lsn_);
        } else {
          voice_->Disable();
        }
      }
      break;
    default:
      break;
  }
}

// The user's own switch: it changes this end and then tells the peer, which follows in Receive.
// Call it only while voice_possible_ holds.
void ChatScreen::SwitchVoice(bool on) {
  if (on) {
    voice_->Enable(lsn_);
  } else {
    voice_->Disable();
  }
  voice_->SendControl(lsn_, on);
}

void ChatScreen::AskThreshold() {
  const std::optional<uint16_t> typed = net_.dialogs.PromptNumber(
      "Enter a Voice Chat Threshold (0-127):", voice_->threshold(), 0, kVoiceThresholdMax, 3, "TV");
  // A prompt that gives no number leaves the threshold as it was.
  if (typed) voice_->SetThreshold(static_cast<uint8_t>(*typed));
}

void ChatScreen::PollReceive() {
  NetbiosBlock& receive = Block(kReceiveSlot);
  if (receive.pending()) return;
  const uint8_t code = receive.completion();
  // These codes mean that the session is gone, so no further receive is tried. Any other error
  // skips the packet, and the block is submitted again below.
  if (code == ncb::kCancelled || code == ncb::kIllegalSession || code == ncb::kSessionClosed ||
      code == ncb::kSessionEnded) {
    HangUpSession();
    (void)Listen();
    return;
  }
  // Must come before the block is submitted again, because the next packet lands in the same
  // buffer.
  if (code == ncb::kGood) Receive(receive.length());
  NetworkControlBlock again = receive.Read();
  // NetBIOS has replaced the length with that of the packet received. Without the reset, a packet
  // of 2 bytes would leave room for only 2 bytes in the next receive.
  again.length = kReceiveLength;
  receive.Write(again);
  if (receive.Resubmit() != ncb::kGood && !receive.pending()) {
    HangUpSession();
    (void)Listen();
  }
}

void ChatScreen::FlushQueue() {
  NetbiosBlock& send = Block(kSendSlot);
  // The buffer may not be changed while NetBIOS is still sending from it.
  if (queue_.empty() || send.pending()) return;  // the rest waits for the packet in flight
  auto bytes = net_.dos.At(At(kSendBuffer), static_cast<uint32_t>(queue_.size() + 1));
  if (!bytes) return;
  (*bytes)[0] = kChatCharacters;
  std::memcpy(bytes->data() + 1, queue_.data(), queue_.size());
  (void)send.Submit(ncb::kSend | ncb::kNoWait, lsn_, At(kSendBuffer),
                    static_cast<uint16_t>(queue_.size() + 1), {}, {});
  queue_.clear();
}

// Shows the character at this end with or without a session, and queues it only for a connected
// peer. The limit keeps the queue within the send buffer.
void ChatScreen::Type(uint8_t character) {
  local_.Put(character);
  if (connected_ && queue_.size() < kQueueMax) queue_.push_back(static_cast<char>(character));
}

void ChatScreen::Run() {
  if (!Listen()) {
    RaiseEvent(net_, kListenFailedEvent);
    net_.dialogs.ShowError("Network LISTEN Failed");
    return;
  }
  for (;;) {
    Draw();
    if (connected_) {
      PollReceive();
      // PollReceive may have hung up, so connected_ is tested again before each further use of the
      // session.
      if (connected_) FlushQueue();
      if (connected_ && voice_) voice_->Service();
    } else if (!Block(kListenSlot).pending()) {
      // The listen has finished: either a caller is there, or it failed. After a failure no one
      // could reach this screen, so it closes with an error.
      if (Block(kListenSlot).completion() == ncb::kGood) {
        Answer();
        continue;
      }
      RaiseEvent(net_, kListenFailedEvent);
      net_.dialogs.ShowError("Network LISTEN Failed");
      return;
    }
    const Key key = net_.screen.WaitKey();
    // No key was pressed; the pass served to poll the session and redraw.
    if (key.code() == kRefreshCode) continue;
    switch (const uint8_t code = KeyCode(key)) {
      case kCodeLeave:
        return;
      case kCodeHelp:
        net_.windows.ShowHelp(local_window_);
        break;
      case kCodeCall:
        if (!connected_) Call();
        break;
      case kCodeHangUp:
        if (connected_) {
          HangUpSession();
          (void)Listen();
        }
        break;
      case kCodeVoice:
        if (voice_possible_) SwitchVoice(!voice_->enabled());
        break;
      case kCodeThreshold:
        if (voice_possible_) AskThreshold();
        break;
      case kCodeCompression:
        if (voice_possible_ && voice_->enabled()) voice_->ToggleCompression();
        break;
      // The code goes through Type like a character, so it is also sent to the peer when
      // connected.
      case kCodeClear:
        Type(kChatClear);
        break;
      case kChatBackspace:
      case kChatNewLine:
        Type(code);
        break;
      default:
        // Control characters without a case of their own are dropped. Everything from 0x20 up is
        // text, except 127, which was taken above as the hang-up key.
        if (code >= 0x20) Type(code);
        break;
    }
  }
}

void ChatWithAnotherUser(Net& net) {
  net.menu_item = 4;
  // Both memory blocks are declared before the screen is created, so they are released only after
  // its destructor has cancelled the pending blocks.
  const ScopedBlock memory(net.dos, kMemorySize);
  if (!memory) {
    net.dialogs.ShowError("Insufficient memory");
    return;
  }
  // Talking needs memory of its own; without it the chat is typed only.
  const ScopedBlock voice(net.dos, VoiceChatMemorySize());
  // The screen is a temporary that lives until Run returns, so leaving the chat also hangs up and
  // restores the display.
  ChatScreen(net, *memory, voice ? std::optional<DosBlock>(*voice) : std::nullopt).Run();
}

}  // namespace

NET_MENU_FUNCTION(kChat, ChatWithAnotherUser);

}  // namespace qm::net
