// A program of a server machine that adds to its control directory what `qmesh init` does not
// make, before the server starts:
//
//   QMTSHARE share NAME D:\PATH RIGHTS     RIGHTS in letters, such as RL, for everybody
//   QMTSHARE user NAME [PRIVILEGES [RENEW AGE]]
//                                          an account without privileges, or with those of
//                                          the hex word (low byte, then extended byte); the
//                                          password is the first line of standard input; with
//                                          RENEW and AGE, the password is renewed every RENEW
//                                          days and expired AGE days ago (0: it expires today)
//   QMTSHARE notify EVENTS DISK_KB LOAD    notification on, for the events (in hexadecimal, such
//                                          as 6600), with the free-space and load thresholds
//   QMTSHARE audit EVENTS GRANTED DENIED TEXT1 TEXT2 TEXT3 [DISK_KB LOAD]
//                                          auditing on, for the events and the rights granted and
//                                          refused (in hexadecimal), with the server-start texts
//                                          and the free-space and load thresholds
//   QMTSHARE option remote-print           turns on the server's remote despoolers
//   QMTSHARE banner @RES HEAD TAIL         the files that the printer gets before and after
//                                          each job (paths as the server takes them, at most 31
//                                          characters; "-" for none)
//   QMTSHARE accountserver NAME            adds NAME, on any adapter, to the servers that keep the
//                                          accounts of this one
//   QMTSHARE describe RES TEXT             the resource's description, up to 64 characters, which
//                                          fill its field without a NUL
//
// It prints "status N" and exits 0 when it could run the request.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "base/text.h"
#include "client/api/records.h"
#include "formats/password.h"
#include "formats/resource_record.h"
#include "platform/os2/clock.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/members.h"
#include "tools/netadmin/store/resources.h"
#include "tools/netadmin/store/server_setup.h"

namespace qm {
namespace {

constexpr const char* kControlDirectory = "C:\\QUILLMES.NET";

std::optional<uint16_t> ParseRights(std::string_view letters) {
  uint16_t rights = 0;
  for (const char letter : letters) {
    bool known = false;
    for (const RightLetter& right : kRightLetters) {
      if (right.letter == letter) rights |= right.bit, known = true;
    }
    if (!known) return std::nullopt;
  }
  return rights;
}

// The date `age` days before today, as the account database keeps it.
AccountDate DaysAgo(uint32_t age) {
  const os2::DateTime now = os2::DosGetDateTime();
  const std::chrono::sys_days today =
      std::chrono::year(now.year) / std::chrono::month(now.month) / std::chrono::day(now.day);
  const std::chrono::year_month_day then{today - std::chrono::days(age)};
  return {.year = static_cast<uint16_t>(static_cast<int>(then.year())),
          .day = static_cast<uint8_t>(static_cast<unsigned>(then.day())),
          .month = static_cast<uint8_t>(static_cast<unsigned>(then.month()))};
}

struct PasswordAge {
  uint8_t renew = 0;
  uint32_t age = 0;
};

Status AddPlainUser(const std::string& name, uint16_t privileges,
                    std::optional<PasswordAge> expiry = std::nullopt) {
  std::string password;
  std::getline(std::cin, password);
  Result<PasswordSettings> settings = LoadPasswordSettings();
  if (!settings.ok()) return settings.status();
  Result<USER_ACCOUNT> account = netadmin::MakeAdministratorAccount(name, password, *settings);
  if (!account.ok()) return account.status();
  account->UA_privilege = static_cast<uint8_t>(privileges);
  account->UA_xprivilege = static_cast<uint8_t>(privileges >> 8);
  if (expiry) {
    account->UA_password_extension = expiry->renew;
    account->UA_password_expiration = DaysAgo(expiry->age);
  }
  const Result<uint32_t> added = netadmin::AddAccount(kControlDirectory, *account);
  return added.ok() ? NO_ERROR : added.status();
}

Status SetNotification(const std::vector<std::string>& words) {
  const std::optional<uint32_t> events = ParseUnsigned(words[1], 16);
  const std::optional<uint32_t> disk_kb = ParseUnsigned(words[2]);
  const std::optional<uint32_t> load = ParseUnsigned(words[3]);
  if (!events || !disk_kb || !load) return ERROR_INVALID_PARAMETER;
  return netadmin::EditServerConfig(kControlDirectory, [&](ServerConfigRecord& config) {
    config.operator_notification = 1;
    config.notify_events = static_cast<uint16_t>(*events);
    config.notify_disk_kb = static_cast<uint16_t>(*disk_kb);
    config.notify_cpu_percent = static_cast<uint16_t>(*load);
  });
}

Status SetAuditing(const std::vector<std::string>& words) {
  const std::optional<uint32_t> events = ParseUnsigned(words[1], 16);
  const std::optional<uint32_t> granted = ParseUnsigned(words[2], 16);
  const std::optional<uint32_t> denied = ParseUnsigned(words[3], 16);
  const bool thresholds = words.size() == 9;
  const std::optional<uint32_t> disk_kb = thresholds ? ParseUnsigned(words[7]) : 0;
  const std::optional<uint32_t> load = thresholds ? ParseUnsigned(words[8]) : 0;
  if (!events || !granted || !denied || !disk_kb || !load) return ERROR_INVALID_PARAMETER;
  return netadmin::EditServerConfig(kControlDirectory, [&](ServerConfigRecord& config) {
    config.auditing = 1;
    config.audit_disk_kb = static_cast<uint16_t>(*disk_kb);
    config.audit_cpu_percent = static_cast<uint16_t>(*load);
    config.audit_events = static_cast<uint16_t>(*events);
    config.audit_granted_rights = static_cast<uint16_t>(*granted);
    config.audit_denied_rights = static_cast<uint16_t>(*denied);
    config.audit_text1.AssignTerminated(words[4]);
    config.audit_text2.AssignTerminated(words[5]);
    config.audit_text3.AssignTerminated(words[6]);
  });
}

// The print resource's setup area: a header and a trailer file.
Status SetBanner(const std::vector<std::string>& words) {
  constexpr size_t kFileName = 32;
  if (words[2].size() >= kFileName || words[3].size() >= kFileName) return ERROR_INVALID_PARAMETER;
  const std::string path = netadmin::BuildResourceRecordPath(kControlDirectory, words[1]);
  ResourceRecord record{};
  if (Status status = netadmin::ReadResourceHeader(path, record)) return status;
  ResourcePathArea& area = record.path;
  area.setup.fill(0);
  if (words[2] != "-") words[2].copy(reinterpret_cast<char*>(area.setup.data()), kFileName);
  if (words[3] != "-")
    words[3].copy(reinterpret_cast<char*>(area.setup.data()) + kFileName, kFileName);
  area.setup_kind = 0x8000;  // file names rather than codes
  return netadmin::WriteResourceHeader(path, record);
}

Status Describe(const std::vector<std::string>& words) {
  constexpr size_t kDescription = 64;
  if (words[2].size() > kDescription) return ERROR_INVALID_PARAMETER;
  const std::string path = netadmin::BuildResourceRecordPath(kControlDirectory, words[1]);
  ResourceRecord record{};
  if (Status status = netadmin::ReadResourceHeader(path, record)) return status;
  record.description.Assign(words[2]);
  return netadmin::WriteResourceHeader(path, record);
}

// The next free entry of the account-server list.
Status AddAccountServer(const std::string& name) {
  bool added = false;
  const Status status =
      netadmin::EditServerConfig(kControlDirectory, [&](ServerConfigRecord& config) {
        for (AccountServerEntry& entry : config.account_servers) {
          if (!entry.IsFree()) continue;
          entry.name.AssignBlankPadded(name);
          entry.adapter = kAnyAdapter;
          added = true;
          break;
        }
      });
  return status != NO_ERROR ? status : added ? NO_ERROR : ERROR_TOO_MANY_NAMES;
}

int Main(const std::vector<std::string>& words) {
  Status status = NO_ERROR;
  if (words.size() == 4 && words[0] == "share") {
    const std::optional<uint16_t> rights = ParseRights(words[3]);
    if (!rights) return 2;
    status = netadmin::AddDirectoryResource(kControlDirectory, words[1], words[2],
                                            {.everybody = *rights});
  } else if ((words.size() == 2 || words.size() == 3 || words.size() == 5) && words[0] == "user") {
    const std::optional<uint32_t> privileges =
        words.size() >= 3 ? ParseUnsigned(words[2], 16) : std::optional<uint32_t>(0);
    if (!privileges || *privileges > 0xFFFF) return 2;
    std::optional<PasswordAge> expiry;
    if (words.size() == 5) {
      const std::optional<uint32_t> renew = ParseUnsigned(words[3]);
      const std::optional<uint32_t> age = ParseUnsigned(words[4]);
      if (!renew || *renew > 255 || !age) return 2;
      expiry = PasswordAge{.renew = static_cast<uint8_t>(*renew), .age = *age};
    }
    status = AddPlainUser(words[1], static_cast<uint16_t>(*privileges), expiry);
  } else if (words.size() == 2 && words[0] == "option" && words[1] == "remote-print") {
    status = netadmin::EditServerConfig(
        kControlDirectory, [](ServerConfigRecord& config) { config.remote_print_support = 1; });
  } else if (words.size() == 4 && words[0] == "banner") {
    status = SetBanner(words);
  } else if (words.size() == 4 && words[0] == "notify") {
    status = SetNotification(words);
  } else if ((words.size() == 7 || words.size() == 9) && words[0] == "audit") {
    status = SetAuditing(words);
  } else if (words.size() == 3 && words[0] == "describe") {
    status = Describe(words);
  } else if (words.size() == 2 && words[0] == "accountserver") {
    status = AddAccountServer(words[1]);
  } else {
    return 2;
  }
  std::printf("status %u\n", status);
  return 0;
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv) { return qm::Main({argv + 1, argv + argc}); }
