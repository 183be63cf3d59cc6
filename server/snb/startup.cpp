// The start of the protocol module: its switches, the wait for the kernel, the adapters, the
// pool and table that the sessions use, and the stop that ends them all.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <semaphore>
#include <span>
#include <string>

#include "platform/os2/environment.h"
#include "platform/os2/threads.h"
#include "server/core/admin/admin.h"
#include "server/core/common/messages.h"
#include "server/core/common/switches.h"
#include "server/core/gen/gen.h"
#include "server/core/kernel/config_limits.h"
#include "server/core/kernel/kernel_info.h"
#include "server/core/registry/registry.h"
#include "server/snb/module.h"

namespace qm::snb {
namespace {

using core::NLSPrintf;

// What SetUpAdapters gives when NetBIOS takes none of the module's commands.
constexpr uint32_t kNoCommandsAccepted = 22;

enum SwitchIndex : size_t { kAdapters, kBufferSize, kHelp, kVerbose, kQuestion };

std::vector<core::Switch>& Switches() {
  static std::vector<core::Switch> table = {
      {.name = "/ADAPTERS",
       .message = 25,
       .min_length = 2,
       .type = core::SwitchType::kText,
       .maximum = 11},
      {.name = "/BUFFER_SIZE",
       .message = 28,
       .min_length = 2,
       .type = core::SwitchType::kUnsigned,
       .minimum = core::kMinSessionBuffer,
       .maximum = core::kMaxSessionBuffer},
      {.name = "/HELP", .message = 29, .min_length = 2, .type = core::SwitchType::kFlag},
      {.name = "/VERBOSE", .message = 32, .min_length = 2, .type = core::SwitchType::kFlag},
      {.name = "/?", .message = 29, .min_length = 2, .type = core::SwitchType::kFlag},
  };
  return table;
}

// The adapters that /ADAPTERS names: a digit, then one separator, and again.
uint32_t CheckAdapters(const std::string& value, std::array<bool, kAdapterSlots>* wanted) {
  wanted->fill(false);
  for (size_t i = 0; i < value.size(); i += 2) {
    const char digit = value[i];
    if (digit < '0' || digit > '5') {
      static_cast<void>(NLSPrintf("SNB", 13, "%s%u", {value, kAdapterSlots - 1}));
      return kFailure;
    }
    const size_t number = static_cast<size_t>(digit - '0');
    if ((*wanted)[number]) static_cast<void>(NLSPrintf("SNB", 14, "%u", {number}));
    (*wanted)[number] = true;
  }
  return NO_ERROR;
}

// The NCB pool holds a buffer for each session and a few more for the listen threads and the
// hang-ups of the service requests.
// hang-ups of the service requests, as many as fit one locked block beside the adapters.
size_t PoolBuffers(uint32_t sessions, uint32_t adapters) {
  constexpr size_t kBlockMax = 65447;
  constexpr size_t kHeader = 32;
  constexpr size_t kAdapterRecord = 99;
  constexpr size_t kBuffer = 85;
  const uint32_t extra = sessions <= 9 ? 5 : sessions <= 101 ? sessions / 2 : 50;
  return std::min<size_t>(extra + sessions,
                          (kBlockMax - kHeader - adapters * kAdapterRecord) / kBuffer);
}

uint8_t ResetAdapter(Link& link, uint8_t number, uint32_t sessions, bool release) {
  LinkNcb block{};
  block.ncb.command = netbios::kReset;
  block.ncb.lana_num = number;
  if (release) {
    block.ncb.lsn = 0xFF;
  } else {
    block.ncb.reset.sessions = static_cast<uint8_t>(std::min<uint32_t>(sessions, 230));
    block.ncb.reset.commands = static_cast<uint8_t>(std::min<uint32_t>(sessions + 10, 230));
  }
  return link.Reset(block);
}

// Resets the wanted adapters, adds the server's name on each and starts their listen threads.
uint32_t SetUpAdapters(ModuleState& m, const std::array<bool, kAdapterSlots>& wanted,
                       uint32_t wanted_count) {
  m.adapterRecords.resize(kAdapterSlots);
  bool out_of_resources = false;
  uint32_t last = kFailure;
  for (uint8_t number = 0; number < kAdapterSlots; ++number) {
    if (!wanted[number]) continue;
    Adapter& adapter = m.adapterRecords[number];
    adapter.number = number;
    const uint8_t code = ResetAdapter(m.link, number, m.maxSessions, false);
    if (code != netbios::kGood) {
      if (code == netbios::kResourcesNotAvailable) out_of_resources = true;
      last = code;
      static_cast<void>(ResetAdapter(m.link, number, 0, true));
      continue;
    }
    m.adapters[number] = &adapter;
    ++m.adaptersInUse;
    adapter.addName = {};
    adapter.addName.ncb.command = netbios::kAddName | netbios::kNoWait;
    adapter.addName.ncb.lana_num = number;
    std::memcpy(adapter.addName.ncb.name, m.listenName.data(), netbios::kNameLength);
    const uint8_t started = m.link.Submit(adapter.addName);
    if (started != netbios::kGood && started != netbios::kReturnPending) return started;
  }
  if (m.adaptersInUse == 0) return out_of_resources ? netbios::kResourcesNotAvailable : last;
  for (Adapter* adapter : m.adapters) {
    if (adapter == nullptr) continue;
    netbios::WaitForCompletion(adapter->addName.ncb);
    if (const uint8_t code = adapter->addName.ncb.cmd_cplt) return code;
    adapter->nameNumber = adapter->addName.ncb.num;
    core::pKernInfo->abNameNumber[adapter->number] = adapter->nameNumber;
    if (StartListenThread(*adapter) != NO_ERROR) return kFailure;
  }
  if (m.adaptersInUse < wanted_count) {
    static_cast<void>(NLSPrintf("SNB", 8, "%u%u", {m.adaptersInUse, wanted_count}));
  }
  return NO_ERROR;
}

uint32_t StartUp(core::SnbStartRecord& start) {
  static_cast<void>(NLSPrintf("SNB", 1, "%u%.2u%.2u%c", {1, 0, 41, ' '}));
  auto& switches = Switches();
  for (core::Switch& record : switches) record.seen = false;
  const auto* server = static_cast<const std::span<const core::Switch>*>(start.switches);
  const std::span<const char* const> arguments(start.argv, static_cast<size_t>(start.argc));
  if (core::UtlParseCmdLine(arguments, switches,
                            server ? *server : std::span<const core::Switch>{}) != 0) {
    return kFailure;
  }
  if (switches[kHelp].seen || switches[kQuestion].seen) {
    static_cast<void>(NLSPrintf("SNB", 24));
    core::UtlDisplaySwitchHelp("SNB", switches, 24, 20);
    return kHelpShown;
  }
  std::array<bool, kAdapterSlots> named{};
  if (switches[kAdapters].seen && CheckAdapters(switches[kAdapters].text, &named) != NO_ERROR) {
    return kFailure;
  }

  ModuleState& m = Module();
  core::KernelInfo& k = *core::pKernInfo;
  if (k.dwMaxLogins.load() == 0) {
    static_cast<void>(NLSPrintf("SNB", 11));
    for (int second = 0; second < 15 && k.dwMaxLogins.load() == 0; ++second) {
      os2::DosSleep(1000);
      std::fputs(".", stdout);
      std::fflush(stdout);
    }
    if (k.dwMaxLogins.load() == 0) {
      static_cast<void>(NLSPrintf("SNB", 12));
      return kFailure;
    }
    std::fputs("\n", stdout);
  }
  m.maxSessions = k.dwMaxLogins.load();
  m.serverName.fill(' ');
  const std::string_view name = k.szServerName.view();
  std::memcpy(m.serverName.data(), name.data(), std::min(name.size(), m.serverName.size() - 1));
  m.listenName = m.serverName;
  m.listenName[15] = 0x01;

  ServerConfigRecord config{};
  if (Status status = core::ReadServerConfig(&config, k.szCtrlDir.view())) return status;
  static_cast<void>(core::LimitNetworkWords(config, true));
  uint32_t buffer = config.network_buffer_size;
  m.messages = config.no_identification_broadcast == 0;
  std::array<bool, kAdapterSlots> wanted{};
  uint32_t wanted_count = config.adapter_count;
  for (uint32_t i = 0; i < wanted_count; ++i) wanted[i] = true;
  if (switches[kAdapters].seen) {
    wanted = named;
    wanted_count = static_cast<uint32_t>(std::count(wanted.begin(), wanted.end(), true));
  }
  if (switches[kBufferSize].seen) buffer = switches[kBufferSize].value;
  if (switches[kVerbose].seen) {
    std::string numbers;
    for (size_t i = 0; i < kAdapterSlots; ++i) {
      if (wanted[i]) numbers += std::to_string(i) + " ";
    }
    static_cast<void>(NLSPrintf("SNB", 15, "%s", {numbers}));
    static_cast<void>(NLSPrintf("SNB", 17, "%u", {buffer}));
    static_cast<void>(NLSPrintf("SNB", m.messages ? 19 : 20));
    std::fputs("\n", stdout);
  }
  m.settings.bufferSize = buffer;
  m.settings.adaptersInUse = wanted_count;
  if (auto peers = os2::DosScanEnv("LAN_PEERS"); peers.ok()) {
    m.settings.trustedPeers = ParseLanPeers(*peers);
  }

  Status status = m.link.Open();
  if (status == NO_ERROR) status = m.pool.Make(m.link, PoolBuffers(m.maxSessions, wanted_count));
  if (status == NO_ERROR) m.table.Make(m.maxSessions);
  uint32_t id = 0;
  if (status == NO_ERROR) {
    std::string module_name(core::kSnbModuleName);
    status = core::Register(module_name, 0, &id);
    if (status != NO_ERROR) {
      static_cast<void>(
          NLSPrintf("SNB", 38, "%s%u%.4x",
                    {module_name, static_cast<uint32_t>(status), static_cast<uint32_t>(status)}));
    }
  }
  if (status != NO_ERROR) {
    static_cast<void>(NLSPrintf("SNB", 39, "%u%.4x",
                                {static_cast<uint32_t>(status), static_cast<uint32_t>(status)}));
    return status;
  }
  m.settings.moduleId = id;

  if (const uint32_t code = SetUpAdapters(m, wanted, wanted_count)) {
    if (code == kNoCommandsAccepted) {
      static_cast<void>(NLSPrintf("SNB", 40));
    } else if (code == netbios::kResourcesNotAvailable) {
      static_cast<void>(NLSPrintf("SNB", 43));
    } else {
      static_cast<void>(NLSPrintf("SNB", 7));
      static_cast<void>(NLSPrintf("SNB", 41, "%u%.4x", {code, code}));
    }
    return code;
  }
  m.settings.adaptersInUse = m.adaptersInUse;

  core::SXB sxb{};
  PrepareInternal(sxb, core::kAdminOpenModule, kCompleteModuleOpen);
  const std::string module_name(core::kSnbModuleName);
  sxb.admin.name = module_name.c_str();
  static_cast<void>(core::Dispatch(&sxb));
  if (sxb.dwResult != NO_ERROR) {
    static_cast<void>(NLSPrintf("SNB", 38, "%s%u%.4x", {module_name, sxb.dwResult, sxb.dwResult}));
    return sxb.dwResult;
  }
  return NO_ERROR;
}

}  // namespace

ModuleState& Module() {
  // Never destroyed: threads of the module may outlive the stop.
  static ModuleState* const state = new ModuleState;
  return *state;
}

uint32_t StartModule(core::SnbStartRecord& start) {
  std::binary_semaphore done(0);
  // The start-up runs on a thread of its own, which then stays as long as the server runs.
  auto started = os2::StartThread([&start, &done] {
    const uint32_t result = StartUp(start);
    start.result = result;
    if (result != NO_ERROR) {
      if (result != kHelpShown) StopModule();
      done.release();
      return;
    }
    core::pKernInfo->dwSnbBufferSize = Module().settings.bufferSize;
    core::pKernInfo->bSnbStarted = 1;
    done.release();
    Ignore(os2::DosSetPriority(os2::kScopeThread, os2::kPriorityRegular, 0, 0));
    for (;;) os2::DosSleep(120000);
  });
  if (!started.ok()) return start.result = started.status();
  done.acquire();
  return start.result;
}

void StopModule() {
  ModuleState& m = Module();
  if (m.stopped.exchange(true)) return;
  core::KernelInfo& k = *core::pKernInfo;
  k.dwBusyThreads.fetch_add(1);
  m.stopping = true;
  if (m.link.open()) {
    LinkNcb cancel{};
    for (Adapter* adapter : m.adapters) {
      if (adapter == nullptr) continue;
      cancel = {};
      cancel.ncb.command = netbios::kCancel;
      cancel.ncb.lana_num = adapter->number;
      cancel.ncb.buffer = reinterpret_cast<uint8_t*>(&adapter->listen.ncb);
      static_cast<void>(m.link.Submit(cancel));
    }
    m.table.ForEach([&](SessionNode& node) {
      node.closing = true;
      LinkNcb* pending = node.pending;
      if (pending == nullptr) return;
      cancel = {};
      cancel.ncb.command = netbios::kCancel;
      cancel.ncb.lana_num = node.adapter;
      cancel.ncb.buffer = reinterpret_cast<uint8_t*>(&pending->ncb);
      static_cast<void>(m.link.Submit(cancel));
    });
    for (Adapter* adapter : m.adapters) {
      if (adapter == nullptr) continue;
      LinkNcb remove{};
      remove.ncb.command = netbios::kDeleteName;
      remove.ncb.lana_num = adapter->number;
      std::memcpy(remove.ncb.name, m.listenName.data(), netbios::kNameLength);
      static_cast<void>(m.link.Submit(remove));
      static_cast<void>(ResetAdapter(m.link, adapter->number, 0, true));
    }
  }
  for (int i = 0; i < 50 && k.dwActiveThreads.load() > 2; ++i) os2::DosSleep(100);
  // What a thread of the module still uses stays.
  if (m.threads.load() == 0) m.pool.Free();
  k.dwBusyThreads.fetch_sub(1);
}

// ---- the pool and the table

Status NcbPool::Make(Link& link, size_t count) {
  blocks_.assign(count, LinkNcb{});
  free_.clear();
  for (LinkNcb& block : blocks_) free_.push_back(&block);
  return locked_.Lock(
      link, MutableBytes(reinterpret_cast<uint8_t*>(blocks_.data()), count * sizeof(LinkNcb)),
      true);
}

LinkNcb* NcbPool::Take() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (blocks_.empty()) return nullptr;
      if (!free_.empty()) {
        LinkNcb* block = free_.back();
        free_.pop_back();
        *block = {};
        return block;
      }
    }
    os2::DosSleep(100);
  }
}

void NcbPool::Give(LinkNcb* block) {
  std::lock_guard lock(mutex_);
  free_.push_back(block);
}

void NcbPool::Free() {
  locked_.Release();
  std::lock_guard lock(mutex_);
  free_.clear();
  blocks_.clear();
}

void SessionTable::Make(size_t count) {
  nodes_ = std::vector<SessionNode>(count);
  free_ = used_ = nullptr;
  for (SessionNode& node : nodes_) {
    node.next = free_;
    free_ = &node;
  }
}

SessionNode* SessionTable::Add(uint8_t lsn, uint8_t adapter) {
  std::lock_guard lock(mutex_);
  SessionNode* node = free_;
  if (node == nullptr) return nullptr;
  free_ = node->next;
  node->lsn = lsn;
  node->adapter = adapter;
  node->hConnection = 0;
  node->closing = false;
  node->stream = static_cast<uint8_t>(StreamKind::kNone);
  node->lastCommand = 0;
  node->codec = nullptr;
  node->pending = nullptr;
  node->next = used_;
  used_ = node;
  return node;
}

void SessionTable::Attach(SessionNode* node, Session* codec, LinkNcb* pending) {
  std::lock_guard lock(mutex_);
  node->codec = codec;
  node->pending = pending;
}

void SessionTable::Remove(SessionNode* node) {
  std::lock_guard lock(mutex_);
  for (SessionNode** link = &used_; *link != nullptr; link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      node->codec = nullptr;
      node->pending = nullptr;
      node->next = free_;
      free_ = node;
      return;
    }
  }
}

}  // namespace qm::snb
