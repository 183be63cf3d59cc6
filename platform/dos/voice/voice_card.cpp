#include "platform/dos/voice/voice_card.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "base/fixed_text.h"
#include "platform/dos/console.h"

namespace qm::dos {
namespace {

constexpr uint8_t kNop = 0x90;
constexpr uint8_t kInstalled = 0xFF;

#pragma pack(push, 1)
// What the driver leaves resident in the session's memory. Its code areas hold no instructions
// of their own: native routines stand at their starts.
struct ResidentImage {
  uint8_t multiplex_code[4];
  uint8_t keyboard_code[4];
  uint8_t idle_code[4];
  StoredFarPointer saved_multiplex;
  StoredFarPointer saved_keyboard;
  StoredFarPointer saved_idle;
  FixedText<8> name;
  char mark[4];  // right before the entry point
  uint8_t entry_code[4];
};
#pragma pack(pop)
static_assert(offsetof(ResidentImage, entry_code) - offsetof(ResidentImage, mark) == 4);

ResidentImage MakeImage() {
  ResidentImage image{};
  for (uint8_t* code : {image.multiplex_code, image.keyboard_code, image.idle_code}) {
    std::fill(code, code + 3, kNop);
    code[3] = kIretOpcode;
  }
  std::fill(image.entry_code, image.entry_code + 3, kNop);
  image.entry_code[3] = kRetfOpcode;
  image.name.AssignBlankPadded("QMVOICE");
  std::copy(std::begin(kVoiceMark), std::end(kVoiceMark), image.mark);
  return image;
}

FarPointer At(FarPointer image, size_t offset) { return image + static_cast<uint16_t>(offset); }

// The vectors that the driver hooks, with where it keeps what it found there.
struct Hooked {
  uint8_t vector;
  size_t code;
  size_t saved;
};
constexpr Hooked kHooked[] = {
    {0x2F, offsetof(ResidentImage, multiplex_code), offsetof(ResidentImage, saved_multiplex)},
    {0x16, offsetof(ResidentImage, keyboard_code), offsetof(ResidentImage, saved_keyboard)},
    {0x28, offsetof(ResidentImage, idle_code), offsetof(ResidentImage, saved_idle)},
};

// A multiplex id that nothing answers yet.
std::optional<uint8_t> FreeMultiplexId(Session& session) {
  for (unsigned id = kFirstMultiplexId; id <= 0xFF; ++id) {
    Registers registers;
    registers.ax = static_cast<uint16_t>(id << 8);
    session.Interrupt(0x2F, registers);
    if (registers.al() == 0) return static_cast<uint8_t>(id);
  }
  return std::nullopt;
}

}  // namespace

Result<std::unique_ptr<VoiceCard>> VoiceCard::Install(Session& session, const std::string& device) {
  uint8_t capabilities = 0;
  if (SoundChannel::Opens(device, false)) capabilities |= kVoiceCanPlay;
  if (SoundChannel::Opens(device, true)) capabilities |= kVoiceCanRecord;
  if (capabilities == 0) return std::unique_ptr<VoiceCard>();
  // Talking needs both ways.
  if (capabilities == (kVoiceCanPlay | kVoiceCanRecord)) capabilities |= kVoiceCanChat;
  const std::optional<uint8_t> id = FreeMultiplexId(session);
  if (!id) return std::unique_ptr<VoiceCard>();
  Result<FarPointer> image = session.AllocateSystemMemory(sizeof(ResidentImage));
  if (!image.ok()) return image.status();
  std::unique_ptr<VoiceCard> card(new VoiceCard(session, device, capabilities, *image));
  card->id_ = *id;
  if (Status status = card->Hook()) return status;
  return card;
}

VoiceCard::VoiceCard(Session& session, std::string device, uint8_t capabilities, FarPointer image)
    : session_(session), device_(std::move(device)), capabilities_(capabilities), image_(image) {}

VoiceCard::~VoiceCard() {
  for (const Hooked& hook : kHooked) {
    StoredFarPointer saved;
    static_cast<void>(session_.memory().Read(At(image_, hook.saved), &saved));
    if (session_.Vector(hook.vector) == At(image_, hook.code)) {
      session_.SetVector(hook.vector, saved.value());
    }
    session_.RemoveCode(At(image_, hook.code));
  }
  session_.RemoveCode(entry_point());
  // The channels end what still runs; nothing more reaches the session.
  player_.reset();
  recorder_.reset();
}

FarPointer VoiceCard::entry_point() const {
  return At(image_, offsetof(ResidentImage, entry_code));
}

Status VoiceCard::Hook() {
  if (!session_.memory().Write(image_, MakeImage())) return ERROR_INVALID_ADDRESS;
  const Handler handlers[] = {
      [this](Session&, Registers& r) { Multiplex(r); },
      [this](Session&, Registers& r) { Keyboard(r); },
      [this](Session&, Registers& r) { Idle(r); },
  };
  for (size_t i = 0; i < std::size(kHooked); ++i) {
    const Hooked& hook = kHooked[i];
    if (!session_.memory().Write(At(image_, hook.saved),
                                 StoredFarPointer(session_.Vector(hook.vector)))) {
      return ERROR_INVALID_ADDRESS;
    }
    session_.InstallCode(At(image_, hook.code), handlers[i]);
    session_.SetVector(hook.vector, At(image_, hook.code));
  }
  session_.InstallCode(entry_point(), [this](Session&, Registers& r) { Entry(r); });
  return NO_ERROR;
}

void VoiceCard::PassOn(size_t saved, Registers& registers) {
  StoredFarPointer target;
  if (!session_.memory().Read(At(image_, saved), &target) ||
      session_.Call(target.value(), registers) != NO_ERROR) {
    registers.Fail(kDosInvalidFunction);
  }
}

void VoiceCard::Multiplex(Registers& r) {
  Pump();
  if (r.ah() != id_) return PassOn(offsetof(ResidentImage, saved_multiplex), r);
  if (r.al() == 0) {
    r.set_al(kInstalled);
    const FarPointer entry = entry_point();
    r.cx = entry.segment;
    r.bx = entry.offset;
  }
}

void VoiceCard::Keyboard(Registers& r) {
  Pump();
  const uint8_t function = r.ah();
  if ((function == 0x00 || function == 0x10) && session_.console().shown()) {
    // A program that waits for a key while requests run still gets their ends: the wait
    // becomes looks at the keyboard with idle calls between them.
    while (!running_.empty()) {
      Registers look;
      look.set_ah(static_cast<uint8_t>(function + 1));
      PassOn(offsetof(ResidentImage, saved_keyboard), look);
      if (!look.zero()) break;
      Registers idle;
      PassOn(offsetof(ResidentImage, saved_idle), idle);
      Pump();
    }
  }
  PassOn(offsetof(ResidentImage, saved_keyboard), r);
}

void VoiceCard::Idle(Registers& r) {
  Pump();
  PassOn(offsetof(ResidentImage, saved_idle), r);
  Pump();
}

void VoiceCard::Entry(Registers& r) {
  const FarPointer request_at{r.bx, r.es};
  VoiceRequest request;
  if (session_.memory().Read(request_at, &request)) Serve(request_at, request);
  Pump();
}

SoundChannel& VoiceCard::ChannelFor(bool capture) {
  std::unique_ptr<SoundChannel>& channel = capture ? recorder_ : player_;
  if (!channel) {
    channel = std::make_unique<SoundChannel>(device_, capture);
    channel->set_release_delay(std::chrono::milliseconds(release_delay_));
  }
  return *channel;
}

void VoiceCard::Serve(FarPointer request_at, VoiceRequest& request) {
  const FarPointer buffer = request.buffer.value();
  const FarPointer completion = request.completion.value();
  const uint16_t count = request.count;
  Memory& memory = session_.memory();
  const auto end = [&](uint8_t status, uint16_t done = 0) {
    End(request_at, completion, status, done);
  };

  switch (request.command) {
    case kVoiceQuery: {
      VoiceInformation information;
      information.name.AssignBlankPadded("QMVOICE");
      information.version = 0x0100;
      information.rate = kVoiceRate;
      information.bytes_per_second = kVoiceBytesPerSecond;
      information.compressed_bytes_per_second = kVoiceCompressedBytesPerSecond;
      information.release_delay = release_delay_;
      information.device.AssignTerminated(device_);
      information.capabilities = capabilities_;
      if (!memory.Write(buffer, information)) return end(kVoiceBadRequest);
      return end(kVoiceDone, sizeof information);
    }
    case kVoiceCancel: {
      const auto found = std::find_if(running_.begin(), running_.end(),
                                      [&](const Running& r) { return r.request == buffer; });
      if (found != running_.end()) {
        found->channel->Cancel(found->transfer);
        Update(*found, found->channel->Look(*found->transfer));
        running_.erase(found);
      }
      return end(kVoiceDone);
    }
    case kVoiceControl:
      release_delay_ = request.value;
      for (SoundChannel* channel : {player_.get(), recorder_.get()}) {
        if (channel) channel->set_release_delay(std::chrono::milliseconds(release_delay_));
      }
      return end(kVoiceDone);
    case kVoicePlay:
    case kVoicePlaybackStart:
    case kVoiceRecord:
    case kVoiceActivation:
      break;
    default:
      return end(kVoiceBadRequest);
  }

  const bool capture = request.command == kVoiceRecord || request.command == kVoiceActivation;
  if ((capabilities_ & (capture ? kVoiceCanRecord : kVoiceCanPlay)) == 0) {
    return end(kVoiceDeviceError);
  }
  auto transfer = std::make_shared<VoiceTransfer>();
  transfer->compressed = request.compression != 0;
  switch (request.command) {
    case kVoicePlay: {
      const std::optional<Bytes> bytes = memory.At(buffer, count);
      if (!bytes) return end(kVoiceBadRequest);
      transfer->data.assign(bytes->begin(), bytes->end());
      break;
    }
    case kVoicePlaybackStart:
      transfer->compressed = false;
      transfer->data.assign(count, 0x80);
      break;
    case kVoiceRecord:
      if (!memory.At(buffer, count)) return end(kVoiceBadRequest);
      transfer->kind = VoiceTransfer::Kind::kRecord;
      transfer->data.resize(count);
      break;
    default:
      transfer->kind = VoiceTransfer::Kind::kActivation;
      transfer->threshold = static_cast<uint8_t>(count >= 255 ? 0 : 255 - count);
      break;
  }
  if (transfer->kind != VoiceTransfer::Kind::kActivation && count == 0) return end(kVoiceDone);

  request.status = kVoiceRunning;
  request.done = 0;
  static_cast<void>(memory.Write(request_at, request));
  SoundChannel& channel = ChannelFor(capture);
  running_.push_back({request_at, buffer, completion, transfer, &channel, 0});
  channel.Submit(std::move(transfer));
}

void VoiceCard::Update(Running& running, const SoundChannel::Progress& progress) {
  const VoiceTransfer& transfer = *running.transfer;
  if (transfer.kind == VoiceTransfer::Kind::kRecord && progress.done > running.copied) {
    // Bytes below `done` stay as the thread left them.
    const Bytes fresh =
        Bytes(transfer.data).subspan(running.copied, progress.done - running.copied);
    static_cast<void>(
        session_.memory().Put(running.buffer + static_cast<uint16_t>(running.copied), fresh));
    running.copied = progress.done;
  }
  if (progress.ended) {
    End(running.request, running.completion, progress.status, static_cast<uint16_t>(progress.done));
  } else {
    static_cast<void>(session_.memory().Write(running.request + offsetof(VoiceRequest, done),
                                              Le16(static_cast<uint16_t>(progress.done))));
  }
}

void VoiceCard::End(FarPointer request, FarPointer completion, uint8_t status, uint16_t done) {
  static_cast<void>(session_.memory().Write(request + offsetof(VoiceRequest, done), Le16(done)));
  static_cast<void>(session_.memory().Write(request + offsetof(VoiceRequest, status), status));
  if (!completion.null()) completions_.push_back({request, completion});
}

void VoiceCard::Pump() {
  for (auto running = running_.begin(); running != running_.end();) {
    const SoundChannel::Progress progress = running->channel->Look(*running->transfer);
    Update(*running, progress);
    running = progress.ended ? running_.erase(running) : running + 1;
  }
  CallCompletions();
}

void VoiceCard::CallCompletions() {
  // A routine may make further requests; their ends wait for this loop.
  if (calling_) return;
  calling_ = true;
  while (!completions_.empty()) {
    const Completion completion = completions_.front();
    completions_.pop_front();
    Registers registers;
    registers.es = completion.request.segment;
    registers.bx = completion.request.offset;
    Ignore(session_.Call(completion.routine, registers));
  }
  calling_ = false;
}

Status VoiceCardDriver::CreateSession(Session& session) {
  Result<std::unique_ptr<VoiceCard>> card = VoiceCard::Install(session, device_);
  if (!card.ok()) return card.status();
  if (*card) {
    const std::lock_guard lock(mutex_);
    cards_[session.id()] = std::move(*card);
  }
  return NO_ERROR;
}

void VoiceCardDriver::EndSession(Session& session) {
  std::unique_ptr<VoiceCard> card;
  {
    const std::lock_guard lock(mutex_);
    const auto found = cards_.find(session.id());
    if (found == cards_.end()) return;
    card = std::move(found->second);
    cards_.erase(found);
  }
}

Status StartVoiceCard(VirtualDriverHost& host, const std::vector<std::string>& arguments) {
  if (arguments.size() > 1) return ERROR_INVALID_PARAMETER;
  // It lives as long as the process: the sessions' hooks call it until the end.
  auto* driver = new VoiceCardDriver(arguments.empty() ? kDefaultSoundDevice : arguments[0]);
  host.AddSessionHooks([driver](Session& session) { return driver->CreateSession(session); },
                       [driver](Session& session) { driver->EndSession(session); });
  return NO_ERROR;
}

}  // namespace qm::dos
