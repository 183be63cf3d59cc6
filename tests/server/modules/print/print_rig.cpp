#include "tests/server/modules/print/print_rig.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "formats/password.h"
#include "platform/os2/files.h"
#include "platform/os2/machine.h"
#include "platform/os2/profile.h"
#include "platform/spooler/spooler.h"
#include "server/core/admin/admin.h"
#include "server/core/daemon/daemon.h"
#include "server/core/files/files.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/registry/registry.h"
#include "server/core/resources/resources.h"
#include "server/host/config/config.h"
#include "tests/server/host/config/calls.h"
#include "tools/netadmin/store/accounts.h"
#include "tools/netadmin/store/control_dir.h"
#include "tools/netadmin/store/resources.h"
#include "tools/netadmin/store/server_setup.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using namespace core;

constexpr const char* kCtrlDir = "C:\\QUILLMES.NET";

std::string root;
uint32_t module_handle = 0;
uint32_t module_number = 0;

thread_local std::array<uint8_t, kScratchSize> scratch alignas(16);

void WriteHostFile(const std::string& path, std::string_view text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A printer resource of `code` (a port 0 to 6, or -6 for a queue named by `name`).
ResourceRecord PrinterRecord(int16_t code, std::string_view name) {
  ResourceRecord record{};
  const std::string path = Concat(" ", name);
  std::memcpy(record.path.name.data(), path.data(), path.size());
  record.path_length = static_cast<uint16_t>(path.size());
  record.path.device_code = code;
  EXPECT_EQ(WriteAclEntries({.everybody = 0xE800}, record.acl.bytes), NO_ERROR);
  return record;
}

void AddResource(std::string_view name, const ResourceRecord& record) {
  ASSERT_EQ(netadmin::CreateResourceFiles(kCtrlDir, name, record, false), NO_ERROR) << name;
}

void SetupNames(ResourceRecord& record, std::string_view header, std::string_view trailer) {
  record.path.setup_kind = 0x8000;
  std::memcpy(record.path.setup.data(), header.data(), header.size());
  std::memcpy(record.path.setup.data() + 32, trailer.data(), trailer.size());
}

void MakeResources() {
  ASSERT_EQ(netadmin::AddDirectoryResource(kCtrlDir, "DATA", "C:\\DATA", {.everybody = 0xFFA0}),
            NO_ERROR);
  AddResource("@LASER", PrinterRecord(1, "LPT2"));
  AddResource("@NOPORT", PrinterRecord(2, "LPT3"));
  ResourceRecord codes = PrinterRecord(1, "LPT2");
  codes.path.setup_kind = 3;
  std::memcpy(codes.path.setup.data(), "\033E\n", 3);
  AddResource("@CODES", codes);
  ResourceRecord long_header = PrinterRecord(1, "LPT2");
  long_header.path.setup_kind = 0x7FFF;
  for (size_t i = 0; i < long_header.path.setup.size(); ++i) {
    long_header.path.setup[i] = static_cast<uint8_t>('0' + i % 10);
  }
  long_header.path.device_code = 1;
  AddResource("@LONG", long_header);
  ResourceRecord files = PrinterRecord(1, "LPT2");
  SetupNames(files, "\\DATA\\HEAD.TXT", "C:\\NONE\\MISSING.TXT");
  AddResource("@HDR", files);
  ResourceRecord tail = PrinterRecord(1, "LPT2");
  SetupNames(tail, "", "\\DATA\\TAIL.TXT");
  AddResource("@TAIL", tail);
  AddResource("@QUEUE", PrinterRecord(-6, "COM1Q"));
  ResourceRecord alias{};
  const std::string_view far = "\\\\OTHER\\@LASER";
  CopyBytes(AsBytes(far), MutableBytesOf(alias.path));
  alias.path_length = static_cast<uint16_t>(far.size());
  EXPECT_EQ(WriteAclEntries({.everybody = 0xE800}, alias.acl.bytes), NO_ERROR);
  AddResource("@FAR", alias);
}

void MakeControlDirectory() {
  ASSERT_EQ(netadmin::CreateControlDirectory(kCtrlDir), NO_ERROR);
  ASSERT_EQ(netadmin::EditServerConfig(kCtrlDir,
                                       [](ServerConfigRecord& config) {
                                         config.max_logins = 100;
                                         config.max_open_files = 1000;
                                         config.dir_search_handles = 200;
                                         config.login_accounts = 1;
                                         config.acl_checking = 1;
                                         config.auditing = 1;
                                         config.operator_notification = 1;
                                         config.print_server = 1;
                                         config.remote_print_support = 1;
                                         config.printer_streams = 1;
                                         config.print_flags =
                                             kPrintStartDespooling | kPrintShowLocalJobs;
                                       }),
            NO_ERROR);
  MakeResources();
  struct Account {
    const char* name;
    uint8_t privileges;
    uint8_t xprivileges;
  };
  const PasswordSettings settings;
  for (const Account& account : {Account{"ADMIN", 0xFF, 0xFF}, Account{"ANN", 0, 0},
                                 Account{"BOB", 0, 0}, Account{"DESP", 0, kPrivilegeD}}) {
    Result<USER_ACCOUNT> made =
        netadmin::MakeAdministratorAccount(account.name, kPrintPassword, settings);
    ASSERT_TRUE(made.ok()) << account.name;
    made->UA_privilege = account.privileges;
    made->UA_xprivilege = account.xprivileges;
    made->UA_concurrent = 50;
    ASSERT_TRUE(netadmin::AddAccount(kCtrlDir, *made, AliasRecord{}).ok()) << account.name;
  }
}

void StartCore() {
  ResetKernelInfo();
  KernelInfo& k = *pKernInfo;
  std::string kernel(kKernelModuleName);
  uint32_t kernel_id = 0;
  ASSERT_EQ(Register(kernel, 0, &kernel_id), NO_ERROR);
  k.dwKernelModuleID = kernel_id;
  k.szCtrlDir.AssignTerminated(kCtrlDir);
  k.szServerName.AssignTerminated("PRINTER");
  ServerConfigRecord record{};
  // Through the configuration library, whose forwarders then carry the core's requests to the
  // modules.
  ASSERT_EQ(config::ReadConfigFile(&record, kCtrlDir), NO_ERROR);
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
  sxb.dwFunction = 1;
  sxb.dwModuleID = module_number;
  sxb.admin.name = name.c_str();
  static_cast<void>(Dispatch(&sxb));
  ASSERT_EQ(sxb.dwResult, NO_ERROR);
  module_handle = sxb.hModuleObj;
}

}  // namespace

void PrintServer::Start() {
  std::string pattern = (fs::temp_directory_path() / "print-module-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root = pattern;
  const std::string machine = root + "/machine";
  fs::create_directories(machine + "/run");
  fs::create_directories(machine + "/spool");
  fs::create_directories(root + "/out");
  fs::create_directories(root + "/c/DATA");
  WriteHostFile(machine + "/CONFIG.SYS", Concat("PRINTER=LPT2 file:", root, "/out/lpt2\n",
                                                "PRINTER=COM1 file:", root, "/out/com1\n"));
  WriteHostFile(root + "/c/DATA/HEAD.TXT", "HEADER\n");
  WriteHostFile(root + "/c/DATA/TAIL.TXT", "TRAILER\n");
  ASSERT_EQ(::setenv("QMESH_MACHINE", machine.c_str(), 1), 0);
  ASSERT_EQ(::setenv("BEGINLIBPATH", QMT_NOTICE_MODULES, 1), 0);
  os2::SetMachineDirectory(machine);
  ASSERT_EQ(os2::MapDrive('C', root + "/c"), NO_ERROR);
  MakeControlDirectory();
  if (::testing::Test::HasFatalFailure()) return;
  StartCore();
  QmtClear();
}

std::string PrintServer::HostPath(std::string_view relative) { return Concat(root, "/", relative); }

SXB PrintServer::Request(uint32_t function, uint32_t connection) {
  SXB sxb{};
  sxb.dwClass = kSxbPrint;
  sxb.dwFunction = function;
  sxb.dwFlags = sxb_flag::kRequest;
  sxb.dwModuleID = module_number;
  sxb.hModuleObj = module_handle;
  sxb.hConnection = connection;
  sxb.pScratch = scratch.data();
  sxb.cbScratch = kScratchSize;
  return sxb;
}

Status PrintServer::Send(SXB& sxb) {
  static_cast<void>(Dispatch(&sxb));
  return static_cast<Status>(sxb.dwResult);
}

uint32_t PrintServer::Connect(std::string_view machine) {
  const std::string name(machine);
  SXB sxb = Request(3, 0);
  sxb.dwClass = kSxbAdmin;
  sxb.admin.name = name.c_str();
  sxb.admin.firstSessionId = 1;
  EXPECT_EQ(Send(sxb), NO_ERROR) << machine;
  return sxb.dwResult == NO_ERROR ? sxb.hConnection : 0;
}

uint32_t PrintServer::LoggedIn(std::string_view user) {
  return LoggedInOn(Concat("M-", user), user);
}

uint32_t PrintServer::LoggedInOn(std::string_view machine, std::string_view user) {
  const uint32_t connection = Connect(machine);
  if (connection == 0) return 0;
  const std::string name(user);
  const std::string password(kPrintPassword);
  SXB sxb = Request(5, connection);
  sxb.dwClass = kSxbAdmin;
  sxb.dwFlags |= sxb_flag::kClearPassword;
  sxb.admin.name = name.c_str();
  sxb.admin.password = password.c_str();
  EXPECT_EQ(Send(sxb), NO_ERROR) << user;
  return connection;
}

Status PrintServer::Disconnect(uint32_t connection) {
  SXB sxb = Request(4, connection);
  sxb.dwClass = kSxbAdmin;
  return Send(sxb);
}

uint32_t PrintServer::Open(uint32_t connection, const char* resource, uint32_t copies) {
  SXB sxb = Request(4, connection);
  sxb.print.resourceName = resource;
  sxb.print.copies = copies;
  sxb.print.comment = "";
  EXPECT_EQ(Send(sxb), NO_ERROR) << resource;
  return sxb.dwResult == NO_ERROR ? sxb.print.hJob : 0;
}

Status PrintServer::Write(uint32_t connection, uint32_t job, std::string_view data) {
  SXB sxb = Request(6, connection);
  sxb.print.hJob = job;
  sxb.print.data = data.data();
  sxb.print.length = static_cast<uint32_t>(data.size());
  const Status status = Send(sxb);
  if (status == NO_ERROR) {
    EXPECT_EQ(sxb.print.done, data.size());
  }
  return status;
}

Status PrintServer::Close(uint32_t connection, uint32_t job) {
  SXB sxb = Request(5, connection);
  sxb.print.hJob = job;
  return Send(sxb);
}

uint32_t PrintServer::Print(uint32_t connection, const char* resource, std::string_view data) {
  const uint32_t job = Open(connection, resource);
  if (job == 0) return 0;
  EXPECT_EQ(Write(connection, job, data), NO_ERROR);
  EXPECT_EQ(Close(connection, job), NO_ERROR);
  uint32_t newest = 0;
  for (const std::string_view queue : {"LPT2Q", "COM1Q"}) {
    for (const SpooledJob& spooled : SpooledJobs(queue)) newest = std::max(newest, spooled.id);
  }
  return newest;
}

std::vector<std::string> PrintServer::Notices(const std::vector<std::string>& kinds) {
  std::vector<std::string> notices;
  for (size_t i = 0; i < QmtCallCount(); ++i) {
    const std::string_view call = QmtCallAt(i);
    for (const std::string& kind : kinds) {
      if (call.starts_with(kind + " ")) notices.emplace_back(call);
    }
  }
  return notices;
}

void PrintServer::ClearNotices() { QmtClear(); }

std::vector<SpooledJob> SpooledJobs(std::string_view queue) {
  using namespace spooler;
  uint32_t returned = 0;
  uint32_t total = 0;
  uint32_t needed = 0;
  Status status = SplEnumJob("", queue, kLevel3, {}, &returned, &total, &needed);
  std::vector<JobInfo3> buffer;
  while (status == NERR_BufTooSmall || status == ERROR_MORE_DATA) {
    buffer.assign(needed / sizeof(JobInfo3) + 1, JobInfo3{});
    status = SplEnumJob("", queue, kLevel3, {reinterpret_cast<uint8_t*>(buffer.data()), needed},
                        &returned, &total, &needed);
  }
  EXPECT_EQ(status, NO_ERROR);
  std::vector<SpooledJob> jobs;
  for (uint32_t i = 0; i < returned; ++i) {
    const JobInfo3& info = buffer[i];
    SpooledJob job;
    job.id = info.id;
    job.status = info.status;
    job.priority = info.priority;
    job.queue = info.queue;
    job.user = info.user_name;
    job.comment = info.comment;
    job.document = info.document;
    job.dataType = info.data_type;
    job.processorParameters = info.processor_parameters;
    job.networkParameters = info.network_parameters;
    std::array<char, 16> name{};
    std::snprintf(name.data(), name.size(), "%05u.SPL", info.id);
    job.data = ReadHostFile(Concat(root, "/machine/spool/", info.queue, "/", name.data()));
    jobs.push_back(std::move(job));
  }
  return jobs;
}

uint32_t SubmitLocalJob(std::string_view data) {
  using namespace spooler;
  QmOpenData open;
  open.queue = "LPT2Q";
  open.driver_name = "RAW";
  open.data_type = kRawDataType;
  Result<HSPL> spool = SplQmOpen("*", kQmOpenDataCount, open);
  EXPECT_TRUE(spool.ok());
  if (!spool.ok()) return 0;
  EXPECT_EQ(SplQmStartDoc(*spool, "local"), NO_ERROR);
  EXPECT_EQ(SplQmWrite(*spool, AsBytes(data)), NO_ERROR);
  Result<uint32_t> job = SplQmEndDoc(*spool);
  EXPECT_EQ(SplQmClose(*spool), NO_ERROR);
  return job.value_or(0);
}

}  // namespace qm::test
