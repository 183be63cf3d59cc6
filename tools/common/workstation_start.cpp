#include "tools/common/workstation_start.h"

#include <optional>
#include <string>
#include <string_view>

#include "client/api/nos.h"
#include "client/api/records.h"
#include "platform/os2/threads.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/common/tool.h"

namespace qm::tools {
namespace {

constexpr std::string_view kApplication = kStartupApplication;
constexpr std::string_view kNameKey = "ComputerName";
// The redirector answers busy while it settles after a stop; it is asked again after a pause,
// but not for ever.
constexpr uint32_t kBusyWaitMs = 3000;
constexpr int kBusyTries = 20;

// The machine name of one profile, cut to what the tool reads; none when it is missing or empty.
std::optional<std::string> NameOf(os2::HINI profile, uint32_t bytes) {
  Result<std::string> name = os2::PrfQueryProfileString(profile, kApplication, kNameKey);
  if (!name.ok() || name->empty()) return std::nullopt;
  if (bytes > 0 && name->size() >= bytes) name->resize(bytes - 1);
  return std::move(*name);
}

// The start-up values of one profile; none when the entry is missing or empty.
std::optional<STARTUP> StartupOf(os2::HINI profile) {
  const Result<ByteVector> entry = os2::PrfQueryProfileData(profile, kApplication, kStartupKey);
  if (!entry.ok() || entry->empty()) return std::nullopt;
  return StartupFromProfile(*entry);
}

// Where a tool keeps its own profile, a value it lacks is the one the configuration tool wrote
// into the user profile.
std::optional<std::string> ReadName(const WorkstationStart& how) {
  std::optional<std::string> name = NameOf(how.profile, how.name_bytes);
  if (!name && how.profile != os2::kUserProfile) name = NameOf(os2::kUserProfile, how.name_bytes);
  return name;
}

STARTUP ReadStartup(const WorkstationStart& how) {
  if (std::optional<STARTUP> own = StartupOf(how.profile)) return *own;
  if (how.profile != os2::kUserProfile) {
    if (std::optional<STARTUP> user = StartupOf(os2::kUserProfile)) return *user;
  }
  const STARTUP defaults{};
  if (how.write_missing_config) {
    (void)os2::PrfWriteProfileData(how.profile, kApplication, kStartupKey, BytesOf(defaults));
  }
  return defaults;
}

}  // namespace

bool WorkstationStarted() {
  bool started = false;
  char name[16];
  (void)NOSGetMachineName(name, sizeof name, nullptr, &started);
  return started;
}

bool StartWorkstation(QWidget* owner, const WorkstationStart& how) {
  if (WorkstationStarted()) return true;
  const std::string program = Tool().program;
  STARTUP startup{};
  if (how.config_first) startup = ReadStartup(how);
  const std::optional<std::string> name = ReadName(how);
  if (!name) {
    erLog(program, __LINE__, 0, Msg(owner, how.missing_name));
    return false;
  }
  if (!how.config_first) startup = ReadStartup(how);

  Status status = NO_ERROR;
  for (int attempt = 0;; ++attempt) {
    {
      const WaitPointer wait;
      status = NOSStartWorkstation(name->c_str(), &startup);
      if (status == nos::NOS_BUSY && attempt + 1 < kBusyTries) {
        os2::DosSleep(kBusyWaitMs);
        continue;
      }
    }
    break;
  }
  const auto code = static_cast<uint16_t>(status);
  switch (status) {
    case NO_ERROR:
    case nos::NOS_ALREADY_STARTED:
      return true;
    case ERROR_DUP_NAME:
      erLog(program, __LINE__, code, Msg(owner, how.duplicate_name, name->c_str()));
      return false;
    case ERROR_BAD_NET_NAME:
      erLog(program, __LINE__, code, Msg(owner, how.invalid_name, name->c_str()));
      return false;
    default:
      erLog(program, __LINE__, code, Msg(owner, how.network_error, static_cast<unsigned>(code)));
      return false;
  }
}

}  // namespace qm::tools
