/*
 * Exercises queues that one process creates and reads while others open them by name and write.
 * Parent and child processes share the queue's name and meet at pipes or short sleeps, and a child
 * reports through its exit status, where zero means that every step passed. The tests cover the
 * order of elements, peeking and reading by element code, waiting readers, and what writers see
 * once the reader has closed or been killed. ReadAll drains a queue without waiting, so whatever
 * it should return must be written before it is called.
 */
#include "platform/os2/queues.h"

#include <gmock/gmock.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/platform/os2/ipc_rig.h"

namespace qm::os2 {
namespace {

using QueueTest = IpcTest;
using testing::ElementsAre;

constexpr char kName[] = "\\QUEUES\\ORVD_XDS\\SNB_MOD";

// One element as its reader received it. The defaulted comparison lets ElementsAre match whole
// elements, priority and writer's process id included.
struct Taken {
  uint32_t request;
  std::string data;
  uint32_t priority;
  uint32_t pid;
  bool operator==(const Taken&) const = default;
};
// googletest finds this by its name and argument type and uses it to show an element in failure
// messages.
void PrintTo(const Taken& t, std::ostream* out) {
  *out << t.request << " " << t.data << " p" << t.priority << " pid" << t.pid;
}

// Reads what waits, without waiting.
std::vector<Taken> ReadAll(HQUEUE queue) {
  std::vector<Taken> taken;
  for (;;) {
    RequestData request;
    ByteVector data;
    uint8_t priority = 0;
    // Element code 0 takes whichever element is next in the queue's order. Any error ends the
    // loop; for an owner with a valid handle that is expected to be ERROR_QUE_EMPTY.
    if (DosReadQueue(queue, &request, &data, 0, DCWW_NOWAIT, &priority) != NO_ERROR) break;
    taken.push_back({request.request, std::string(AsText(data)), priority, request.pid});
  }
  return taken;
}

TEST_F(QueueTest, ElementsFromAnotherProcessComeInPriorityOrder) {
  HQUEUE queue = 0;
  ASSERT_EQ(DosCreateQueue(&queue, QUE_PRIORITY, kName), NO_ERROR);
  const uint32_t parent = static_cast<uint32_t>(getpid());
  // Each failing step returns its own number, so the status given by WaitChild tells which one
  // went wrong.
  const pid_t child = StartChild([&] {
    uint32_t owner = 0;
    HQUEUE writer = 0;
    // Spelled in lower case on purpose of the check: queue names match regardless of case.
    if (DosOpenQueue(&owner, &writer, "\\queues\\orvd_xds\\snb_mod") != NO_ERROR) return 1;
    if (owner != parent) return 2;
    // Priorities run up to 15, which is accepted below. The refused element must not be queued
    // either, or the count of 5 would be 6.
    if (DosWriteQueue(writer, 1, AsBytes("low-a"), 16) != ERROR_QUE_INVALID_PRIORITY) return 3;
    ByteVector unused;
    RequestData request;
    // Only the process that created the queue may read it; a handle got by opening is good for
    // writing and querying.
    if (DosReadQueue(writer, &request, &unused, 0, DCWW_NOWAIT, nullptr) !=
        ERROR_QUE_PROC_NOT_OWNED) {
      return 4;
    }
    const struct {
      uint32_t request;
      const char* data;
      uint32_t priority;
    } writes[] = {{1, "low-a", 0}, {2, "high", 15}, {3, "low-b", 0}, {4, "mid", 5}, {5, "", 5}};
    for (const auto& w : writes) {
      if (DosWriteQueue(writer, w.request, AsBytes(w.data), w.priority) != NO_ERROR) return 5;
    }
    uint32_t count = 0;
    if (DosQueryQueue(writer, &count) != NO_ERROR || count != 5) return 6;
    return DosCloseQueue(writer) == NO_ERROR ? 0 : 7;
  });
  // The child has closed its handle and ended by now, yet its elements must still be there for the
  // owner.
  ASSERT_EQ(WaitChild(child), 0);
  uint32_t count = 0;
  EXPECT_EQ(DosQueryQueue(queue, &count), NO_ERROR);
  EXPECT_EQ(count, 5u);
  const auto pid = static_cast<uint32_t>(child);
  EXPECT_THAT(ReadAll(queue),
              ElementsAre(Taken{2, "high", 15, pid}, Taken{4, "mid", 5, pid}, Taken{5, "", 5, pid},
                          Taken{1, "low-a", 0, pid}, Taken{3, "low-b", 0, pid}));
  EXPECT_EQ(DosCloseQueue(queue), NO_ERROR);
}

TEST_F(QueueTest, OrderOfEachKind) {
  const struct {
    uint32_t flags;
    // The priorities written below are 0, 7, 0 and 3. Only the last kind heeds them: 2 with 7,
    // then 4 with 3, then 1 and 3 in the order written. The extra flag does not alter that order.
    std::vector<uint32_t> order;
  } cases[] = {
      {QUE_FIFO, {1, 2, 3, 4}},
      {QUE_LIFO, {4, 3, 2, 1}},
      {QUE_PRIORITY | QUE_CONVERT_ADDRESS, {2, 4, 1, 3}},
  };
  for (const auto& c : cases) {
    HQUEUE queue = 0;
    // Every round uses the same name, which works only because the close at the end of the round
    // frees it.
    ASSERT_EQ(DosCreateQueue(&queue, c.flags, "\\QUEUES\\ORDER"), NO_ERROR);
    const uint32_t priorities[] = {0, 7, 0, 3};
    for (uint32_t n = 1; n <= 4; ++n) {
      ASSERT_EQ(DosWriteQueue(queue, n, AsBytes(std::to_string(n)), priorities[n - 1]), NO_ERROR);
    }
    std::vector<uint32_t> order;
    for (const Taken& t : ReadAll(queue)) order.push_back(t.request);
    EXPECT_EQ(order, c.order) << "flags " << c.flags;
    EXPECT_EQ(DosCloseQueue(queue), NO_ERROR);
  }
}

TEST_F(QueueTest, PeekWalksAndReadTakesTheElementNamed) {
  HQUEUE queue = 0;
  ASSERT_EQ(DosCreateQueue(&queue, QUE_FIFO, kName), NO_ERROR);
  for (uint32_t n = 1; n <= 3; ++n) {
    ASSERT_EQ(DosWriteQueue(queue, n, AsBytes(std::to_string(n)), 0), NO_ERROR);
  }
  RequestData request;
  ByteVector data;
  uint32_t element = 0;
  std::vector<uint32_t> codes;
  // The code in `element` is both input and output: 0 starts at the front, and each call leaves
  // the code of the element it showed, from which the next call moves on. Peeking removes nothing,
  // and the error after the last element ends the loop.
  while (DosPeekQueue(queue, &request, &data, &element, DCWW_NOWAIT, nullptr) == NO_ERROR) {
    EXPECT_EQ(AsText(data), std::to_string(codes.size() + 1));
    codes.push_back(element);
  }
  ASSERT_EQ(codes.size(), 3u);
  // Takes the middle element out of turn by its code. The code is used up with it, so the same
  // read fails the second time.
  EXPECT_EQ(DosReadQueue(queue, &request, &data, codes[1], DCWW_NOWAIT, nullptr), NO_ERROR);
  EXPECT_EQ(request.request, 2u);
  EXPECT_EQ(DosReadQueue(queue, &request, &data, codes[1], DCWW_NOWAIT, nullptr),
            ERROR_QUE_ELEMENT_NOT_EXIST);
  uint32_t count = 0;
  EXPECT_EQ(DosQueryQueue(queue, &count), NO_ERROR);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(DosPurgeQueue(queue), NO_ERROR);
  EXPECT_EQ(DosReadQueue(queue, &request, &data, 0, DCWW_NOWAIT, nullptr), ERROR_QUE_EMPTY);
  EXPECT_EQ(DosCloseQueue(queue), NO_ERROR);
  EXPECT_EQ(DosQueryQueue(queue, &count), ERROR_QUE_INVALID_HANDLE);
}

TEST_F(QueueTest, ReaderWaitsForAWriterOfAnotherProcess) {
  HQUEUE queue = 0;
  ASSERT_EQ(DosCreateQueue(&queue, QUE_FIFO, kName), NO_ERROR);
  const pid_t child = StartChild([] {
    HQUEUE writer = 0;
    uint32_t owner = 0;
    if (DosOpenQueue(&owner, &writer, kName) != NO_ERROR) return 1;
    // Gives the parent time to be inside its waiting read before the element arrives.
    usleep(100000);
    return DosWriteQueue(writer, 42, AsBytes("late"), 0) == NO_ERROR ? 0 : 2;
  });
  RequestData request;
  ByteVector data;
  const auto start = Clock::now();
  ASSERT_EQ(DosReadQueue(queue, &request, &data, 0, DCWW_WAIT, nullptr), NO_ERROR);
  // The child's 100 milliseconds may begin before `start` is taken, hence the slightly lower
  // bound.
  EXPECT_GE(MillisecondsSince(start), 90);
  EXPECT_EQ(request.request, 42u);
  EXPECT_EQ(AsText(data), "late");
  EXPECT_EQ(WaitChild(child), 0);

  // A thread of the reader writes to its own queue and wakes the waiting reader.
  std::thread local([&] {
    usleep(50000);
    HQUEUE own = 0;
    uint32_t owner = 0;
    EXPECT_EQ(DosOpenQueue(&owner, &own, kName), NO_ERROR);
    // Opening the queue in the process that owns it gives the handle it already has.
    EXPECT_EQ(own, queue);
    EXPECT_EQ(DosWriteQueue(own, 7, AsBytes("mine"), 0), NO_ERROR);
  });
  ASSERT_EQ(DosReadQueue(queue, &request, &data, 0, DCWW_WAIT, nullptr), NO_ERROR);
  EXPECT_EQ(request.pid, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(request.request, 7u);
  local.join();
  EXPECT_EQ(DosCloseQueue(queue), NO_ERROR);
}

TEST_F(QueueTest, WritersFailOnceTheReaderIsGone) {
  HQUEUE queue = 0;
  HQUEUE writer = 0;
  uint32_t owner = 0;
  // Queue names must lie under \QUEUES\; a semaphore's prefix is refused.
  EXPECT_EQ(DosCreateQueue(&queue, QUE_FIFO, "\\SEM32\\X"), ERROR_QUE_INVALID_NAME);
  EXPECT_EQ(DosOpenQueue(&owner, &writer, kName), ERROR_QUE_NAME_NOT_EXIST);

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t reader = StartChild([&] {
    HQUEUE own = 0;
    if (DosCreateQueue(&own, QUE_FIFO, kName) != NO_ERROR) return 1;
    char byte = 1;
    // Tells the parent that the queue exists. Without it the parent could try the name before the
    // child had created it.
    if (write(ready[1], &byte, 1) != 1) return 2;
    // Keeps the reader alive, and the queue with it, until the parent kills it.
    pause();
    return 0;
  });
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(DosCreateQueue(&queue, QUE_FIFO, kName), ERROR_QUE_DUPLICATE);
  ASSERT_EQ(DosOpenQueue(&owner, &writer, kName), NO_ERROR);
  EXPECT_EQ(owner, static_cast<uint32_t>(reader));
  EXPECT_EQ(DosWriteQueue(writer, 1, AsBytes("x"), 0), NO_ERROR);
  KillChild(reader);
  // The same handle worked one step earlier. The reader's death makes it invalid for writing, but
  // it still has to be closed, and that succeeds.
  EXPECT_EQ(DosWriteQueue(writer, 2, AsBytes("y"), 0), ERROR_QUE_INVALID_HANDLE);
  EXPECT_EQ(DosCloseQueue(writer), NO_ERROR);

  // The name of the killed reader is free; a reader that closes ends it for its writers. The
  // writer starts first, so that it holds none of the reader's descriptors.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t late = StartChild([&] {
    char signal = 0;
    // Blocks until the parent has created the queue, although this process was started before
    // that.
    if (read(go[0], &signal, 1) != 1) return 1;
    HQUEUE w = 0;
    uint32_t o = 0;
    if (DosOpenQueue(&o, &w, kName) != NO_ERROR) return 2;
    // Sent only after the open, so the parent closes a queue that this writer already holds. The
    // sleep that follows leaves time for that close.
    if (write(ready[1], &signal, 1) != 1) return 3;
    usleep(100000);
    return DosWriteQueue(w, 3, AsBytes("z"), 0) == ERROR_QUE_INVALID_HANDLE ? 0 : 4;
  });
  ASSERT_EQ(DosCreateQueue(&queue, QUE_FIFO, kName), NO_ERROR);
  ASSERT_EQ(write(go[1], &byte, 1), 1);
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(DosCloseQueue(queue), NO_ERROR);
  EXPECT_EQ(WaitChild(late), 0);
  close(go[0]);
  close(go[1]);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace qm::os2
