#include "formats/control_pipe.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace qm {
namespace {

struct Offset {
  const char* field;
  size_t actual;
  size_t expected;
};

void ExpectOffsets(std::initializer_list<Offset> offsets) {
  for (const Offset& offset : offsets) EXPECT_EQ(offset.actual, offset.expected) << offset.field;
}

TEST(ControlPipeRecords, RequestsAndShortReplies) {
  ExpectOffsets({
      {"request.argument", offsetof(ControlPipeRequest, argument), 4},
      {"handle request.object_type", offsetof(ControlHandleRequest, object_type), 8},
      {"status.open_files", offsetof(ServerStatus, open_files), 4},
      {"status.shutdown_seconds", offsetof(ServerStatus, shutdown_seconds), 8},
      {"handle reply.handle", offsetof(ControlHandleReply, handle), 4},
      {"handle reply.description", offsetof(ControlHandleReply, description),
       kControlHandleReplyHead},
  });
}

TEST(ControlPipeRecords, SettingsFields) {
  ExpectOffsets({
      {"max_files", offsetof(ServerSettings, max_files), 4},
      {"dir_handles", offsetof(ServerSettings, dir_handles), 8},
      {"lock_wait_ms", offsetof(ServerSettings, lock_wait_ms), 12},
      {"remote_control", offsetof(ServerSettings, remote_control), 16},
      {"login_security", offsetof(ServerSettings, login_security), 36},
      {"group_acls", offsetof(ServerSettings, group_acls), 48},
      {"account_servers", offsetof(ServerSettings, account_servers), 52},
      {"server_name", offsetof(ServerSettings, server_name), 180},
      {"control_dir", offsetof(ServerSettings, control_dir), 196},
      {"version", offsetof(ServerSettings, version), 456},
      {"name_numbers", offsetof(ServerSettings, name_numbers), 472},
      {"snb_buffer_size", offsetof(ServerSettings, snb_buffer_size), 496},
      {"identification", offsetof(ServerSettings, identification), 500},
      {"version_again", offsetof(ServerSettings, version_again), 504},
  });
  EXPECT_EQ(offsetof(AccountServerEntry, adapter), 15u);
}

TEST(ControlPipeRecords, HandleDescriptionFields) {
  ExpectOffsets({
      {"reference_count", offsetof(HandleDescription, reference_count), 4},
      {"handle_count", offsetof(HandleDescription, handle_count), 8},
      {"owner_handle", offsetof(HandleDescription, owner_handle), 12},
      {"session_id", offsetof(HandleDescription, session_id), 16},
      {"second_session_id", offsetof(HandleDescription, second_session_id), 20},
      {"bytes", offsetof(HandleDescription, bytes), 24},
      {"requests", offsetof(HandleDescription, requests), 28},
      {"session_value1", offsetof(HandleDescription, session_value1), 32},
      {"session_value2", offsetof(HandleDescription, session_value2), 36},
      {"minutes_left", offsetof(HandleDescription, minutes_left), 40},
      {"privileges", offsetof(HandleDescription, privileges), 44},
      {"resource_reserved1", offsetof(HandleDescription, resource_reserved1), 48},
      {"resource_reserved2", offsetof(HandleDescription, resource_reserved2), 52},
      {"name", offsetof(HandleDescription, name), 94},
      {"machine_name", offsetof(HandleDescription, machine_name), 111},
      {"text", offsetof(HandleDescription, text), 128},
  });
}

}  // namespace
}  // namespace qm
