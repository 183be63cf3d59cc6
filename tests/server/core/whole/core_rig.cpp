/*
 * Sets up a temporary host directory with a machine directory and a drive C:, writes a control
 * directory there with the administration tools' functions, and starts the core's modules on it
 * inside the test process. Start does this in a fixed order and leaves the root path, the module's
 * number and its handle in variables of this file. Request copies the last two into each block and
 * Send passes the block to Dispatch; the helpers for connections and logins are built on these
 * two. Start therefore has to succeed before any request is made.
 */
#include "tests/server/core/whole/core_rig.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>

#include "formats/password.h"
#include "platform/os2/files.h"
#include "server/core/admin/admin.h"
#include "server/core/daemon/daemon.h"
#include "server/core/files/files.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/registry/registry.h"
#include "server/core/resources/resources.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/server_setup.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using namespace core;

std::string host_root;
uint32_t module_handle = 0;
uint32_t module_number = 0;

// Each thread has one area that all its requests share, so a request overwrites what the one
// before it left there.
thread_local std::array<uint8_t, kScratchSize> scratch alignas(16);

// Returns void because the fatal assertions need it. They leave only this function, so Start has
// to ask afterwards whether one failed.
void MakeControlDirectory(const CoreSetup& setup) {
  ASSERT_EQ(netadmin::CreateControlDirectory(kCoreCtrlDir), NO_ERROR);
  ASSERT_EQ(netadmin::EditServerConfig(kCoreCtrlDir,
                                       [](ServerConfigRecord& config) {
                                         config.max_logins = 100;
                                         config.max_open_files = 1000;
                                         config.dir_search_handles = 200;
                                         config.lock_wait_ticks = 1;
                                         config.login_accounts = 1;
                                         config.acl_checking = 1;
                                         config.group_acls = 1;
                                         config.file_acls = 0;
                                         config.remote_control = 1;
                                         config.auditing = 0;
                                         config.operator_notification = 0;
                                         config.print_server = 0;
                                       }),
            NO_ERROR);
  AclEntries access;
  access.everybody = setup.everybody;
  for (const TestAccount& account : setup.accounts) {
    // An account without rights gets no entry at all, so what it may do can come only from
    // everybody, its group or a privilege.
    if (account.rights) access.named.push_back({account.name, true, account.rights});
  }
  for (const AclEntry& entry : setup.group_entries) access.named.push_back(entry);
  ASSERT_EQ(netadmin::AddDirectoryResource(kCoreCtrlDir, "DATA", "C:\\DATA", access), NO_ERROR);

  const PasswordSettings settings;
  for (const TestAccount& account : setup.accounts) {
    // The account is made as an administrator's and then given the test's own privileges, so one
    // with none ends up as a plain user.
    Result<USER_ACCOUNT> made =
        netadmin::MakeAdministratorAccount(account.name, kCorePassword, settings);
    ASSERT_TRUE(made.ok()) << account.name;
    made->UA_privilege = account.privileges;
    made->UA_xprivilege = account.xprivileges;
    // Lets a test log in again under a name whose earlier connections are still open.
    made->UA_concurrent = 50;
    AliasRecord alias{};
    if (!account.group.empty()) {
      ASSERT_EQ(alias.Add(account.group), NO_ERROR);
    }
    ASSERT_TRUE(netadmin::AddAccount(kCoreCtrlDir, *made, alias).ok()) << account.name;
  }
}

// The order matters: the kernel data is reset and filled from the configuration first, because the
// file module is started with it, and a module of the tests' own is registered last.
void StartCore() {
  ResetKernelInfo();
  KernelInfo& k = *pKernInfo;
  std::string kernel(kKernelModuleName);
  uint32_t kernel_id = 0;
  ASSERT_EQ(Register(kernel, 0, &kernel_id), NO_ERROR);
  k.dwKernelModuleID = kernel_id;
  k.szCtrlDir.AssignTerminated(kCoreCtrlDir);
  k.szServerName.AssignTerminated("WHOLE");
  // Read back from the disk, so the limits in use are those that MakeControlDirectory stored: 100
  // logins, 1000 files and 200 search handles.
  ServerConfigRecord record{};
  ASSERT_EQ(ReadServerConfig(&record, kCoreCtrlDir), NO_ERROR);
  k.dwMaxLogins = record.max_logins;
  k.dwMaxFiles = record.max_open_files;
  k.dwDirHandles = record.dir_search_handles;
  SaveUpdateableParams(record);
  ASSERT_EQ(OSDepInit(), NO_ERROR);
  ASSERT_EQ(InitFileModule(k), NO_ERROR);
  ASSERT_EQ(GetDiskSpaceInfo(), NO_ERROR);
  ASSERT_EQ(InitAdminModule(), NO_ERROR);
  ASSERT_EQ(InitResourceModule(), NO_ERROR);

  std::string name(kSnbModuleName);
  ASSERT_EQ(Register(name, 0, &module_number), NO_ERROR);
  SXB sxb{};
  sxb.dwClass = kSxbAdmin;
  // Function 1 gives the registered module its object, whose handle every later request carries.
  sxb.dwFunction = 1;
  sxb.dwModuleID = module_number;
  sxb.admin.name = name.c_str();
  static_cast<void>(Dispatch(&sxb));
  ASSERT_EQ(sxb.dwResult, NO_ERROR);
  module_handle = sxb.hModuleObj;
  ASSERT_NE(module_handle, 0u);
}

}  // namespace

void WholeCore::Start(const CoreSetup& setup) {
  // mkdtemp writes the final name over the six X's, so it needs a string that it can change, and
  // `pattern` then holds the real path.
  std::string pattern = (fs::temp_directory_path() / "whole-core-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  host_root = pattern;
  // The machine of the registry and the named objects, and its drive C:.
  fs::create_directories(host_root + "/machine/run");
  fs::create_directories(host_root + "/c/DATA");
  ASSERT_EQ(::setenv("QMESH_MACHINE", (host_root + "/machine").c_str(), 1), 0);
  // The drive has to be mapped before the control directory is made, since that is addressed by a
  // path on C:.
  ASSERT_EQ(os2::MapDrive('C', host_root + "/c"), NO_ERROR);
  MakeControlDirectory(setup);
  // A fatal assertion in the function above ends only that function; without this check the core
  // would start on a half-made directory.
  if (::testing::Test::HasFatalFailure()) return;
  StartCore();
}

std::string WholeCore::HostRoot() { return host_root; }

std::string WholeCore::DataPath(std::string_view relative) {
  return host_root + "/c/DATA" + (relative.empty() ? "" : "/") + std::string(relative);
}

uint32_t WholeCore::module_object() { return module_handle; }

SXB WholeCore::Request(uint32_t sxb_class, uint32_t function, uint32_t connection) {
  SXB sxb{};
  sxb.dwClass = sxb_class;
  sxb.dwFunction = function;
  sxb.dwFlags = sxb_flag::kRequest;
  sxb.dwModuleID = module_number;
  sxb.hModuleObj = module_handle;
  sxb.hConnection = connection;
  sxb.pScratch = scratch.data();
  sxb.cbScratch = kScratchSize;
  sxb.file.nameLength = 255;
  return sxb;
}

Status WholeCore::Send(SXB& sxb) {
  // The return value is dropped because the outcome is read from the block, where the caller also
  // finds handles and sizes.
  static_cast<void>(Dispatch(&sxb));
  return static_cast<Status>(sxb.dwResult);
}

uint32_t WholeCore::Connect(std::string_view machine) {
  // A view need not end in a zero, while the block takes a plain character pointer. The copy has
  // to live until Send returns.
  const std::string name(machine);
  SXB sxb = Request(kSxbAdmin, 3, 0);
  sxb.admin.name = name.c_str();
  sxb.admin.firstSessionId = 1;
  EXPECT_EQ(Send(sxb), NO_ERROR) << machine;
  return sxb.dwResult == NO_ERROR ? sxb.hConnection : 0;
}

Status WholeCore::Login(uint32_t connection, std::string_view user, std::string_view password) {
  const std::string name(user);
  const std::string clear(password);
  SXB sxb = Request(kSxbAdmin, 5, connection);
  sxb.dwFlags |= sxb_flag::kClearPassword;
  sxb.admin.name = name.c_str();
  sxb.admin.password = clear.c_str();
  return Send(sxb);
}

Status WholeCore::Logout(uint32_t connection) {
  SXB sxb = Request(kSxbAdmin, 6, connection);
  return Send(sxb);
}

Status WholeCore::Disconnect(uint32_t connection) {
  SXB sxb = Request(kSxbAdmin, 4, connection);
  return Send(sxb);
}

// The machine name comes from the user: PLAIN connects as M-PLAIN. If the login is refused, the
// failure is recorded and the connection is still returned, without a user.
uint32_t WholeCore::LoggedIn(std::string_view user) {
  const uint32_t connection = Connect(std::string("M-") + std::string(user));
  if (connection == 0) return 0;
  EXPECT_EQ(Login(connection, user), NO_ERROR) << user;
  return connection;
}

}  // namespace qm::test
