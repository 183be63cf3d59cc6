#include "platform/netbios/frame_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "platform/netbios/config.h"
#include "platform/netbios/ncb.h"

namespace qm::netbios::frames {
namespace {

using namespace std::chrono_literals;

// Short enough for a test, long enough for a loaded machine.
constexpr Timing kQuick{std::chrono::milliseconds(20),   std::chrono::milliseconds(200),
                        std::chrono::milliseconds(5000), std::chrono::milliseconds(1000),
                        std::chrono::milliseconds(300),  3,
                        std::chrono::milliseconds(100),  5};

// What the card does to frames on their way.
struct Faults {
  int drop = 0;     // percent
  int repeat = 0;   // percent
  int reorder = 0;  // percent: held back behind the next frame
  bool cut = false;
};

class Side;

// Two stations on one wire, each with its link and its loop thread.
class Wire {
 public:
  explicit Wire(Faults faults = {}, uint16_t piece = 1480, Timing timing = kQuick);
  ~Wire();
  Side& a() { return *a_; }
  Side& b() { return *b_; }
  void Carry(Side& from, Side& to, Bytes header, Bytes data);
  void SetFaults(Faults faults) {
    const std::lock_guard lock(mutex_);
    faults_ = faults;
  }
  int frames() const { return frames_; }

 private:
  std::mutex mutex_;
  Faults faults_;
  std::mt19937 random_{7};
  std::optional<std::pair<Side*, ByteVector>> held_;
  std::atomic<int> frames_ = 0;
  std::unique_ptr<Side> a_, b_;
};

class Side : public Port, public Link::Owner {
 public:
  Side(Wire& wire, uint8_t last, uint16_t piece, Timing timing)
      : wire_(wire), station_{0x02, 0, 0, 0, 0, last}, piece_(piece), link_(*this, *this, timing) {}
  ~Side() override { Stop(); }
  void Connect(Side* other) { other_ = other; }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    stop_ = true;
    link_.Poke();
    if (thread_.joinable()) thread_.join();
  }

  bool Send(const Station& to, Bytes header, Bytes data) override {
    if (to == station_) return false;
    wire_.Carry(*this, *other_, header, data);
    return true;
  }
  Station station() const override { return station_; }
  uint16_t piece_size() const override { return piece_; }

  void OnFrame(const Station&, const Header&, Bytes) override {}
  void OnCall(uint32_t call, const Station&, const wire::Name& called, const wire::Name&) override {
    if (called[0] == 'X') {
      link_.Refuse(call, wire::Refusal::kCalledNotPresent);
      return;
    }
    if (called[0] == 'Y') {
      link_.Refuse(call, wire::Refusal::kNotListeningOnCalled);
      return;
    }
    Result<host::Fd> fd = link_.Accept(call);
    const std::lock_guard lock(mutex_);
    accepted_.push_back(fd.ok() ? std::move(*fd) : host::Fd());
    changed_.notify_all();
  }
  void OnCallEnded(uint32_t, CallResult result) override { ended_.set_value(std::move(result)); }

  // Runs `work` on the link's thread.
  void OnLoop(std::function<void()> work) {
    {
      const std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
    }
    link_.Poke();
  }
  CallResult Call(const Side& to, std::string_view name) {
    ended_ = {};
    std::future<CallResult> result = ended_.get_future();
    OnLoop([this, &to, name] { link_.Call(1, to.station(), MakeName(name), MakeName("CALLER")); });
    return result.get();
  }
  host::Fd TakeAccepted() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return !accepted_.empty(); });
    if (accepted_.empty()) return host::Fd();
    host::Fd fd = std::move(accepted_.front());
    accepted_.erase(accepted_.begin());
    return fd;
  }
  size_t Sessions() {
    std::promise<size_t> count;
    OnLoop([&] { count.set_value(link_.sessions()); });
    return count.get_future().get();
  }
  Link& link() { return link_; }

 private:
  void Run() {
    std::vector<pollfd> fds;
    while (!stop_) {
      fds.clear();
      link_.Collect(fds);
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::min(link_.NextDeadline(), Clock::now() + 100ms) - Clock::now());
      ::poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(0, wait.count() + 1)));
      link_.Serve(fds);
      link_.OnTimers();
      std::vector<std::function<void()>> work;
      {
        const std::lock_guard lock(mutex_);
        work.swap(work_);
      }
      for (auto& job : work) job();
    }
  }

  Wire& wire_;
  Station station_;
  uint16_t piece_;
  Link link_;
  Side* other_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<host::Fd> accepted_;
  std::vector<std::function<void()>> work_;
  std::promise<CallResult> ended_;
};

Wire::Wire(Faults faults, uint16_t piece, Timing timing)
    : faults_(faults),
      a_(std::make_unique<Side>(*this, 1, piece, timing)),
      b_(std::make_unique<Side>(*this, 2, piece, timing)) {
  a_->Connect(b_.get());
  b_->Connect(a_.get());
  a_->Start();
  b_->Start();
}

Wire::~Wire() {
  a_->Stop();
  b_->Stop();
}

void Wire::Carry(Side& from, Side& to, Bytes header, Bytes data) {
  ByteVector frame(header.begin(), header.end());
  frame.insert(frame.end(), data.begin(), data.end());
  frame.resize(std::max<size_t>(frame.size(), 46));  // the card pads short frames
  ++frames_;
  std::vector<ByteVector> now;
  {
    const std::lock_guard lock(mutex_);
    if (faults_.cut) return;
    std::uniform_int_distribution<int> percent(0, 99);
    if (percent(random_) < faults_.drop) return;
    if (!held_ && percent(random_) < faults_.reorder) {
      held_.emplace(&to, std::move(frame));
      return;
    }
    now.push_back(frame);
    if (percent(random_) < faults_.repeat) now.push_back(frame);
    if (held_ && held_->first == &to) {
      now.push_back(std::move(held_->second));
      held_.reset();
    }
  }
  for (const ByteVector& bytes : now) to.link().Deliver(from.station(), bytes);
}

// The client's side of a session: the messages of NetBIOS over TCP on a stream.
void SendMessage(int fd, const ByteVector& message) {
  const auto head = wire::EncodeSessionHeader(
      {wire::SessionType::kMessage, static_cast<uint32_t>(message.size())});
  ByteVector bytes(head.begin(), head.end());
  bytes.insert(bytes.end(), message.begin(), message.end());
  ASSERT_EQ(host::WriteAll(fd, bytes), NO_ERROR);
}

bool ReadExactly(int fd, uint8_t* into, size_t count) {
  while (count > 0) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) return false;
    const ssize_t got = ::recv(fd, into, count, 0);
    if (got <= 0) return false;
    into += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

// The next message, or nullopt at the end of the stream (`ended` tells how it ended).
std::optional<ByteVector> ReceiveMessage(int fd, bool* abnormal = nullptr) {
  uint8_t head[4];
  if (!ReadExactly(fd, head, 4)) return std::nullopt;
  const std::optional<wire::SessionHeader> parsed = wire::ParseSessionHeader(head);
  if (!parsed || parsed->type != wire::SessionType::kMessage) {
    if (abnormal) *abnormal = true;
    return std::nullopt;
  }
  ByteVector message(parsed->length);
  if (!ReadExactly(fd, message.data(), message.size())) return std::nullopt;
  return message;
}

ByteVector Pattern(size_t size, uint32_t seed) {
  ByteVector bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + seed * 7) >> 3);
  return bytes;
}

struct Opened {
  host::Fd caller, callee;
};

// Threads that write to a session; a test that fails ends the session so that they return.
class Writers {
 public:
  explicit Writers(Opened& session) : session_(session) {}
  ~Writers() {
    if (session_.caller) ::shutdown(session_.caller.get(), SHUT_RDWR);
    if (session_.callee) ::shutdown(session_.callee.get(), SHUT_RDWR);
    for (std::thread& thread : threads_) thread.join();
  }
  void Start(std::function<void()> work) { threads_.emplace_back(std::move(work)); }
  void Join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  Opened& session_;
  std::vector<std::thread> threads_;
};

Opened Open(Wire& wire) {
  CallResult result = wire.a().Call(wire.b(), "SERVER");
  EXPECT_EQ(result.code, kGood);
  EXPECT_EQ(result.peer, wire.b().station());
  return {std::move(result.fd), wire.b().TakeAccepted()};
}

const size_t kSizes[] = {0, 1, 1479, 1480, 1481, 4096, 65535, kMaxMessage};

TEST(FrameLink, MessagesArriveOnceInOrderBothWaysEvenOverABadWire) {
  const Faults bad_wires[] = {{}, {10, 5, 10, false}, {25, 10, 20, false}};
  for (const Faults& faults : bad_wires) {
    SCOPED_TRACE(testing::Message() << "drop " << faults.drop << "% repeat " << faults.repeat
                                    << "% reorder " << faults.reorder << "%");
    Wire wire(faults);
    Opened session = Open(wire);
    ASSERT_TRUE(session.caller && session.callee);
    Writers writers(session);
    writers.Start([&] {
      for (size_t round = 0; round < 2; ++round) {
        for (size_t i = 0; i < std::size(kSizes); ++i) {
          SendMessage(session.caller.get(), Pattern(kSizes[i], static_cast<uint32_t>(i)));
        }
      }
    });
    writers.Start([&] {
      for (size_t i = 0; i < std::size(kSizes); ++i) {
        SendMessage(session.callee.get(), Pattern(kSizes[i] / 2, static_cast<uint32_t>(i + 50)));
      }
    });
    for (size_t round = 0; round < 2; ++round) {
      for (size_t i = 0; i < std::size(kSizes); ++i) {
        const std::optional<ByteVector> got = ReceiveMessage(session.callee.get());
        ASSERT_TRUE(got) << "message " << i;
        EXPECT_EQ(*got, Pattern(kSizes[i], static_cast<uint32_t>(i))) << "message " << i;
      }
    }
    for (size_t i = 0; i < std::size(kSizes); ++i) {
      const std::optional<ByteVector> got = ReceiveMessage(session.caller.get());
      ASSERT_TRUE(got) << "answer " << i;
      EXPECT_EQ(*got, Pattern(kSizes[i] / 2, static_cast<uint32_t>(i + 50)));
    }
    writers.Join();

    // A hang-up reaches the other end behind the last message, and both links forget the
    // session.
    SendMessage(session.caller.get(), Pattern(3000, 9));
    session.caller.reset();
    EXPECT_EQ(ReceiveMessage(session.callee.get()), Pattern(3000, 9));
    bool abnormal = false;
    EXPECT_FALSE(ReceiveMessage(session.callee.get(), &abnormal));
    EXPECT_FALSE(abnormal);
    session.callee.reset();
    for (int i = 0; i < 200 && (wire.a().Sessions() || wire.b().Sessions()); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(wire.a().Sessions(), 0u);
    EXPECT_EQ(wire.b().Sessions(), 0u);
  }
}

TEST(FrameLink, AClientThatDoesNotReadClosesTheWindowAndLosesNothing) {
  Wire wire({5, 0, 5, false});
  Opened session = Open(wire);
  ASSERT_TRUE(session.caller && session.callee);
  constexpr size_t kMessages = 40;  // 2.6 MB: more than the socket and the backlog hold
  Writers writers(session);
  writers.Start([&] {
    for (size_t i = 0; i < kMessages; ++i) {
      SendMessage(session.caller.get(), Pattern(65535, static_cast<uint32_t>(i)));
    }
  });
  std::this_thread::sleep_for(1500ms);  // the window closes; the sender looks now and then
  for (size_t i = 0; i < kMessages; ++i) {
    const std::optional<ByteVector> got = ReceiveMessage(session.callee.get());
    ASSERT_TRUE(got) << "message " << i;
    ASSERT_EQ(*got, Pattern(65535, static_cast<uint32_t>(i))) << "message " << i;
  }
}

TEST(FrameLink, CallsThatAreRefusedOrUnansweredEndWithTheirCodes) {
  Wire wire;
  EXPECT_EQ(wire.a().Call(wire.b(), "XNOBODY").code, kNoAnswer);
  EXPECT_EQ(wire.a().Call(wire.b(), "YNOLISTEN").code, kSessionRejected);
  // Lost answers are asked again; a repeated call opens one session.
  wire.SetFaults({40, 30, 0, false});
  Opened session = Open(wire);
  ASSERT_TRUE(session.caller && session.callee);
  wire.SetFaults({});
  SendMessage(session.caller.get(), Pattern(10, 1));
  EXPECT_EQ(ReceiveMessage(session.callee.get()), Pattern(10, 1));
  EXPECT_EQ(wire.b().Sessions(), 1u);
  wire.SetFaults({0, 0, 0, true});
  const auto start = Clock::now();
  EXPECT_EQ(wire.a().Call(wire.b(), "SERVER").code, kSessionRejected);
  EXPECT_GE(Clock::now() - start, kQuick.call_retry * (kQuick.call_tries - 1));
}

TEST(FrameLink, APeerThatGoesSilentEndsTheSessionAbnormally) {
  struct Case {
    const char* what;
    bool sending;
  };
  for (const Case& c : {Case{"idle", false}, Case{"sending", true}}) {
    SCOPED_TRACE(c.what);
    Wire wire;
    Opened session = Open(wire);
    ASSERT_TRUE(session.caller && session.callee);
    SendMessage(session.caller.get(), Pattern(100, 1));
    EXPECT_EQ(ReceiveMessage(session.callee.get()), Pattern(100, 1));
    wire.SetFaults({0, 0, 0, true});
    const auto start = Clock::now();
    if (c.sending) SendMessage(session.caller.get(), Pattern(5000, 2));
    bool abnormal = false;
    EXPECT_FALSE(ReceiveMessage(session.caller.get(), &abnormal));
    EXPECT_TRUE(abnormal);
    const auto took = Clock::now() - start;
    // Idle: the probes go unanswered; sending: the data stays unacknowledged.
    EXPECT_GE(took, c.sending ? kQuick.unacknowledged : kQuick.idle + kQuick.probe * kQuick.probes);
    EXPECT_LT(took, kQuick.unacknowledged + 2s);
    EXPECT_EQ(wire.a().Sessions(), 0u);
  }
}

}  // namespace
}  // namespace qm::netbios::frames
