#include "formats/server_config.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace qm {
namespace {

#define PLACE(field, at) \
  { #field, offsetof(ServerConfigRecord, field), at }

TEST(ServerConfigRecord, FieldsLieAtTheirOffsets) {
  struct Place {
    const char* name;
    size_t offset;
    size_t expected;
  };
  const Place places[] = {
      PLACE(max_logins, 0),
      PLACE(network_buffer_size, 2),
      PLACE(adapter_count, 4),
      PLACE(network_tasks, 6),
      PLACE(no_identification_broadcast, 8),
      PLACE(diskless_support, 9),
      PLACE(printer_buffer_size, 10),
      PLACE(printer_tasks, 12),
      PLACE(max_open_files, 14),
      PLACE(reserved_16, 16),
      PLACE(run_session_type, 17),
      PLACE(user_request_buffer, 19),
      PLACE(background_share, 21),
      PLACE(seek_cache, 23),
      PLACE(resource_caches, 24),
      PLACE(reserved_25, 25),
      PLACE(lock_wait_ticks, 26),
      PLACE(reserved_27, 27),
      PLACE(direct_floppy_access, 38),
      PLACE(print_flags, 39),
      PLACE(audit_events, 40),
      PLACE(audit_text1, 42),
      PLACE(audit_granted_rights, 59),
      PLACE(audit_text2, 61),
      PLACE(audit_denied_rights, 78),
      PLACE(audit_text3, 80),
      PLACE(account_servers, 97),
      PLACE(notify_events, 225),
      PLACE(dir_search_handles, 227),
      PLACE(file_name_buffer_kb, 229),
      PLACE(max_locks, 231),
      PLACE(reserved_233, 233),
      PLACE(reserved_234, 234),
      PLACE(reserved_236, 236),
      PLACE(reserved_238, 238),
      PLACE(reserved_240, 240),
      PLACE(audit_disk_kb, 242),
      PLACE(notify_disk_kb, 244),
      PLACE(audit_cpu_percent, 246),
      PLACE(notify_cpu_percent, 248),
      PLACE(queue_maintenance, 250),
      PLACE(reserved_251, 251),
      PLACE(login_accounts, 296),
      PLACE(acl_checking, 297),
      PLACE(file_acls, 298),
      PLACE(group_acls, 299),
      PLACE(print_server, 300),
      PLACE(immediate_printing, 301),
      PLACE(printer_streams, 302),
      PLACE(reserved_303, 303),
      PLACE(reserved_304, 304),
      PLACE(auditing, 305),
      PLACE(remote_print_support, 306),
      PLACE(remote_control, 307),
      PLACE(operator_notification, 308),
      PLACE(file_sharing_support, 309),
      PLACE(reserved_310, 310),
      PLACE(option_311, 311),
      PLACE(option_312, 312),
      PLACE(reserved_313, 313),
  };
  for (const Place& place : places) EXPECT_EQ(place.offset, place.expected) << place.name;
  EXPECT_EQ(offsetof(AccountServerEntry, adapter), 15u);
}

// The bytes of a record that differ from zero, as {offset, value}.
std::vector<std::pair<size_t, uint8_t>> NonZero(const ServerConfigRecord& record) {
  std::vector<std::pair<size_t, uint8_t>> bytes;
  const Bytes all = BytesOf(record);
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] != 0) bytes.emplace_back(i, all[i]);
  }
  return bytes;
}

std::vector<std::pair<size_t, uint8_t>> WithOptions(std::vector<std::pair<size_t, uint8_t>> bytes,
                                                    bool option_310) {
  for (size_t i = 296; i <= 313; ++i) {
    if (i != 310 || option_310) bytes.emplace_back(i, 1);
  }
  return bytes;
}

TEST(ServerConfigRecord, DefaultsAreTheTablesBytes) {
  // Little-endian words: 4096 is 00 10, 512 is 00 02.
  EXPECT_EQ(NonZero(NewServerConfig()),
            WithOptions({{0, 10},   {3, 0x10}, {4, 6},     {6, 1},   {11, 2},  {12, 1},    {17, 33},
                         {19, 32},  {21, 2},   {24, 1},    {26, 9},  {39, 1},  {227, 100}, {229, 2},
                         {231, 50}, {233, 1},  {234, 128}, {237, 2}, {238, 1}, {240, 12}},
                        false));
  EXPECT_EQ(NonZero(NoControlDirServerConfig()), WithOptions({{0, 2},
                                                              {3, 0x08},
                                                              {4, 1},
                                                              {6, 1},
                                                              {8, 1},
                                                              {11, 2},
                                                              {17, 32},
                                                              {19, 32},
                                                              {21, 1},
                                                              {24, 1},
                                                              {26, 1},
                                                              {39, 1},
                                                              {227, 1},
                                                              {229, 1},
                                                              {231, 1}},
                                                             false));
}

TEST(ServerConfigRecord, OlderFormIsCompletedUnlikeTheManagersPreset) {
  uint8_t older[kOlderServerConfigSize];
  std::fill(std::begin(older), std::end(older), 0x5A);
  const Result<ServerConfigFile> read = DecodeServerConfig(older);
  ASSERT_TRUE(read.ok());
  EXPECT_TRUE(read->older);
  const Bytes bytes = BytesOf(read->record);
  for (size_t i = 0; i < kOlderServerConfigSize; ++i) EXPECT_EQ(bytes[i], 0x5A) << i;
  for (size_t i = kOlderServerConfigSize; i < 296; ++i) EXPECT_EQ(bytes[i], 0) << i;
  for (size_t i = 296; i <= 312; ++i) EXPECT_EQ(bytes[i], 1) << i;  // 310 too
  EXPECT_EQ(bytes[313], 0);

  const ServerConfigRecord preset = ManagerConfigPreset();
  EXPECT_EQ(NonZero(preset), WithOptions({}, false));  // 310 clear, 313 set
}

TEST(ServerConfigRecord, DecodesOnlyTheTwoForms) {
  ServerConfigRecord stored = NewServerConfig();
  stored.account_servers[0].name.AssignBlankPadded("ACCTSRV");
  stored.account_servers[0].adapter = kAnyAdapter;
  const Result<ServerConfigFile> read = DecodeServerConfig(BytesOf(stored));
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->older);
  EXPECT_TRUE(std::ranges::equal(BytesOf(read->record), BytesOf(stored)));
  EXPECT_FALSE(read->record.account_servers[0].IsFree());
  EXPECT_TRUE(read->record.account_servers[1].IsFree());

  for (const size_t size : {size_t{0}, size_t{228}, size_t{230}, size_t{313}, size_t{315}}) {
    const ByteVector file(size, 1);
    EXPECT_EQ(DecodeServerConfig(file).status(), ERROR_BAD_LENGTH) << size;
  }
}

}  // namespace
}  // namespace qm
