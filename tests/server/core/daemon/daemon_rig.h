#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/text.h"
#include "formats/server_config.h"
#include "platform/os2/semaphores.h"
#include "server/core/kernel/forwarders.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/objects/bodies.h"
#include "server/core/objects/objects.h"
#include "server/core/registry/registry.h"
#include "server/core/security/security.h"

// What the tests of the server's timer loop, shutdown, control pipe and reload share: a machine
// of their own, a forwarder table that records what reaches the modules, an object tree with
// connections, resources and files, and a stand-in for the loop's semaphore.
namespace qm::core {

namespace test {

// The machine whose run/ holds the pipes, semaphores and segments of one test program (and of
// the processes that it starts).
class MachineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "daemon-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    ASSERT_EQ(setenv("QMESH_MACHINE", directory_.c_str(), 1), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
};

// One call that reached a module through the forwarders.
struct Forwarded {
  std::string to;  // "audit", "notify", "print", "rmtsvr", "snb", "log"
  uint32_t type = 0;
  bool paused = false;  // the server was paused when it came
  // The audit and notify record.
  uint32_t minutes = 0;
  const void* connection = nullptr;
  std::string text;
  char kind = 0;
  // The SXB of the print and protocol modules, and the block of the others.
  bool withBlock = false;
  uint32_t sxbClass = 0;
  uint32_t sxbFunction = 0;
  uint32_t sxbFlags = 0;
  uint32_t moduleId = 0;
  uint32_t first = 0;           // the service request's first session id
  uint32_t second = 0;          // and its second
  ServerConfigRecord config{};  // protocol module type 5
  // LogError
  uint32_t code = 0;
  std::string module;
  uint32_t line = 0;
};

class Recorder {
 public:
  static void Install() {
    Clear();
    static const Forwarders table{LogError, Audit, Notify, Print, RmtSvr, Snb, UserInfo};
    InstallForwarders(&table);
  }
  static void Clear() {
    const std::lock_guard lock(mutex_);
    calls_.clear();
  }
  static std::vector<Forwarded> Calls() {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  static std::vector<Forwarded> Calls(std::string_view to, uint32_t type) {
    std::vector<Forwarded> found;
    for (const Forwarded& call : Calls()) {
      if (call.to == to && call.type == type) found.push_back(call);
    }
    return found;
  }
  static size_t Count(std::string_view to, uint32_t type) { return Calls(to, type).size(); }

  // What GetUserInfo answers for a session.
  static constexpr uint32_t kSessionState = 2;
  static constexpr uint32_t kLastCommand = 0x2E;

 private:
  static void Add(Forwarded call) {
    call.paused = (pKernInfo->dwRunFlags.load() & run_flag::kPaused) != 0;
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  static Forwarded Record(const void* block, std::string to, uint32_t type) {
    Forwarded call{.to = std::move(to), .type = type};
    if (const auto* request = static_cast<const ModuleRequest*>(block)) {
      call.withBlock = true;
      call.minutes = request->minutes;
      call.connection = request->connection;
      if (request->text) call.text = request->text;
      call.kind = request->kind;
    }
    return call;
  }
  static void Sxb(Forwarded& call, const SXB* sxb) {
    if (sxb == nullptr) return;
    call.withBlock = true;
    call.sxbClass = sxb->dwClass;
    call.sxbFunction = sxb->dwFunction;
    call.sxbFlags = sxb->dwFlags;
    call.moduleId = sxb->dwModuleID;
    call.first = sxb->service.firstSessionId;
    call.second = sxb->service.secondSessionId;
  }

  static uint32_t LogError(uint32_t code, const char* module, uint32_t line, uint32_t severity) {
    Forwarded call{.to = "log", .type = severity};
    call.code = code;
    call.module = module ? module : "";
    call.line = line;
    Add(std::move(call));
    return code;
  }
  static uint32_t Audit(const void* block, uint32_t type) {
    Add(Record(block, "audit", type));
    return 0;
  }
  static uint32_t Notify(const void* block, uint32_t type) {
    Add(Record(block, "notify", type));
    return 0;
  }
  static uint32_t Print(SXB* sxb, uint32_t unload) {
    Forwarded call{.to = "print", .type = unload};
    Sxb(call, sxb);
    Add(std::move(call));
    return ERROR_FEATURE_OFF;
  }
  static uint32_t RmtSvr(void* block, uint32_t type) {
    Forwarded call{.to = "rmtsvr", .type = type, .withBlock = block != nullptr};
    if (type == kRmtSvrSettingsList && block != nullptr) {
      auto* list = static_cast<AccountServerEntry*>(block);
      list[0].name.AssignBlankPadded("ACCOUNTS1");
      list[0].adapter = 1;
    }
    Add(std::move(call));
    return 0;
  }
  static uint32_t Snb(void* block, void* parameter, uint32_t type) {
    Forwarded call{.to = "snb", .type = type};
    Sxb(call, static_cast<SXB*>(block));
    if (type == kSnbNewConfig && parameter != nullptr) {
      call.config = *static_cast<const ServerConfigRecord*>(parameter);
    }
    Add(std::move(call));
    return 0;
  }
  static uint32_t UserInfo(uint32_t, uint32_t, uint32_t* state, uint32_t* last_command) {
    *state = kSessionState;
    *last_command = kLastCommand;
    return 0;
  }

  static inline std::mutex mutex_;
  static inline std::vector<Forwarded> calls_;
};

// Registers the kernel and the protocol module in this process, so that service requests are
// sent; the protocol module's id.
inline uint32_t RegisterProtocolModule() {
  static const bool kernel = [] {
    std::string name(kKernelModuleName);
    uint32_t id = 0;
    return Register(name, 0, &id) == NO_ERROR;
  }();
  EXPECT_TRUE(kernel);
  uint32_t id = 0;
  if (GetModuleID(kSnbModuleName, &id) == NO_ERROR) return id;
  std::string name(kSnbModuleName);
  EXPECT_EQ(Register(name, 0, &id), NO_ERROR);
  return id;
}

template <typename Body>
void DestroyBody(void* body) {
  static_cast<Body*>(body)->~Body();
}

inline const ObjectType kConnectionType = {
    object_flag::kTemporary,    kObjectConnection, sizeof(ConnectionBody), nullptr, nullptr,
    DestroyBody<ConnectionBody>};
inline const ObjectType kResourceType = {
    object_flag::kTemporary,  kObjectResource, sizeof(ResourceBody), nullptr, nullptr,
    DestroyBody<ResourceBody>};
inline const ObjectType kFileType = {
    object_flag::kTemporary, kObjectFile, sizeof(FileBody), nullptr, nullptr,
    DestroyBody<FileBody>};
inline const ObjectType kModuleType = {
    object_flag::kTemporary, kObjectModule, sizeof(ModuleBody), nullptr, nullptr,
    DestroyBody<ModuleBody>};

// The object tree of a server: "\MODULES" (kept in hModuleDir), "\CONNECTIONS" and "\RESOURCE".
class ObjectTree {
 public:
  static constexpr uint32_t kHandles = 64;

  ObjectTree() {
    EXPECT_EQ(ObjInitModule(ServerAccessControl(), kHandles), NO_ERROR);
    uint32_t modules = 0;
    EXPECT_EQ(ObjCreateObjectDirectory(&modules, "\\MODULES"), NO_ERROR);
    hModuleDir = modules;
    EXPECT_EQ(ObjCreateObjectDirectory(&connections_, "\\CONNECTIONS"), NO_ERROR);
    EXPECT_EQ(ObjCreateObjectDirectory(&resources_, "\\RESOURCE"), NO_ERROR);
  }

  // A module below "\MODULES", owned by it.
  uint32_t Module(std::string_view name) {
    uint32_t handle = 0;
    EXPECT_EQ(ObjCreateObjectIn(&handle, "\\MODULES", name, kModuleType, hModuleDir.load()),
              NO_ERROR);
    Construct<ModuleBody>(handle, kObjectModule);
    return handle;
  }
  // A connection below "\CONNECTIONS", owned by `module`.
  uint32_t Connection(std::string_view name, uint32_t module, uint32_t first, uint32_t second,
                      uint32_t minutes) {
    uint32_t handle = 0;
    EXPECT_EQ(ObjCreateObjectIn(&handle, "\\CONNECTIONS", name, kConnectionType, module), NO_ERROR);
    ConnectionBody& body = Construct<ConnectionBody>(handle, kObjectConnection);
    body.firstSessionId = first;
    body.secondSessionId = second;
    body.minutesLeft = minutes;
    body.machineName.Assign("WS1");
    body.bytes = 1000;
    body.requests = 10;
    return handle;
  }
  uint32_t Resource(std::string_view name, std::string path) {
    uint32_t handle = 0;
    EXPECT_EQ(ObjCreateObjectIn(&handle, "\\RESOURCE", name, kResourceType, 0), NO_ERROR);
    ResourceBody& body = Construct<ResourceBody>(handle, kObjectResource);
    body.path = std::move(path);
    body.reserved = {0x11, 0x22};
    return handle;
  }
  uint32_t File(uint32_t connection, std::string root, std::string path) {
    uint32_t handle = 0;
    EXPECT_EQ(ObjCreateObject(&handle, std::nullopt, kFileType, connection), NO_ERROR);
    FileBody& body = Construct<FileBody>(handle, kObjectFile);
    body.root = std::move(root);
    body.path = std::move(path);
    return handle;
  }

  template <typename Body>
  static Body& BodyOf(uint32_t handle, uint32_t type) {
    void* body = nullptr;
    EXPECT_EQ(ObjReferenceObjectByHandle(&body, handle, 0, type), NO_ERROR);
    ObjDereferenceObject(body);
    return *static_cast<Body*>(body);
  }

 private:
  template <typename Body>
  static Body& Construct(uint32_t handle, uint32_t type) {
    void* body = nullptr;
    EXPECT_EQ(ObjReferenceObjectByHandle(&body, handle, 0, type), NO_ERROR);
    auto* made = new (body) Body{};
    ObjDereferenceObject(body);
    return *made;
  }

  uint32_t connections_ = 0;
  uint32_t resources_ = 0;
};

// Plays the timer loop's part for RemoveServer: its semaphore is posted instead of the loop's.
class LoopStandIn {
 public:
  LoopStandIn() {
    EXPECT_EQ(os2::DosCreateEventSem("", &event_, 0, false), NO_ERROR);
    pKernInfo->hevTimer = event_;
  }
  ~LoopStandIn() {
    pKernInfo->hevTimer = 0;
    Ignore(os2::DosCloseEventSem(event_));
  }
  uint32_t Posts() const {
    uint32_t count = 0;
    Ignore(os2::DosQueryEventSem(event_, &count));
    return count;
  }

 private:
  os2::HEV event_ = 0;
};

}  // namespace test
}  // namespace qm::core
