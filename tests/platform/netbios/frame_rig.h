#pragma once

// A station of the frame wire for tests: a link over some port, run by a loop thread of its own
// as the machine's name service runs it, and the client's side of its sessions.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/netbios/config.h"
#include "platform/netbios/frame_link.h"
#include "platform/netbios/ncb.h"

namespace qm::netbios::frames::testing {

using namespace std::chrono_literals;

// Short enough for a test, long enough for a loaded machine.
constexpr Timing kQuick{std::chrono::milliseconds(20),   std::chrono::milliseconds(200),
                        std::chrono::milliseconds(5000), std::chrono::milliseconds(1000),
                        std::chrono::milliseconds(300),  3,
                        std::chrono::milliseconds(100),  5};

// Accepts every call but to a name beginning with X (not there) or Y (no one listens).
class Station : public Link::Owner {
 public:
  Station(Port& port, Timing timing) : port_(port), link_(port, *this, timing) {}
  ~Station() override { Stop(); }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    stop_ = true;
    link_.Poke();
    if (thread_.joinable()) thread_.join();
  }

  void OnFrame(const frames::Station&, const Header&, Bytes) override {}
  void OnCall(uint32_t call, const frames::Station&, const wire::Name& called,
              const wire::Name&) override {
    if (called[0] == 'X') return link_.Refuse(call, wire::Refusal::kCalledNotPresent);
    if (called[0] == 'Y') return link_.Refuse(call, wire::Refusal::kNotListeningOnCalled);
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
  CallResult Call(const frames::Station& to, std::string_view name) {
    ended_ = {};
    std::future<CallResult> result = ended_.get_future();
    OnLoop([this, to, name] { link_.Call(1, to, MakeName(name), MakeName("CALLER")); });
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
  frames::Station station() const { return port_.station(); }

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

  Port& port_;
  Link link_;
  std::thread thread_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<host::Fd> accepted_;
  std::vector<std::function<void()>> work_;
  std::promise<CallResult> ended_;
};

// The client's side of a session: the messages of NetBIOS over TCP on a stream.
inline void SendMessage(int fd, const ByteVector& message) {
  const auto head = wire::EncodeSessionHeader(
      {wire::SessionType::kMessage, static_cast<uint32_t>(message.size())});
  ByteVector bytes(head.begin(), head.end());
  bytes.insert(bytes.end(), message.begin(), message.end());
  ASSERT_EQ(host::WriteAll(fd, bytes), NO_ERROR);
}

inline bool ReadExactly(int fd, uint8_t* into, size_t count) {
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

// The next message, or nullopt at the end of the stream (`abnormal` tells how it ended).
inline std::optional<ByteVector> ReceiveMessage(int fd, bool* abnormal = nullptr) {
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

inline ByteVector Pattern(size_t size, uint32_t seed) {
  ByteVector bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + seed * 7) >> 3);
  return bytes;
}

struct Opened {
  host::Fd caller, callee;
};

// Calls `callee` at `address` (its station as the wire shows it; its port's by default).
inline Opened Open(Station& caller, Station& callee,
                   std::optional<frames::Station> address = std::nullopt) {
  const frames::Station to = address.value_or(callee.station());
  CallResult result = caller.Call(to, "SERVER");
  EXPECT_EQ(result.code, kGood);
  EXPECT_EQ(result.peer, to);
  return {std::move(result.fd), callee.TakeAccepted()};
}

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

// Messages of every size to a frame's and beyond, both ways at once, each arriving once and in
// order; then a hang-up that reaches the other end behind the last message, after which both
// links forget the session.
inline void ExchangeAndHangUp(Station& caller, Station& callee, size_t piece,
                              std::optional<frames::Station> address = std::nullopt) {
  const size_t sizes[] = {0, 1, piece - 1, piece, piece + 1, 4096, 65535, kMaxMessage};
  Opened session = Open(caller, callee, address);
  ASSERT_TRUE(session.caller && session.callee);
  Writers writers(session);
  writers.Start([&] {
    for (size_t round = 0; round < 2; ++round) {
      for (size_t i = 0; i < std::size(sizes); ++i) {
        SendMessage(session.caller.get(), Pattern(sizes[i], static_cast<uint32_t>(i)));
      }
    }
  });
  writers.Start([&] {
    for (size_t i = 0; i < std::size(sizes); ++i) {
      SendMessage(session.callee.get(), Pattern(sizes[i] / 2, static_cast<uint32_t>(i + 50)));
    }
  });
  for (size_t round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const std::optional<ByteVector> got = ReceiveMessage(session.callee.get());
      ASSERT_TRUE(got) << "message " << i;
      EXPECT_EQ(*got, Pattern(sizes[i], static_cast<uint32_t>(i))) << "message " << i;
    }
  }
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const std::optional<ByteVector> got = ReceiveMessage(session.caller.get());
    ASSERT_TRUE(got) << "answer " << i;
    EXPECT_EQ(*got, Pattern(sizes[i] / 2, static_cast<uint32_t>(i + 50)));
  }
  writers.Join();

  SendMessage(session.caller.get(), Pattern(3000, 9));
  session.caller.reset();
  EXPECT_EQ(ReceiveMessage(session.callee.get()), Pattern(3000, 9));
  bool abnormal = false;
  EXPECT_FALSE(ReceiveMessage(session.callee.get(), &abnormal));
  EXPECT_FALSE(abnormal);
  session.callee.reset();
  for (int i = 0; i < 200 && (caller.Sessions() || callee.Sessions()); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(caller.Sessions(), 0u);
  EXPECT_EQ(callee.Sessions(), 0u);
}

}  // namespace qm::netbios::frames::testing
