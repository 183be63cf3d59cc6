#include <cstddef>

#include <gtest/gtest.h>

#include "formats/snb/replies.h"
#include "formats/snb/requests.h"
#include "formats/snb/wire.h"

namespace qm::snb {
namespace {

// The offsets that peers rely on, field by field where a slip would move the rest.
static_assert(offsetof(SnbReplyHeader, command) == 7);
static_assert(offsetof(SnbReplyHeader, error_extra) == 13);
static_assert(offsetof(LoginRequest, capabilities) == 42);
static_assert(offsetof(LoginRequest, level) == 44);
static_assert(offsetof(LoginRequest, client_flags) == 50);
static_assert(offsetof(CloseRequest, stamp_flags) == 15);
static_assert(offsetof(CloseRequest, time) == 23);
static_assert(offsetof(MultiModeOpenRequest, open_flags) == 13);
static_assert(offsetof(CopyRequest, target_position) == 16);
static_assert(offsetof(CopyRequest, count) == 20);
static_assert(offsetof(LockTimeoutRequest, unlock_offset) == 18);
static_assert(offsetof(LockTimeoutRequest, flags) == 34);
static_assert(offsetof(CancelLockRequest, offset) == 18);
static_assert(offsetof(RenameExRequest, attribute) == 20);
static_assert(offsetof(OpenEaRequest, open_flags) == 32);
static_assert(offsetof(FindFirstEaRequest, wanted) == 32);
static_assert(offsetof(DevIoctlRequest, data_size) == 38);
static_assert(offsetof(QueryFileInfoRequest, level) == 26);
static_assert(offsetof(SetFileInfoRequest, level) == 22);
static_assert(offsetof(QueryPathInfoRequest, level) == 24);
static_assert(offsetof(SetPathInfoRequest, level) == 20);
static_assert(offsetof(QueryFsInfoRequest, level) == 24);
static_assert(offsetof(PipeRequest, operation) == 28);
static_assert(offsetof(PipeRequest, length) == 42);
static_assert(offsetof(PipeRequest, word44) == 44);
static_assert(offsetof(PipeRequest, output_size) == 48);
static_assert(offsetof(SetQueueRequest, entry) + offsetof(QUEUE_ENTRY, QE_copies) == 17);
static_assert(offsetof(SetQueueRequest, entry) + offsetof(QUEUE_ENTRY, QE_comment) == 124);
static_assert(offsetof(SetQueueRequest, entry) + offsetof(QUEUE_ENTRY, QE_spooled_file) == 23);
static_assert(offsetof(RemoteBlockRequest, printer) == 11);
static_assert(offsetof(RemoteBlockRequest, value4) == 29);
static_assert(offsetof(TransactionRequest, sub_code) == 14);
static_assert(offsetof(TransactionRequest, statistics_size) == 22);
static_assert(offsetof(OpenReply, action) == 69);
static_assert(offsetof(FileRecord, time) == 13);
static_assert(offsetof(FileRecord, name) == 32);
static_assert(offsetof(ExtendedLoginReply, os_major) == 33);
static_assert(offsetof(ExtendedReply, needed) == 22);
static_assert(offsetof(OpenEaReply, handle) == 30);
static_assert(offsetof(FindFirstEaReply, count) == 30);
static_assert(offsetof(DevIoctlReply, data_length) == 30);
static_assert(offsetof(PipePeekReply, state) == 32);
static_assert(offsetof(SearchState, search_handle) == 17);

TEST(SnbWire, DisplayNamesAreFifteenCharactersUpToTheExtendedCommands) {
  EXPECT_EQ(DisplayName(SNB_LOGIN), "LOGIN          ");
  EXPECT_EQ(DisplayName(SNB_GET_QUEUE_SEQ), "GET QUEUE SEQ# ");
  EXPECT_EQ(DisplayName(SNB_SET_SERVER_TIME), "SET SERVER TIME");
  EXPECT_EQ(DisplayName(SNB_LOCK_RANGE_TIMEOUT), "");
  EXPECT_EQ(DisplayName(0xFF), "");
}

}  // namespace
}  // namespace qm::snb
