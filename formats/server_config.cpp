#include "formats/server_config.h"

#include <algorithm>
#include <cstddef>

namespace qm {

namespace {

// The option bytes as a range, for the rules that set many of them at once.
MutableBytes OptionBytes(ServerConfigRecord& record) {
  return MutableBytesOf(record).subspan(offsetof(ServerConfigRecord, login_accounts));
}

}  // namespace

ServerConfigRecord ManagerConfigPreset() {
  ServerConfigRecord record{};
  std::ranges::fill(OptionBytes(record), 1);  // 296 to 313
  record.reserved_310 = 0;
  return record;
}

void CompleteOlderServerConfig(ServerConfigRecord& record) {
  std::ranges::fill(MutableBytesOf(record).subspan(kOlderServerConfigSize), 0);
  std::ranges::fill(OptionBytes(record).first(17), 1);  // 296 to 312
}

ServerConfigRecord NewServerConfig() {
  ServerConfigRecord record = ManagerConfigPreset();
  record.max_logins = 10;
  record.network_buffer_size = 4096;
  record.adapter_count = 6;
  record.network_tasks = 1;
  record.no_identification_broadcast = 0;
  record.printer_buffer_size = 512;
  record.printer_tasks = 1;
  record.run_session_type = kRunWindowed;
  record.user_request_buffer = 32;
  record.background_share = 2;
  record.resource_caches = 1;
  record.lock_wait_ticks = 9;
  record.print_flags = kPrintStartDespooling;
  record.dir_search_handles = 100;
  record.file_name_buffer_kb = 2;
  record.max_locks = 50;
  record.reserved_233 = 1;
  record.reserved_234 = 128;
  record.reserved_236 = 512;
  record.reserved_238 = 1;
  record.reserved_240 = 12;
  return record;
}

ServerConfigRecord NoControlDirServerConfig() {
  ServerConfigRecord record = ManagerConfigPreset();
  record.max_logins = 2;
  record.network_buffer_size = 2048;
  record.adapter_count = 1;
  record.network_tasks = 1;
  record.no_identification_broadcast = 1;
  record.printer_buffer_size = 512;
  record.run_session_type = 32;
  record.user_request_buffer = 32;
  record.background_share = 1;
  record.resource_caches = 1;
  record.lock_wait_ticks = 1;
  record.print_flags = 1;
  record.dir_search_handles = 1;
  record.file_name_buffer_kb = 1;
  record.max_locks = 1;
  return record;
}

Result<ServerConfigFile> DecodeServerConfig(Bytes file) {
  if (file.size() != kServerConfigSize && file.size() != kOlderServerConfigSize) {
    return ERROR_BAD_LENGTH;
  }
  ServerConfigFile result{};
  CopyBytes(file, MutableBytesOf(result.record));
  if (file.size() == kOlderServerConfigSize) {
    CompleteOlderServerConfig(result.record);
    result.older = true;
  }
  return result;
}

}  // namespace qm
