#include "platform/netbios/frame_link.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <random>

#include "tests/platform/netbios/frame_rig.h"

namespace qm::netbios::frames::testing {
namespace {

// What the wire does to frames on their way.
struct Faults {
  int drop = 0;     // percent
  int repeat = 0;   // percent
  int reorder = 0;  // percent: held back behind the next frame
  bool cut = false;
};

class Wire;

class WirePort : public Port {
 public:
  WirePort(Wire& wire, uint8_t last, uint16_t piece)
      : wire_(wire), station_{0x02, 0, 0, 0, 0, last}, piece_(piece) {}
  bool Send(const frames::Station& to, Bytes header, Bytes data) override;
  frames::Station station() const override { return station_; }
  uint16_t piece_size() const override { return piece_; }

 private:
  Wire& wire_;
  frames::Station station_;
  uint16_t piece_;
};

// Two stations on one wire in memory.
class Wire {
 public:
  explicit Wire(Faults faults = {}, uint16_t piece = 1480)
      : faults_(faults), ports_{{*this, 1, piece}, {*this, 2, piece}} {
    a_.emplace(ports_[0], kQuick);
    b_.emplace(ports_[1], kQuick);
    a_->Start();
    b_->Start();
  }
  ~Wire() {
    a_->Stop();
    b_->Stop();
  }
  Station& a() { return *a_; }
  Station& b() { return *b_; }
  void SetFaults(Faults faults) {
    const std::lock_guard lock(mutex_);
    faults_ = faults;
  }

  void Carry(const frames::Station& from, Bytes header, Bytes data) {
    Station& to = from == a_->station() ? *b_ : *a_;
    ByteVector frame(header.begin(), header.end());
    frame.insert(frame.end(), data.begin(), data.end());
    frame.resize(std::max<size_t>(frame.size(), 46));  // the card pads short frames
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
    for (const ByteVector& bytes : now) to.link().Deliver(from, bytes);
  }

 private:
  std::mutex mutex_;
  Faults faults_;
  std::mt19937 random_{7};
  std::optional<std::pair<Station*, ByteVector>> held_;
  WirePort ports_[2];
  std::optional<Station> a_, b_;
};

bool WirePort::Send(const frames::Station& to, Bytes header, Bytes data) {
  if (to == station_) return false;
  wire_.Carry(station_, header, data);
  return true;
}

TEST(FrameLink, MessagesArriveOnceInOrderBothWaysEvenOverABadWire) {
  const Faults bad_wires[] = {{}, {10, 5, 10, false}, {25, 10, 20, false}};
  for (const Faults& faults : bad_wires) {
    SCOPED_TRACE(::testing::Message() << "drop " << faults.drop << "% repeat " << faults.repeat
                                      << "% reorder " << faults.reorder << "%");
    Wire wire(faults);
    ExchangeAndHangUp(wire.a(), wire.b(), 1480);
  }
}

TEST(FrameLink, AClientThatDoesNotReadClosesTheWindowAndLosesNothing) {
  Wire wire({5, 0, 5, false});
  Opened session = Open(wire.a(), wire.b());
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
  EXPECT_EQ(wire.a().Call(wire.b().station(), "XNOBODY").code, kNoAnswer);
  EXPECT_EQ(wire.a().Call(wire.b().station(), "YNOLISTEN").code, kSessionRejected);
  // Lost answers are asked again; a repeated call opens one session.
  wire.SetFaults({40, 30, 0, false});
  Opened session = Open(wire.a(), wire.b());
  ASSERT_TRUE(session.caller && session.callee);
  wire.SetFaults({});
  SendMessage(session.caller.get(), Pattern(10, 1));
  EXPECT_EQ(ReceiveMessage(session.callee.get()), Pattern(10, 1));
  EXPECT_EQ(wire.b().Sessions(), 1u);
  wire.SetFaults({0, 0, 0, true});
  const auto start = Clock::now();
  EXPECT_EQ(wire.a().Call(wire.b().station(), "SERVER").code, kSessionRejected);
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
    Opened session = Open(wire.a(), wire.b());
    ASSERT_TRUE(session.caller && session.callee);
    // The first message's acknowledgement may still be on its way when the wire goes silent,
    // so the link may count from that message: the least time is counted from before it.
    const auto first = Clock::now();
    SendMessage(session.caller.get(), Pattern(100, 1));
    EXPECT_EQ(ReceiveMessage(session.callee.get()), Pattern(100, 1));
    wire.SetFaults({0, 0, 0, true});
    const auto start = Clock::now();
    if (c.sending) SendMessage(session.caller.get(), Pattern(5000, 2));
    bool abnormal = false;
    EXPECT_FALSE(ReceiveMessage(session.caller.get(), &abnormal));
    EXPECT_TRUE(abnormal);
    const auto end = Clock::now();
    // Idle: the probes go unanswered (counted from what was heard last, a little before);
    // sending: the data stays unacknowledged.
    EXPECT_GE(end - first,
              c.sending ? kQuick.unacknowledged : kQuick.idle + kQuick.probe * (kQuick.probes - 1));
    EXPECT_LT(end - start, kQuick.unacknowledged + 2s);
    EXPECT_EQ(wire.a().Sessions(), 0u);
  }
}

}  // namespace
}  // namespace qm::netbios::frames::testing
