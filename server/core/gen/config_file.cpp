#include <array>
#include <string>

#include "base/bytes.h"
#include "platform/os2/files.h"
#include "server/core/common/messages.h"
#include "server/core/files/files.h"
#include "server/core/gen/gen.h"

namespace qm::core {
namespace {

constexpr uint32_t kNoControlDirMessage = 28;
constexpr uint32_t kOlderFormMessage = 30;
constexpr uint32_t kBadLengthMessage = 31;

void Say(uint32_t number, std::string_view format = {}, MessageInserts inserts = {}) {
  static_cast<void>(NLSPrintf("SRV", number, format, inserts));
}

// Closes the configuration file however the read ends.
class OpenConfig {
 public:
  explicit OpenConfig(os2::HFILE handle) : handle_(handle) {}
  ~OpenConfig() { Ignore(GenCloseFile(handle_)); }
  OpenConfig(const OpenConfig&) = delete;
  OpenConfig& operator=(const OpenConfig&) = delete;
  os2::HFILE get() const { return handle_; }

 private:
  os2::HFILE handle_;
};

}  // namespace

Status ReadServerConfig(ServerConfigRecord* record, std::string_view ctrl_dir) {
  std::string directory = ctrl_dir.empty() ? LocateCtrlDir() : std::string(ctrl_dir);
  if (directory.ends_with('\\')) directory.pop_back();

  uint32_t attributes = 0;
  if (GenCheckDir(directory, &attributes) != NO_ERROR) {
    Say(kNoControlDirMessage, "%s", {directory});
    return kGenFailed;
  }
  uint32_t action = 0;
  os2::HFILE handle = os2::kNoHandle;
  if (Status status = GenOpenFile(directory + "\\SYSTEM.NET\\CONFIG", os2::kAccessRead,
                                  os2::kShareDenyNone, 0, &action, {}, nullptr, &handle)) {
    Say(kNoControlDirMessage, "%s", {directory});
    return status;
  }
  const OpenConfig file(handle);

  *record = ServerConfigRecord{};
  std::array<uint8_t, kServerConfigSize> bytes{};
  uint32_t length = 0;
  if (Status status = GenReadFile(file.get(), bytes, &length)) return status;
  if (length != kServerConfigSize && length != kOlderServerConfigSize) {
    Say(kBadLengthMessage, "%u", {length});
    return kGenFailed;
  }
  Result<ServerConfigFile> decoded = DecodeServerConfig(Bytes(bytes).first(length));
  if (!decoded.ok()) return decoded.status();
  if (decoded->older) Say(kOlderFormMessage);
  *record = decoded->record;
  return NO_ERROR;
}

}  // namespace qm::core
