// The print job list of a server of another kind, on a session whose DOS answers as that
// network's redirector would: a queue list, or printer redirections with their queue entries.

#include "dos/net/jobs/other_queues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dos/net/frame/net.h"
#include "dos/net/jobs/job_list.h"
#include "tests/support/net_rig.h"

namespace qm::net {
namespace {

constexpr uint16_t kEnterKey = 0x1C0D, kDelKey = 0x5300, kDownKey = 0x5000;

// A queue list reply, built field by field.
class QueueList {
 public:
  QueueList() : bytes_(kQueueListSize) { Word(2, kBase); }
  QueueList& Queue(std::string_view name, uint16_t jobs) {
    Word(4, static_cast<uint16_t>(Word(4) + 1));
    queue_ = at_;
    Text(at_, name);
    Word(at_ + 42, jobs);
    at_ += 44;
    return *this;
  }
  // A job of the last queue; its comment goes at `comment_at` of the reply (0: none).
  QueueList& Job(uint16_t number, std::string_view user, uint16_t state, uint32_t spooled,
                 uint32_t size, std::string_view comment = {}, size_t comment_at = 0) {
    Word(at_, number);
    Text(at_ + 2, user);
    Word(at_ + 54, number);
    Word(at_ + 56, state);
    Word(at_ + 62, static_cast<uint16_t>(spooled));
    Word(at_ + 64, static_cast<uint16_t>(spooled >> 16));
    Word(at_ + 66, static_cast<uint16_t>(size));
    Word(at_ + 68, static_cast<uint16_t>(size >> 16));
    if (comment_at != 0) {
      Text(comment_at, comment);
      Word(at_ + 70, static_cast<uint16_t>(kBase + comment_at));
    }
    at_ += 74;
    return *this;
  }
  QueueList& Word(size_t at, uint16_t value) {
    bytes_[at] = static_cast<uint8_t>(value);
    bytes_[at + 1] = static_cast<uint8_t>(value >> 8);
    return *this;
  }
  uint16_t Word(size_t at) const { return static_cast<uint16_t>(bytes_[at] | bytes_[at + 1] << 8); }
  size_t end() const { return at_; }
  const ByteVector& bytes() const { return bytes_; }

  static constexpr uint16_t kBase = 0x3000;

 private:
  void Text(size_t at, std::string_view text) {
    std::memcpy(bytes_.data() + at, text.data(), text.size());
  }
  ByteVector bytes_;
  size_t at_ = 8;
  size_t queue_ = 0;
};

TEST(OtherQueues, AQueueListGivesEveryQueuesJobsWithTheirStatesAndComments) {
  QueueList list;
  list.Queue("LASER", 2)
      .Job(4, "ANNA", 0, 1'767'085'200, 1200, "Monthly figures", 12'000)
      .Job(5, "BERT", 1, 1'767'085'200, 300)
      .Queue("PLOTTER", 2)
      .Job(6, "CARL", 3, 0, 9)
      .Job(7, "DORA", 9, 0, 9);
  const std::vector<OtherJob> jobs = JobsOfQueueList(list.bytes(), "");
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_EQ(jobs[0].number, 4);
  EXPECT_EQ(jobs[0].line.destination.view(), "LASER");
  EXPECT_EQ(jobs[0].line.user.view(), "ANNA");
  EXPECT_EQ(jobs[0].line.comment.view(), "Monthly figures");
  EXPECT_EQ(uint32_t{jobs[0].line.size}, 1200u);
  EXPECT_EQ(jobs[0].spooled, 1'767'085'200u);
  EXPECT_EQ(jobs[1].line.comment.view(), "");
  const uint8_t states[] = {kJobWaiting, kJobHeld, kJobPrinting, kJobSpoolError};
  for (size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(jobs[i].line.state, states[i]) << i;
  // The printer filter picks queues by name.
  const std::vector<OtherJob> plotter = JobsOfQueueList(list.bytes(), "PLOT*");
  ASSERT_EQ(plotter.size(), 2u);
  EXPECT_EQ(plotter[0].line.user.view(), "CARL");

  // The details: copies 1, the job number plus one, the spooling time as a date.
  const QUEUE_ENTRY entry = EntryOf(jobs[0]);
  EXPECT_EQ(uint32_t{entry.QE_sequence}, 5u);
  EXPECT_EQ(uint16_t{entry.QE_copies}, 1);
  EXPECT_EQ(entry.QE_date.year(), 2025u);
}

TEST(OtherQueues, CountsAndPointersThatRunPastTheBufferAreNotFollowed) {
  // A job count that runs past the 17,408 bytes: the jobs that fit are read, then the reading
  // stops; a comment pointer below the base or past the end gives no comment.
  QueueList list;
  list.Queue("LASER", 2).Job(1, "ANNA", 0, 0, 10).Job(2, "BERT", 0, 0, 10);
  list.Queue("WIDE", 60000).Job(3, "CARL", 0, 0, 10);
  list.Word(list.end() - 74 + 70, 0x1000);  // below the base
  const std::vector<OtherJob> jobs = JobsOfQueueList(list.bytes(), "");
  EXPECT_EQ(jobs.size(), 2 + (kQueueListSize - (8 + 2 * 44 + 2 * 74)) / 74);
  EXPECT_EQ(jobs[2].line.comment.view(), "");

  QueueList far;
  far.Queue("LASER", 1).Job(1, "ANNA", 0, 0, 10);
  far.Word(8 + 44 + 70, static_cast<uint16_t>(QueueList::kBase + kQueueListSize - 3));
  std::memcpy(const_cast<uint8_t*>(far.bytes().data()) + kQueueListSize - 3, "ABC", 3);
  ASSERT_EQ(JobsOfQueueList(far.bytes(), "").size(), 1u);
  EXPECT_EQ(JobsOfQueueList(far.bytes(), "")[0].line.comment.view(), "ABC");

  // More queues than the buffer holds, a reply too short for its header, a bad result.
  QueueList many;
  many.Word(4, 0xFFFF);
  EXPECT_TRUE(JobsOfQueueList(many.bytes(), "").empty());
  EXPECT_TRUE(JobsOfQueueList(Bytes(list.bytes().data(), 7), "").empty());
  QueueList refused = list;
  refused.Word(0, 1);
  EXPECT_TRUE(JobsOfQueueList(refused.bytes(), "").empty());
}

// The screen, on a session whose DOS answers for \\FAR.
class OtherServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.ok()) << rig_.error();
    dos::Session& session = rig_.session();
    dos_vector_ = session.Vector(0x21);
    Result<FarPointer> site = session.AddBreakpoint([this](dos::Session& s, Registers& r) {
      const auto answer = answers_.find(r.ax);
      if (answer != answers_.end()) return answer->second(r);
      static_cast<void>(s.Call(dos_vector_, r));
    });
    ASSERT_TRUE(site.ok());
    session.SetVector(0x21, *site);
    answers_[0x5FA2] = [this](Registers& r) {
      commands_.push_back({Path(r.es, r.di), r.bl(), r.dx, r.cx});
      if (refusal_ != 0) return r.Fail(refusal_);
      r.Succeed();
    };
  }
  void TearDown() override {
    if (rig_.ok()) rig_.session().SetVector(0x21, dos_vector_);
  }
  std::string Path(uint16_t segment, uint16_t offset) {
    return std::string(rig_.session().memory().String({offset, segment}).value_or(""));
  }
  void Put(FarPointer at, Bytes bytes) { ASSERT_TRUE(rig_.session().memory().Put(at, bytes)); }
  test::NetRig::Outcome Show(std::vector<test::NetRig::Step> steps) {
    return rig_.Run(
        [](Net& net) { ShowPrintJobs(net, SelectedServer{.path = "\\\\FAR", .kind = 1}); },
        std::move(steps));
  }

  struct Command {
    std::string path;
    uint8_t command;
    uint16_t dx, cx;
    friend bool operator==(const Command&, const Command&) = default;
  };

  test::NetRig rig_;
  FarPointer dos_vector_;
  std::map<uint16_t, std::function<void(Registers&)>> answers_;
  std::vector<Command> commands_;
  uint16_t refusal_ = 0;
};

TEST_F(OtherServer, ItsQueueListIsShownAndJobsAreControlledByNumberAsTheirStatesAllow) {
  answers_[0x5F8F] = [this](Registers& r) {
    ByteVector detail(66);
    detail[62] = 1;
    detail[64] = 2;
    Put({r.si, r.ds}, detail);
    r.Succeed();
  };
  QueueList list;
  list.Queue("LASER", 2)
      .Job(4, "ANNA", 0, 1'767'085'200, 1200, "Monthly figures", 12'000)
      .Job(5, "BERT", 3, 1'767'085'200, 300);
  answers_[0x5F8E] = [this, list](Registers& r) {
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, kQueueListSize);
    EXPECT_EQ(Path(r.es, r.di), "\\\\FAR");
    Put({r.si, r.ds}, list.bytes());
    r.Succeed();
  };
  const test::NetRig::Outcome held = Show({
      {"Viewing Jobs For All Printers on Computer \\\\FAR", "", {kEnterKey}},
      {" Controlling the Selected Print Job", "h"},
      {"Viewing Jobs", ""},
  });
  ASSERT_TRUE(held.done) << held.failed << "\n" << held.screen;
  EXPECT_EQ(commands_, (std::vector<Command>{{"\\\\FAR", 7, 4, 0}}));
  // A printing job can be neither held nor released: a beep, no call. (The beep drops what
  // was typed meanwhile, so the script ends there.)
  const test::NetRig::Outcome refused = Show({
      {"Viewing Jobs", "", {kDownKey, kEnterKey}},
      {" Controlling the Selected Print Job", "r"},
      {"Viewing Jobs", ""},
  });
  ASSERT_TRUE(refused.done) << refused.failed << "\n" << refused.screen;
  EXPECT_EQ(commands_.size(), 1u);
  const test::NetRig::Outcome outcome = Show({
      {"Viewing Jobs", "", {kDownKey, kEnterKey}},
      {" Controlling the Selected Print Job", "s"},
      {" Detailed Print Job Information", ""},
  });
  ASSERT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_NE(outcome.screen.find("Sequence Number: 6"), std::string::npos) << outcome.screen;
  EXPECT_NE(outcome.screen.find("Copies: 1"), std::string::npos) << outcome.screen;
  EXPECT_NE(outcome.screen.find("Status: PRINTING"), std::string::npos) << outcome.screen;

  // The list's rows in the sequence view's columns, and the server's error codes mapped:
  // 116 is shown as error 5.
  refusal_ = 116;
  const test::NetRig::Outcome deleted = Show({
      {"Monthly figures", "", {kDelKey}},
      {"Press Enter to Delete the Print Job (Esc to Cancel Delete)", "", {kEnterKey}},
      {"Access denied", ""},
  });
  ASSERT_TRUE(deleted.done) << deleted.failed << "\n" << deleted.screen;
  EXPECT_EQ(commands_.back(), (Command{"\\\\FAR", 6, 4, 0}));
}

TEST_F(OtherServer, WithoutAQueueListTheRedirectedPrintersQueuesAreRead) {
  answers_[0x5F8F] = [](Registers& r) { r.Fail(1); };
  // LPT1 and LPT3 go to \\FAR, LPT2 to \\FARTHER, K: is a drive.
  const struct {
    uint8_t type;
    std::string local, network;
  } redirections[] = {{3, "LPT1", "\\\\FAR\\LASER"},
                      {3, "LPT2", "\\\\FARTHER\\LASER"},
                      {4, "K:", "\\\\FAR\\DATA"},
                      {3, "LPT3", "\\\\FAR\\PLOTTER"},
                      {3, "LPT1", "\\\\FAR\\LASER"}};
  answers_[0x5F02] = [&, this](Registers& r) {
    if (r.bx >= std::size(redirections)) return r.Fail(18);
    const auto& entry = redirections[r.bx];
    std::string local = entry.local + '\0';
    std::string network = entry.network + '\0';
    Put({r.si, r.ds}, AsBytes(local));
    Put({r.di, r.es}, AsBytes(network));
    r.bx = entry.type;
    r.Succeed();
  };
  std::vector<std::string> read_on;
  answers_[0x5FA0] = [&, this](Registers& r) {
    const std::string device = Path(r.es, r.di);
    read_on.push_back(device + ":" + std::to_string(r.bx));
    if (r.bx >= 2) return r.Fail(18);
    QUEUE_ENTRY entry{};
    entry.QE_status = kJobWaiting;
    entry.QE_type = r.bx == 1 && device == "LPT3" ? kQueueMail : kQueuePrintJob;
    entry.QE_sequence = 100 + r.bx;
    entry.QE_user.Assign("ANNA");
    entry.QE_destination.Assign(device == "LPT1" ? "LASER" : "PLOTTER");
    entry.QE_comment.Assign(device + " job " + std::to_string(r.bx));
    ASSERT_TRUE(rig_.session().memory().Write({r.si, r.ds}, entry));
    r.Succeed();
  };
  const test::NetRig::Outcome outcome = Show({
      {"LPT3 job 0", "", {kEnterKey}},
      {" Controlling the Selected Print Job", "d"},
      {"Viewing Jobs", ""},
  });
  ASSERT_TRUE(outcome.done) << outcome.failed << "\n" << outcome.screen;
  EXPECT_NE(outcome.screen.find("LPT1 job 1"), std::string::npos) << outcome.screen;
  // The mail on LPT3 is no print job; \\FARTHER's printer and the drive are not read.
  EXPECT_EQ(outcome.screen.find("LPT3 job 1"), std::string::npos) << outcome.screen;
  EXPECT_EQ(std::count(read_on.begin(), read_on.end(), "LPT2:0"), 0);
  EXPECT_EQ(std::count(read_on.begin(), read_on.end(), "LPT1:0"), 2);  // read once a listing
  ASSERT_EQ(commands_.size(), 1u);
  EXPECT_EQ(commands_[0], (Command{"LPT1", 6, 100, 0}));
}

}  // namespace
}  // namespace qm::net
