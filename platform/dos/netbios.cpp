#include "platform/dos/netbios.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/dos/session.h"
#include "platform/os2/machine.h"

namespace qm::dos {
namespace {

using netbios::Ncb;

constexpr uint8_t kNoWait = netbios::kNoWait;
constexpr std::chrono::seconds kPostWait{5};

uint8_t CommandOf(uint8_t command) { return static_cast<uint8_t>(command & ~kNoWait); }

// The commands whose buffer the engine reads or fills.
bool UsesBuffer(uint8_t command) {
  switch (CommandOf(command)) {
    case netbios::kSend:
    case netbios::kChainSend:
    case netbios::kReceive:
    case netbios::kReceiveAny:
    case netbios::kSendDatagram:
    case netbios::kSendBroadcastDatagram:
    case netbios::kReceiveDatagram:
    case netbios::kReceiveBroadcastDatagram:
    case netbios::kAdapterStatus:
    case netbios::kSessionStatus:
      return true;
    default:
      return false;
  }
}

// The commands that leave a name of the other end in the call name field.
bool GivesCallName(uint8_t command) {
  switch (CommandOf(command)) {
    case netbios::kListen:
    case netbios::kReceiveDatagram:
    case netbios::kReceiveBroadcastDatagram:
      return true;
    default:
      return false;
  }
}

bool PostsAt(uint8_t interrupt) {
  return interrupt == 0x16 || interrupt == 0x28 || interrupt == 0x5C;
}

}  // namespace

NetbiosInterface::NetbiosInterface(Session& session) : session_(session) {}

NetbiosInterface::~NetbiosInterface() {
  // The context ends what still runs; the posts it makes meanwhile only fill done_.
  context_.reset();
}

bool NetbiosInterface::Open() {
  if (!opened_) {
    opened_ = true;
    const std::string& directory = os2::MachineDirectory();
    if (!directory.empty()) {
      Result<std::unique_ptr<netbios::Context>> context = netbios::Context::Open(directory);
      if (context.ok()) context_ = std::move(*context);
    }
  }
  return context_ != nullptr;
}

void NetbiosInterface::Completed(Ncb* ncb) {
  // Standard layout: the engine's block is the command's first member.
  auto* command = reinterpret_cast<Command*>(ncb);
  NetbiosInterface& owner = *command->owner;
  const std::lock_guard lock(owner.done_mutex_);
  owner.done_.push_back(command);
  owner.any_done_.store(true, std::memory_order_release);
  owner.done_changed_.notify_all();
}

void NetbiosInterface::AwaitPost(const Command* command) {
  // A cancelled command has ended when CANCEL returns, but the engine may still be on its way
  // to post it; the program sees its outcome at once, and the command is not let go before.
  std::unique_lock lock(done_mutex_);
  done_changed_.wait_for(lock, kPostWait,
                         [&] { return std::ranges::find(done_, command) != done_.end(); });
}

uint8_t NetbiosInterface::Translate(const DosNcb& dos, Ncb* ncb) {
  ncb->command = dos.command;
  ncb->lsn = dos.lsn;
  ncb->num = dos.num;
  ncb->length = dos.length;
  ncb->rto = dos.rto;
  ncb->sto = dos.sto;
  ncb->lana_num = dos.lana_num;
  std::memcpy(ncb->name, dos.name, sizeof ncb->name);
  std::memcpy(ncb->callname, dos.callname, sizeof ncb->callname);
  Memory& memory = session_.memory();
  if (UsesBuffer(dos.command)) {
    std::optional<MutableBytes> buffer = memory.At(dos.buffer.value(), dos.length);
    if (!buffer) return netbios::kIllegalBufferLength;
    ncb->buffer = buffer->data();
  }
  switch (CommandOf(dos.command)) {
    case netbios::kChainSend: {
      // The second buffer: its length and far pointer in the call name field.
      Le16 length;
      StoredFarPointer where;
      std::memcpy(&length, dos.callname, sizeof length);
      std::memcpy(&where, dos.callname + sizeof length, sizeof where);
      std::optional<MutableBytes> second = memory.At(where.value(), length);
      if (!second) return netbios::kIllegalBufferLength;
      ncb->chain = netbios::ChainBuffer{.length = length, .buffer = second->data()};
      break;
    }
    case netbios::kReset:
      // DOS asks for its sessions in LSN and its commands in NUM.
      ncb->lsn = 0;
      ncb->num = 0;
      ncb->reset =
          netbios::ResetLimits{.sessions = dos.lsn, .commands = dos.num, .names = 0, .name_one = 0};
      break;
    case netbios::kCancel: {
      // The buffer names the program's block to cancel: the engine knows it by its own.
      const auto found = running_.find(dos.buffer.value().linear());
      if (found == running_.end()) return netbios::kCompletedWhileCancelling;
      ncb->buffer = reinterpret_cast<uint8_t*>(&found->second->ncb);
      break;
    }
    default:
      break;
  }
  return netbios::kGood;
}

void NetbiosInterface::WriteBack(const Command& command) {
  DosNcb dos;
  if (!session_.memory().Read(command.block, &dos)) return;
  const Ncb& ncb = command.ncb;
  const uint8_t code = netbios::Completion(ncb);
  dos.retcode = code;
  dos.lsn = ncb.lsn;
  dos.num = ncb.num;
  dos.length = ncb.length;
  if (GivesCallName(dos.command)) std::memcpy(dos.callname, ncb.callname, sizeof dos.callname);
  dos.cmd_cplt = code;
  static_cast<void>(session_.memory().Write(command.block, dos));
}

uint8_t NetbiosInterface::Submit(FarPointer at, DosNcb& dos) {
  const auto refuse = [&](uint8_t code) {
    dos.retcode = code;
    dos.cmd_cplt = code;
    return code;
  };
  if (!Open()) return refuse(netbios::kInvalidAdapter);
  const uint32_t linear = at.linear();

  auto command = std::make_unique<Command>();
  command->owner = this;
  command->block = at;
  command->post = dos.post.value();
  if (uint8_t code = Translate(dos, &command->ncb)) return refuse(code);

  if ((dos.command & kNoWait) == 0) {
    const uint8_t code = context_->Submit(&command->ncb);
    if (CommandOf(dos.command) == netbios::kCancel && code == netbios::kGood) {
      AwaitPost(reinterpret_cast<Command*>(command->ncb.buffer));
    }
    dos.retcode = code;
    dos.lsn = command->ncb.lsn;
    dos.num = command->ncb.num;
    dos.length = command->ncb.length;
    if (GivesCallName(dos.command)) {
      std::memcpy(dos.callname, command->ncb.callname, sizeof dos.callname);
    }
    dos.cmd_cplt = code;
    return code;
  }

  // A no-wait command: pending until its completion is delivered.
  command->ncb.post = &NetbiosInterface::Completed;
  dos.cmd_cplt = netbios::kReturnPending;
  dos.retcode = netbios::kReturnPending;
  static_cast<void>(session_.memory().Write(at, dos));
  Command* running = command.get();
  running_[linear] = std::move(command);
  const uint8_t code = context_->Submit(&running->ncb);
  if (code != netbios::kGood && netbios::Completion(running->ncb) != netbios::kReturnPending) {
    // Refused at once: it never ran, and posts nothing.
    {
      const std::lock_guard lock(done_mutex_);
      std::erase(done_, running);
    }
    running_.erase(linear);
    return refuse(code);
  }
  if (!session_.memory().Read(at, &dos)) return code;  // a completion may have written it
  dos.retcode = code;
  return code;
}

void NetbiosInterface::Serve(Registers& r) {
  const FarPointer at{r.bx, r.es};
  DosNcb dos;
  if (!session_.memory().Read(at, &dos)) {
    r.set_al(netbios::kInvalidNcbAddress);
    return;
  }
  if (running_.contains(at.linear())) {
    // The block belongs to the command that runs: it is left as it is.
    r.set_al(kNcbStillPending);
    return;
  }
  const uint8_t code = Submit(at, dos);
  static_cast<void>(session_.memory().Write(at, dos));
  r.set_al(code);
  // A command that completed at once is brought up to date, and posts, before the return.
  Deliver(0x5C);
}

void NetbiosInterface::Deliver(uint8_t interrupt) {
  // Every interrupt comes here: without a completion it costs one load.
  if (!any_done_.load(std::memory_order_acquire) && posts_due_.empty()) return;
  std::vector<Command*> done;
  {
    const std::lock_guard lock(done_mutex_);
    done.swap(done_);
    any_done_.store(false, std::memory_order_relaxed);
  }
  for (Command* command : done) {
    const auto found = running_.find(command->block.linear());
    if (found == running_.end() || found->second.get() != command) continue;
    std::unique_ptr<Command> finished = std::move(found->second);
    running_.erase(found);
    WriteBack(*finished);
    if (!finished->post.null()) posts_due_.push_back(std::move(finished));
  }
  if (!PostsAt(interrupt) || in_post_) return;
  in_post_ = true;
  while (!posts_due_.empty()) {
    const std::unique_ptr<Command> command = std::move(posts_due_.front());
    posts_due_.pop_front();
    Registers r;
    r.es = command->block.segment;
    r.bx = command->block.offset;
    r.set_al(netbios::Completion(command->ncb));
    static_cast<void>(session_.Call(command->post, r));
  }
  in_post_ = false;
}

}  // namespace qm::dos
