#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "formats/password.h"
#include "platform/os2/machine.h"
#include "server/core/admin/admin.h"
#include "server/core/admin/admin_records.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/bodies.h"
#include "server/core/objects/objects.h"
#include "tests/tools/netadmin/temp_drive.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/control_dir.h"

// A server core over a real control directory, with a forwarder table that records what reaches
// the protocol, audit and notify modules and the error log instead of loading them.
namespace qm::core::testing {

constexpr const char* kCtrl = "C:\\QUILLMES.NET";

// One call that left the core through the forwarders.
struct Forwarded {
  enum Kind { kLog, kAudit, kNotify, kPrint, kSnb } kind;
  uint32_t type = 0;  // audit, notify or SNB type; the code of a log entry
  uint32_t severity = 0;
  const SXB* sxb = nullptr;  // SNB requests: the block
  uint32_t result = 0;       // SNB completions: the block's result then
  uint32_t sxbClass = 0;     // SNB requests: the block's class and function then
  uint32_t sxbFunction = 0;
  uint32_t minutes = 0;  // notify 8
  std::string user;      // audit and notify: the login's user name of the connection given
  std::string machine;   // audit and notify: the connection's machine name
  std::string text;      // audit 6
  uint32_t hConnection = 0;
};

class Recorder {
 public:
  static Recorder& Get() {
    static Recorder recorder;
    return recorder;
  }
  void Add(Forwarded call) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::vector<Forwarded> Take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }
  std::vector<Forwarded> Of(Forwarded::Kind kind, uint32_t type) {
    const std::lock_guard lock(mutex_);
    std::vector<Forwarded> found;
    for (const Forwarded& call : calls_) {
      if (call.kind == kind && call.type == type) found.push_back(call);
    }
    return found;
  }

 private:
  std::mutex mutex_;
  std::vector<Forwarded> calls_;
};

inline Forwarded ModuleCall(Forwarded::Kind kind, const void* block, uint32_t type) {
  Forwarded call{kind, type};
  if (const auto* request = static_cast<const ModuleRequest*>(block)) {
    if (request->connection != nullptr) {
      call.user = ObjGetObjectNameFromAccessToken(request->connection);
      call.machine = static_cast<const ConnectionBody*>(request->connection)->machineName.str();
    }
    if (request->text != nullptr) call.text = request->text;
    call.minutes = request->minutes;
    call.hConnection = request->hConnection;
  }
  return call;
}

inline const Forwarders kRecordingForwarders = {
    [](uint32_t code, const char*, uint32_t, uint32_t severity) {
      Recorder::Get().Add({Forwarded::kLog, code, severity});
      return severity == kLogUnload ? 0u : code;
    },
    [](const void* block, uint32_t type) {
      Recorder::Get().Add(ModuleCall(Forwarded::kAudit, block, type));
      return 0u;
    },
    [](const void* block, uint32_t type) {
      Recorder::Get().Add(ModuleCall(Forwarded::kNotify, block, type));
      return 0u;
    },
    [](SXB* sxb, uint32_t) {
      Forwarded call{Forwarded::kPrint, 0};
      call.sxb = sxb;
      Recorder::Get().Add(call);
      return 0u;
    },
    nullptr,
    [](void* block, void*, uint32_t type) {
      Forwarded call{Forwarded::kSnb, type};
      if (const auto* sxb = static_cast<const SXB*>(block)) {
        call.sxb = sxb;
        call.result = sxb->dwResult;
        call.sxbClass = sxb->dwClass;
        call.sxbFunction = sxb->dwFunction;
      }
      Recorder::Get().Add(call);
      return 0u;
    },
    nullptr,
};

inline EncodedPassword Encoded(std::string_view clear) {
  return EncodePassword(clear, PasswordSettings{});
}

inline USER_ACCOUNT Account(std::string_view name, std::string_view password, uint8_t privilege,
                            uint8_t concurrent = 5) {
  USER_ACCOUNT account;
  account.UA_name.Assign(name);
  const EncodedPassword encoded = Encoded(password);
  std::memcpy(account.UA_internal.data(), encoded.bytes.data(), encoded.bytes.size());
  account.UA_privilege = privilege;
  account.UA_concurrent = concurrent;
  return account;
}

constexpr uint8_t kPrivS = 0x04;
constexpr uint8_t kPrivU = 0x08;

class AdminTest : public netadmin::testing::TempDrive {
 protected:
  void SetUp() override {
    TempDrive::SetUp();
    // The machine's clock and profile live in the test's directory.
    os2::SetMachineDirectory(host_);
    setenv("QMESH_MACHINE", host_.c_str(), 1);
    ASSERT_EQ(netadmin::CreateControlDirectory(kCtrl), NO_ERROR);
    // ADMIN holds S and U; PLAIN nothing.
    WriteAccounts({Account("ADMIN", "SECRET", kPrivS | kPrivU), Account("PLAIN", "PLAIN", 0)});
    ResetKernelInfo();
    KernelInfo& k = *pKernInfo;
    k.szCtrlDir.AssignTerminated(kCtrl);
    k.dwMaxLogins = 20;
    k.dwMaxFiles = 50;
    k.dwOptions = option::kLoginSecurity | option::kRemoteControl;
    InstallForwarders(&kRecordingForwarders);
    ASSERT_EQ(InitAdminModule(), NO_ERROR);
    module_ = OpenModule("SNB_MOD");
    ASSERT_NE(module_, 0u);
    Recorder::Get().Take();
  }
  void TearDown() override {
    if (hModuleDir.load() != 0) Ignore(ObjCloseObject(hModuleDir.exchange(0)));
    InstallForwarders(nullptr);
    ResetKernelInfo();
    unsetenv("QMESH_MACHINE");
    TempDrive::TearDown();
  }

  void WriteAccounts(const std::vector<USER_ACCOUNT>& accounts) {
    ByteVector file;
    for (const USER_ACCOUNT& account : accounts) Append(file, BytesOf(account));
    WriteHost("QUILLMES.NET/SYSTEM.NET/ACCOUNTS", file);
  }

  // A request block of the administration class from the protocol module.
  SXB Request(uint32_t function, uint32_t connection = 0) const {
    SXB sxb{};
    sxb.dwClass = kSxbAdmin;
    sxb.dwFunction = function;
    sxb.dwFlags = sxb_flag::kRequest;
    sxb.hModuleObj = module_;
    sxb.hConnection = connection;
    return sxb;
  }
  Status Run(SXB& sxb) { return DoAdminRq(sxb); }

  uint32_t OpenModule(const char* name) {
    SXB sxb = Request(kAdminOpenModule);
    sxb.admin.name = name;
    sxb.dwModuleID = 3;
    EXPECT_EQ(Run(sxb), NO_ERROR);
    return sxb.hModuleObj;
  }
  uint32_t OpenConnection(const char* machine, uint32_t session = 1) {
    SXB sxb = Request(kAdminOpenConnection);
    sxb.admin.name = machine;
    sxb.admin.firstSessionId = session;
    sxb.admin.secondSessionId = 0;
    EXPECT_EQ(Run(sxb), NO_ERROR);
    return sxb.hConnection;
  }
  Status Close(uint32_t connection) {
    SXB sxb = Request(kAdminCloseConnection, connection);
    return Run(sxb);
  }
  Status Login(uint32_t connection, const char* user, std::string_view password,
               uint32_t flags = 0) {
    const EncodedPassword encoded = Encoded(password);
    SXB sxb = Request(kAdminLogin, connection);
    sxb.admin.name = user;
    sxb.admin.password = encoded.bytes.data();
    sxb.dwFlags |= flags;
    return Run(sxb);
  }
  Status Logout(uint32_t connection) {
    SXB sxb = Request(kAdminLogout, connection);
    return Run(sxb);
  }
  // A connection with the user logged in.
  uint32_t LoggedIn(const char* machine, const char* user, std::string_view password) {
    const uint32_t connection = OpenConnection(machine);
    EXPECT_EQ(Login(connection, user, password), NO_ERROR) << user;
    return connection;
  }
  std::string NameOf(uint32_t handle) {
    std::string name;
    EXPECT_EQ(ObjGetObjectName(&name, handle), NO_ERROR);
    return name;
  }
  uint32_t Logins() const { return pKernInfo->dwCurrNumLogins.load(); }

  uint32_t module_ = 0;
};

}  // namespace qm::core::testing
