#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os2/machine.h"
#include "server/core/dbase/dbase.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/bodies.h"
#include "server/core/objects/objects.h"
#include "server/core/security/security.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/resources.h"

// A server core with a real control directory on drive C:, the real security, and connections
// and resources of the tests' own types.
namespace qm::core::testing {

constexpr const char* kCtrl = "C:\\QUILLMES.NET";
constexpr uint32_t kSecurityOn = option::kLoginSecurity | option::kResourceAcls;

inline EncodedPassword Encoded(std::string_view clear) { return EncodePassword(clear, {}); }

// An account with a password, three logins and no other rule.
inline USER_ACCOUNT Account(std::string_view name, std::string_view password,
                            uint8_t concurrent = 3) {
  USER_ACCOUNT account;
  account.UA_name.Assign(name);
  const EncodedPassword encoded = Encoded(password);
  std::copy(encoded.bytes.begin(), encoded.bytes.end(), account.UA_internal.begin());
  account.UA_concurrent = concurrent;
  return account;
}

// What the core reported to the audit and notify modules, with the user that the connection's
// token named at that moment.
struct Report {
  bool audit = false;
  uint32_t type = 0;
  uint32_t connection = 0;
  uint32_t privileges = 0;
  std::string user;
  uint32_t reason = 0;
  friend bool operator==(const Report&, const Report&) = default;
  friend void PrintTo(const Report& r, std::ostream* out) {
    *out << (r.audit ? "audit " : "notify ") << r.type << " connection " << r.connection
         << " privileges " << r.privileges << " user \"" << r.user << "\" reason " << r.reason;
  }
};

inline std::mutex reports_mutex;
inline std::vector<Report> reports;

inline void Record(bool audit, const void* block, uint32_t type) {
  const auto& request = *static_cast<const ModuleRequest*>(block);
  Report report{audit, type, request.hConnection, request.privileges, {}, 0};
  if (request.connection != nullptr) {
    report.user = ObjGetObjectNameFromAccessToken(request.connection);
    report.reason = static_cast<const ConnectionBody*>(request.connection)->logoutReason;
  } else {
    void* body = nullptr;
    if (ObjReferenceObjectByHandle(&body, request.hConnection, 0, 0) == NO_ERROR) {
      report.user = ObjGetObjectNameFromAccessToken(body);
      ObjDereferenceObject(body);
    }
  }
  std::lock_guard lock(reports_mutex);
  reports.push_back(report);
}

inline std::vector<Report> TakeReports() {
  std::lock_guard lock(reports_mutex);
  return std::exchange(reports, {});
}

// A connection closes as the server's does: a logged-in one gives its login back, and its
// token goes with the reference that it held.
inline void GiveLoginBack(void* body) {
  if (!ObjCheckLoggedIn(body)) return;
  {
    std::lock_guard lock(pKernInfo->hmtxKernel);
    pKernInfo->dwCurrNumLogins.fetch_sub(1);
  }
  ObjLogoutObjectByBody(body);
}
inline void ReleaseConnection(void* body) { static_cast<ConnectionBody*>(body)->~ConnectionBody(); }

inline const ObjectType kConnectionType{object_flag::kTemporary, kObjectConnection,
                                        sizeof(ConnectionBody),  nullptr,
                                        GiveLoginBack,           ReleaseConnection};
inline const ObjectType kResourceType{object_flag::kTemporary | object_flag::kAclProtected,
                                      kObjectResource,
                                      8,
                                      nullptr,
                                      nullptr,
                                      nullptr};

class SecurityRig : public netadmin::testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    std::filesystem::create_directories(Host("machine"));
    os2::SetMachineDirectory(Host("machine"));
    ASSERT_EQ(netadmin::CreateControlDirectory(kCtrl), NO_ERROR);
    ResetKernelInfo();
    pKernInfo->dwMaxLogins = 64;
    SetOptions(kSecurityOn);
    ASSERT_EQ(ObjInitModule(ServerAccessControl(), 1024), NO_ERROR);
    uint32_t directory = 0;
    ASSERT_EQ(ObjCreateObjectDirectory(&directory, "\\CONNECTIONS"), NO_ERROR);
    ASSERT_EQ(ObjCreateObjectDirectory(&directory, "\\RESOURCE"), NO_ERROR);
    static const Forwarders table{
        .doAuditRequest = [](const void* block, uint32_t type) -> uint32_t {
          Record(true, block, type);
          return 0;
        },
        .doNotifyRequest = [](const void* block, uint32_t type) -> uint32_t {
          Record(false, block, type);
          return 0;
        },
    };
    InstallForwarders(&table);
    TakeReports();
  }
  void TearDown() override {
    InstallForwarders(nullptr);
    pKernInfo->pfnRmtSvrRequest = nullptr;
    TempDrive::TearDown();
  }

  static void SetOptions(uint32_t options) {
    pKernInfo->dwOptions = options;
    DbaseInitModule(kCtrl, options, "C:\\QUILLMES.NET\\SPOOL.NET");
  }

  // Adds the account with its groups; the database's index (from 1).
  static uint32_t Add(const USER_ACCOUNT& account, const std::vector<std::string>& groups = {}) {
    AliasRecord alias;
    for (const std::string& group : groups) EXPECT_EQ(alias.Add(group), NO_ERROR);
    const Result<uint32_t> index = netadmin::AddAccount(kCtrl, account, alias);
    EXPECT_TRUE(index.ok()) << account.UA_name.view();
    return index.ok() ? *index + 1 : 0;
  }
  static USER_ACCOUNT Stored(uint32_t index) {
    USER_ACCOUNT account;
    EXPECT_EQ(netadmin::ReadAccount(kCtrl, index - 1, account), NO_ERROR);
    return account;
  }

  // A client's connection, named by its machine.
  static uint32_t Connect(std::string_view machine) {
    uint32_t handle = 0;
    EXPECT_EQ(ObjCreateObjectIn(&handle, "\\CONNECTIONS", machine, kConnectionType, 0), NO_ERROR);
    void* body = nullptr;
    EXPECT_EQ(ObjReferenceObjectByHandle(&body, handle, 0, kObjectConnection), NO_ERROR);
    new (body) ConnectionBody;
    ObjDereferenceObject(body);
    return handle;
  }
  static ConnectionBody& Body(uint32_t connection) {
    void* body = nullptr;
    EXPECT_EQ(ObjReferenceObjectByHandle(&body, connection, 0, kObjectConnection), NO_ERROR);
    ObjDereferenceObject(body);  // the handle keeps it
    return *static_cast<ConnectionBody*>(body);
  }
  // Logs `user` in on the connection as the login request does: the connection takes the
  // user's name first and gets its old one back when the login fails.
  static Status Login(uint32_t connection, std::string_view user, std::string_view password,
                      uint32_t* minutes = nullptr, uint32_t* privileges = nullptr) {
    std::string old_name;
    EXPECT_EQ(ObjGetObjectName(&old_name, connection), NO_ERROR);
    EXPECT_EQ(ObjChangeObjectName(connection, user), NO_ERROR);
    uint32_t minutes_left = 0;
    uint32_t granted = 0;
    const Status status = ObjLoginObject(connection, Encoded(password), &minutes_left, &granted);
    if (status != NO_ERROR) {
      EXPECT_EQ(ObjChangeObjectName(connection, old_name), NO_ERROR);
    }
    if (minutes != nullptr) *minutes = minutes_left;
    if (privileges != nullptr) *privileges = granted;
    return status;
  }
  static void Logout(uint32_t connection) {
    void* body = nullptr;
    ASSERT_EQ(ObjReferenceObjectByHandle(&body, connection, 0, kObjectConnection), NO_ERROR);
    GiveLoginBack(body);
    ObjDereferenceObject(body);
  }
  static std::string UserOf(uint32_t connection) {
    void* body = nullptr;
    EXPECT_EQ(ObjReferenceObjectByHandle(&body, connection, 0, 0), NO_ERROR);
    std::string user = ObjGetObjectNameFromAccessToken(body);
    ObjDereferenceObject(body);
    return user;
  }

  // A directory resource of the control directory with this access list, and its object.
  static uint32_t Share(std::string_view name, const AclEntries& acl) {
    ResourceRecord header;
    const std::string path = Concat("C:\\", name);
    header.path_length = static_cast<uint16_t>(path.size());
    std::copy(path.begin(), path.end(), header.path.name.begin());
    EXPECT_EQ(WriteAclEntries(acl, MutableBytesOf(header.acl)), NO_ERROR);
    EXPECT_EQ(netadmin::CreateResourceFiles(kCtrl, name, header, true), NO_ERROR);
    uint32_t handle = 0;
    EXPECT_EQ(ObjCreateObjectIn(&handle, "\\RESOURCE", name, kResourceType, 0), NO_ERROR);
    return handle;
  }
  // The access that the connection's user gets on the resource; 0 when refused.
  static uint32_t Granted(std::string_view resource, uint32_t connection) {
    uint32_t handle = 0;
    if (ObjOpenObject(&handle, Concat("\\RESOURCE\\", resource), 0, connection) != NO_ERROR) {
      return 0;
    }
    uint32_t access = 0;
    EXPECT_EQ(ObjGetHandleAttributes(handle, &access, nullptr), NO_ERROR);
    EXPECT_EQ(ObjCloseObject(handle), NO_ERROR);
    return access;
  }
};

}  // namespace qm::core::testing
