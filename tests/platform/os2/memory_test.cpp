/*
 * Checks shared and private memory objects between a process and its forked children. The fixture
 * gives each test its own machine directory, so a fixed segment name does not collide between
 * tests. Children report through their exit codes, a different number for each failed step, and
 * the parent then looks at the memory itself.
 */
#include "platform/os2/memory.h"

#include <gmock/gmock.h>

#include <cstring>

#include "tests/platform/os2/ipc_rig.h"

namespace qm::os2 {
namespace {

using MemoryTest = IpcTest;

constexpr char kName[] = "\\SHAREMEM\\KERNINFO";
constexpr uint32_t kReadWrite = PAG_READ | PAG_WRITE | PAG_COMMIT;

TEST_F(MemoryTest, NamedSegmentIsSeenByAnotherProcess) {
  void* base = nullptr;
  EXPECT_EQ(DosGetNamedSharedMem(&base, kName, PAG_READ), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosAllocSharedMem(&base, "\\SEM32\\X", 4096, kReadWrite), ERROR_INVALID_NAME);
  EXPECT_EQ(DosAllocSharedMem(&base, kName, 0, kReadWrite), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(DosAllocSharedMem(&base, kName, 10000, kReadWrite), NO_ERROR);
  auto* bytes = static_cast<uint8_t*>(base);
  // The 16 bytes include the closing zero. Offset 9000 lies beyond the first two 4096-byte pages,
  // so the child's check covers more than the start of the segment.
  std::memcpy(bytes + 9000, "from the server", 16);

  const pid_t child = StartChild([] {
    void* again = nullptr;
    if (DosAllocSharedMem(&again, kName, 4096, kReadWrite) != ERROR_ALREADY_EXISTS) return 1;
    void* seen = nullptr;
    // The name is given in lower case here and must still find the segment.
    if (DosGetNamedSharedMem(&seen, "\\sharemem\\kerninfo", PAG_READ | PAG_WRITE)) return 2;
    uint32_t size = 0;
    // The size is the 10000 bytes asked for, not a figure rounded up to whole pages.
    if (DosQueryMem(seen, &size, nullptr) != NO_ERROR || size != 10000) return 3;
    auto* view = static_cast<uint8_t*>(seen);
    if (std::memcmp(view + 9000, "from the server", 16) != 0) return 4;
    std::memcpy(view, "from a tool", 12);
    return DosFreeMem(seen) == NO_ERROR ? 0 : 5;
  });
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_EQ(std::memcmp(bytes, "from a tool", 12), 0);

  // Gotten again in the process: the same address, counted.
  void* same = nullptr;
  ASSERT_EQ(DosGetNamedSharedMem(&same, kName, PAG_READ), NO_ERROR);
  EXPECT_EQ(same, base);
  // The allocation and the later get each hold one count. The first free must leave the bytes
  // readable, the second ends the object, and the third finds nothing at that address.
  EXPECT_EQ(DosFreeMem(base), NO_ERROR);
  EXPECT_EQ(bytes[0], 'f');
  EXPECT_EQ(DosFreeMem(base), NO_ERROR);
  EXPECT_EQ(DosFreeMem(base), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosGetNamedSharedMem(&base, kName, PAG_READ), ERROR_FILE_NOT_FOUND);
}

TEST_F(MemoryTest, SegmentOfAKilledProcessGoesToTheNext) {
  const pid_t child = StartChild([] {
    void* base = nullptr;
    if (DosAllocSharedMem(&base, kName, 4096, kReadWrite) != NO_ERROR) return 1;
    static_cast<uint8_t*>(base)[0] = 0xAB;
    // The signal ends the child with the segment still allocated, so no orderly release takes
    // place. The parent expects -SIGKILL, which tells this from a failed allocation with exit code
    // 1.
    raise(SIGKILL);
    return 0;
  });
  EXPECT_EQ(WaitChild(child), -SIGKILL);
  void* base = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&base, kName, 4096, kReadWrite), NO_ERROR);
  // A new segment starts zeroed, not with what the dead process left.
  EXPECT_EQ(static_cast<uint8_t*>(base)[0], 0);
  EXPECT_EQ(DosFreeMem(base), NO_ERROR);
}

TEST_F(MemoryTest, UnnamedSharedMemoryReachesForkedChildrenAndPrivateDoesNot) {
  void* shared = nullptr;
  void* own = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&shared, "", 4096, kReadWrite | OBJ_GIVEABLE), NO_ERROR);
  ASSERT_EQ(DosAllocMem(&own, 4096, kReadWrite), NO_ERROR);
  // Commit without read or write access is refused. The refused call must leave the pointer as it
  // was, because the lines below go on using the first object.
  EXPECT_EQ(DosAllocMem(&own, 4096, PAG_COMMIT), ERROR_INVALID_PARAMETER);
  const pid_t child = StartChild([&] {
    static_cast<uint8_t*>(shared)[0] = 1;
    // After the fork this write goes to the child's own copy of the page, so the parent still
    // reads 0 there, while it sees the 1 written to the shared object.
    static_cast<uint8_t*>(own)[0] = 1;
    // The parent's objects are not the child's to free.
    return DosFreeMem(shared) == ERROR_INVALID_ADDRESS ? 0 : 1;
  });
  EXPECT_EQ(WaitChild(child), 0);
  EXPECT_EQ(static_cast<uint8_t*>(shared)[0], 1);
  EXPECT_EQ(static_cast<uint8_t*>(own)[0], 0);
  EXPECT_EQ(DosFreeMem(shared), NO_ERROR);
  EXPECT_EQ(DosFreeMem(own), NO_ERROR);
  EXPECT_EQ(DosFreeMem(own), ERROR_INVALID_ADDRESS);
}

}  // namespace
}  // namespace qm::os2
