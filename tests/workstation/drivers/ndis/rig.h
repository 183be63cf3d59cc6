/*
 * Plays the driver's surroundings in memory, so a test can start the driver, feed it frames and
 * read back what it did. StartDriver runs Start against a Host, whose device list leads to the
 * ProtocolManager; the driver's requests there read the linked configuration and leave its
 * characteristics in `registered`. A bind request through Mac's characteristics then gives the Mac
 * the driver's lower dispatch, and Upper::Bind fetches the driver's upper entries. From there Mac
 * pushes frames and confirmations up while Upper records callbacks and copies frames out.
 * Registration has to come before the Mac bind, because the module id it assigns is read at bind
 * time.
 */
#pragma once

// What the driver meets in a machine, small enough to see every byte: a host with its devices,
// a Protocol Manager that serves a PROTOCOL.INI image, a card's MAC that records what it is
// given, and the NetBIOS driver's side of the upper interface.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/text.h"
#include "platform/ndis/ndis.h"
#include "platform/ndis/upper.h"
#include "platform/os2/driver.h"
#include "workstation/drivers/ndis/startup.h"

namespace qm::ovndis::testing {

// Copies at most N - 1 bytes and writes no terminator, so it relies on the target being zeroed
// beforehand. With a 16-byte field, a 20-character name is cut to its first 15.
template <size_t N>
void Name(char (&to)[N], std::string_view name) {
  std::memcpy(to, name.data(), std::min(name.size(), N - 1));
}

class Host final : public os2::DriverHost {
 public:
  const std::string& machine_directory() const override { return directory_; }
  // The first device whose name matches without regard to case wins; with no match the caller gets
  // null. The list holds plain pointers, so a test keeps its devices alive for as long as the host
  // is used.
  os2::Device* FindDevice(std::string_view name) override {
    for (os2::Device* device : devices) {
      if (EqualsIgnoreCase(device->name(), name)) return device;
    }
    return nullptr;
  }
  os2::FileSystem* FindFileSystem(std::string_view) override { return nullptr; }
  void Log(std::string_view line) override { log.emplace_back(line); }

  std::vector<os2::Device*> devices;
  std::vector<std::string> log;

 private:
  std::string directory_ = "/nonexistent";
};

// A keyword's parameters: numbers and strings.
using Value = std::variant<uint32_t, std::string>;
struct Line {
  std::string keyword;
  std::vector<Value> values;
};
struct Section {
  std::string name;
  std::vector<Line> lines;
};

class ProtocolManager final : public os2::Device {
 public:
  explicit ProtocolManager(const std::vector<Section>& sections) {
    // Sized once, before any address is taken: the entries point at each other, and a later
    // reallocation would leave those links dangling.
    modules_.resize(sections.size());
    for (size_t i = 0; i < sections.size(); ++i) {
      ndis::ModuleConfig& module = modules_[i];
      Name(module.name, sections[i].name);
      if (i) modules_[i - 1].next = &module, module.previous = &modules_[i - 1];
      ndis::KeywordEntry* last = nullptr;
      for (const Line& line : sections[i].lines) {
        // The module list and the neighbouring entries keep pointers to this entry, which stay
        // valid because a deque does not move its elements when it grows at the end.
        ndis::KeywordEntry& entry = keywords_.emplace_back();
        Name(entry.keyword, line.keyword);
        for (const Value& value : line.values) {
          ndis::Parameter& parameter = entry.parameters[entry.parameter_count++];
          if (const auto* number = std::get_if<uint32_t>(&value)) {
            // A number travels inside the parameter itself, with a length of 4 and no text
            // pointer.
            parameter = {ndis::kNumeric, 4, *number, nullptr};
          } else {
            const std::string& text = texts_.emplace_back(std::get<std::string>(value));
            // The length counts the terminating zero, so "NIC" is given as 4. The pointer leads
            // into `texts_`, a list, whose strings stay where they are as more are added; even a
            // short string stored inside its own object keeps its address.
            parameter = {ndis::kString, static_cast<uint16_t>(text.size() + 1), 0, text.c_str()};
          }
        }
        (last ? last->next : module.keywords) = &entry;
        entry.previous = last;
        last = &entry;
      }
    }
  }

  std::string_view name() const override { return ndis::kProtocolManagerDevice; }
  Result<std::unique_ptr<os2::DeviceInstance>> Open(const os2::Caller&, uint32_t) override {
    ++opens;
    return std::unique_ptr<os2::DeviceInstance>(new Instance(*this));
  }

  // Opcodes in order of arrival, including those that are answered with a failure.
  std::vector<uint16_t> opcodes;
  int opens = 0;
  // Set before the driver starts to make registration fail; `registered` and `bindings` then stay
  // as they were.
  bool refuse_registration = false;
  ndis::CommonCharacteristics* registered = nullptr;
  ndis::BindingList* bindings = nullptr;

 private:
  // Works directly on the manager's own state through a reference, so the manager must outlive the
  // instances it opened.
  class Instance final : public os2::DeviceInstance {
   public:
    explicit Instance(ProtocolManager& manager) : manager_(manager) {}
    Status IoCtl(uint32_t category, uint32_t function, MutableBytes parameters, uint32_t*,
                 MutableBytes, uint32_t*) override {
      // A wrong category, function or too short a block fails the call itself and is not recorded.
      // Past this point the call returns NO_ERROR, and a refusal shows only in the block's status,
      // so the driver has to check both.
      if (category != ndis::kProtocolManagerCategory ||
          function != ndis::kProtocolManagerFunction ||
          parameters.size() < sizeof(ndis::RequestBlock)) {
        return ERROR_INVALID_FUNCTION;
      }
      auto* block = reinterpret_cast<ndis::RequestBlock*>(parameters.data());
      manager_.opcodes.push_back(block->opcode);
      block->status = ndis::kSuccess;
      switch (block->opcode) {
        case ndis::kGetProtocolManagerLinkage:
          block->word = 1;
          break;
        case ndis::kGetProtocolManagerInfo:
          // An empty configuration is reported as a null list, since data() of an empty vector
          // need not be null.
          block->pointer1 = manager_.modules_.empty() ? nullptr : manager_.modules_.data();
          block->word = 0x0201;
          break;
        case ndis::kRegisterModule:
          if (manager_.refuse_registration) {
            block->status = ndis::kGeneralFailure;
            break;
          }
          manager_.registered = static_cast<ndis::CommonCharacteristics*>(block->pointer1);
          // Written into the driver's own structure. Mac picks the id up when it is bound and
          // passes it back with its confirmations.
          manager_.registered->module_id = 7;
          manager_.bindings = static_cast<ndis::BindingList*>(block->pointer2);
          break;
        default:
          block->status = ndis::kInvalidFunction;
      }
      return NO_ERROR;
    }

   private:
    ProtocolManager& manager_;
  };

  std::vector<ndis::ModuleConfig> modules_;
  std::deque<ndis::KeywordEntry> keywords_;
  std::list<std::string> texts_;
};

// A card's MAC of one type, which records the frames and requests it is given and indicates
// the frames a test hands it.
class Mac {
 public:
  Mac(const char* type, uint32_t service_flags = ndis::kServiceBroadcast,
      uint16_t max_frame = 1514) {
    common_.size = sizeof common_;
    Name(common_.module_name, "TESTMAC");
    common_.upper_level = ndis::kLevelMac;
    common_.upper_type = ndis::kTypeMac;
    common_.data = this;
    common_.system_request = [](void* parameter1, void* parameter2, uint16_t, uint16_t opcode,
                                void* data) -> uint16_t {
      Mac& mac = *static_cast<Mac*>(data);
      if (opcode == ndis::kBind) {
        // A test's refusal returns before anything is stored, so bound() stays false.
        if (mac.bind_answer) return mac.bind_answer;
        auto* protocol = static_cast<ndis::CommonCharacteristics*>(parameter1);
        mac.protocol_ = static_cast<ndis::ProtocolLowerDispatch*>(protocol->lower_dispatch);
        mac.protocol_data_ = protocol->data;
        mac.protocol_id_ = protocol->module_id;
        *static_cast<ndis::CommonCharacteristics**>(parameter2) = &mac.common_;
        return ndis::kSuccess;
      }
      if (opcode == ndis::kUnbind) {
        // Makes bound() false again. Lookahead, Chain, Confirm and Complete call through this
        // pointer and so need a bind in force.
        mac.protocol_ = nullptr;
        ++mac.unbinds;
        return ndis::kSuccess;
      }
      return ndis::kInvalidFunction;
    };
    common_.specific_characteristics = &specific;
    common_.specific_status = &status;
    common_.upper_dispatch = &dispatch_;
    Name(specific.type_name, type);
    const uint8_t address[] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::memcpy(specific.current_address, address, sizeof address);
    specific.service_flags = service_flags;
    specific.max_frame_size = max_frame;

    dispatch_.back = &common_;
    dispatch_.general_request = [](uint16_t, uint16_t handle, uint16_t parameter1, void* parameter2,
                                   uint16_t opcode, void* data) -> uint16_t {
      Mac& mac = *static_cast<Mac*>(data);
      mac.requests.push_back({opcode, parameter1});
      // The six address bytes are copied now, because the caller's buffer need not last beyond the
      // request. A request without a pointer leaves the previous address in place.
      if (parameter2)
        mac.request_address.assign(static_cast<uint8_t*>(parameter2),
                                   static_cast<uint8_t*>(parameter2) + 6);
      if (!mac.queue_requests) return mac.request_answer;
      // Confirmed later, from the card's own thread, with interrupts off.
      mac.confirmers_.emplace_back([&mac, handle, opcode] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const ndis::InterruptGuard guard;
        mac.protocol_->request_confirm(mac.protocol_id_, 1, handle, mac.request_answer, opcode,
                                       mac.protocol_data_);
      });
      return ndis::kRequestQueued;
    };
    dispatch_.transmit_chain = [](uint16_t, uint16_t handle, const ndis::TxBufDescriptor* frame,
                                  void* data) -> uint16_t {
      Mac& mac = *static_cast<Mac*>(data);
      // The frame is flattened into one buffer, immediate bytes first: 14 immediate bytes and
      // blocks of 100 and 50 are recorded as 164 bytes with a block count of 2. Copying keeps the
      // record valid after the protocol reuses its buffers.
      ByteVector bytes(frame->immediate, frame->immediate + frame->immediate_length);
      for (uint16_t i = 0; i < frame->block_count; ++i) {
        Append(bytes, Bytes(frame->blocks[i].data, frame->blocks[i].length));
      }
      mac.sent.push_back(std::move(bytes));
      mac.block_counts.push_back(frame->block_count);
      // The handle is kept only when the answer leaves the frame pending; a test passes it to
      // Confirm later.
      if (mac.transmit_answer == ndis::kRequestQueued) mac.queued.push_back(handle);
      return mac.transmit_answer;
    };
    dispatch_.transfer_data = [](uint16_t* copied, uint16_t offset,
                                 const ndis::TdBufDescriptor* buffers, void* data) -> uint16_t {
      Mac& mac = *static_cast<Mac*>(data);
      *copied = 0;
      // Reads from the frame last given to Lookahead. For a 200-byte frame, offset 96 and two
      // blocks of 60, the first takes 60 bytes and the second the remaining 44, so `copied` ends
      // at 104.
      size_t position = offset;
      for (uint16_t i = 0; i < buffers->block_count; ++i) {
        const size_t take =
            std::min<size_t>(buffers->blocks[i].length, mac.indicated_.size() - position);
        std::memcpy(buffers->blocks[i].data, mac.indicated_.data() + position, take);
        position += take;
        *copied = static_cast<uint16_t>(*copied + take);
      }
      ++mac.transfers;
      return ndis::kSuccess;
    };
    dispatch_.receive_release = [](uint16_t handle, void* data) -> uint16_t {
      static_cast<Mac*>(data)->released.push_back(handle);
      return ndis::kSuccess;
    };
    dispatch_.indication_on = [](void* data) -> uint16_t {
      ++static_cast<Mac*>(data)->indications_on;
      return ndis::kSuccess;
    };
    dispatch_.indication_off = [](void*) -> uint16_t { return ndis::kSuccess; };
  }
  ~Mac() {
    // Waits for outstanding confirmations, which use this object; destroying a thread that is
    // still joinable would also end the process.
    for (std::thread& thread : confirmers_) thread.join();
  }

  ndis::CommonCharacteristics* characteristics() { return &common_; }
  bool bound() const { return protocol_ != nullptr; }

  // Indicates a frame as a card that copies `lookahead` bytes of it does; the result and the
  // indicate byte as the protocol left it.
  std::pair<uint16_t, uint8_t> Lookahead(Bytes frame, uint16_t lookahead = 96) {
    // Stored before the call because the protocol may ask for the rest through transfer_data while
    // still inside receive_lookahead.
    indicated_.assign(frame.begin(), frame.end());
    // A start value that lets a test tell whether the protocol wrote the byte.
    uint8_t indicate = 0xFF;
    const ndis::InterruptGuard guard;
    // Both the full size and the visible part are passed: a 200-byte frame shows 96 bytes by
    // default, a 60-byte one all 60.
    const uint16_t answer = protocol_->receive_lookahead(
        1, static_cast<uint16_t>(frame.size()),
        static_cast<uint16_t>(std::min<size_t>(lookahead, frame.size())), indicated_.data(),
        &indicate, protocol_data_);
    return {answer, indicate};
  }
  // Lends a frame in pieces of `piece` bytes (the last holds the rest), as a card that receives
  // into its own buffers.
  uint16_t Chain(Bytes frame, uint16_t handle, size_t piece = 40) {
    // The bytes and descriptor stay here until the Mac is destroyed, so a protocol that keeps the
    // frame after the call can still read it. Being in a deque, they do not move when further
    // frames are lent.
    auto& lent = lent_.emplace_back();
    lent.bytes.assign(frame.begin(), frame.end());
    // The last of the descriptor's blocks takes the rest.
    for (size_t at = 0; at < frame.size(); at += piece) {
      // With the default piece, 100 bytes become blocks of 40, 40 and 20. When one descriptor slot
      // is left, the piece grows to the remainder, which also ends the loop.
      if (lent.descriptor.block_count == ndis::kMaxDataBlocks - 1) piece = frame.size() - at;
      lent.descriptor.blocks[lent.descriptor.block_count++] = {
          static_cast<uint16_t>(std::min(piece, frame.size() - at)), lent.bytes.data() + at};
    }
    uint8_t indicate = 0xFF;
    const ndis::InterruptGuard guard;
    return protocol_->receive_chain(1, static_cast<uint16_t>(frame.size()), handle,
                                    &lent.descriptor, &indicate, protocol_data_);
  }
  uint16_t Confirm(uint16_t handle) {
    const ndis::InterruptGuard guard;
    return protocol_->transmit_confirm(protocol_id_, 1, handle, ndis::kSuccess, protocol_data_);
  }
  uint16_t Complete() {
    const ndis::InterruptGuard guard;
    return protocol_->indication_complete(1, protocol_data_);
  }

  ndis::MacSpecificCharacteristics specific;
  ndis::MacSpecificStatus status;
  uint16_t bind_answer = ndis::kSuccess;
  uint16_t transmit_answer = ndis::kSuccess;
  uint16_t request_answer = ndis::kSuccess;
  bool queue_requests = false;
  std::vector<ByteVector> sent;
  // Runs parallel to `sent`: the same index describes the same frame.
  std::vector<uint16_t> block_counts;
  std::vector<uint16_t> queued;
  std::vector<std::pair<uint16_t, uint16_t>> requests;  // opcode, parameter 1
  ByteVector request_address;
  std::vector<uint16_t> released;
  int indications_on = 0;
  int transfers = 0;
  int unbinds = 0;

 private:
  struct Lent {
    ByteVector bytes;
    ndis::RxBufDescriptor descriptor;
  };
  ndis::CommonCharacteristics common_;
  ndis::MacUpperDispatch dispatch_;
  ndis::ProtocolLowerDispatch* protocol_ = nullptr;
  void* protocol_data_ = nullptr;
  uint16_t protocol_id_ = 0;
  ByteVector indicated_;
  std::deque<Lent> lent_;
  std::vector<std::thread> confirmers_;
};

// The NetBIOS driver's side: it binds, and records what the driver tells it.
class Upper {
 public:
  Upper() {
    common_.size = sizeof common_;
    Name(common_.module_name, "TESTNB");
    common_.data = this;
    common_.lower_dispatch = &callbacks_;
    callbacks_.transmitted = [](uint16_t handle, uint8_t flags, void* self) {
      static_cast<Upper*>(self)->transmitted.push_back({handle, flags});
    };
    callbacks_.frames_waiting = [](void* self) {
      Upper& upper = *static_cast<Upper*>(self);
      ++upper.waiting;
      // Runs inside the driver's callback, after the count is raised, so a test can act at that
      // very moment.
      if (upper.on_waiting) upper.on_waiting();
    };
    callbacks_.indication_complete = [](void* self) { ++static_cast<Upper*>(self)->completes; };
    callbacks_.info = &info;
    callbacks_.accept = [](const uint8_t* first, uint16_t header_length, void* upper) {
      Upper& self = *static_cast<Upper*>(upper);
      // Four bytes are read whatever the header length says, so the driver must show at least that
      // many.
      self.seen.assign(first, first + 4);
      self.seen_header_length = header_length;
      return self.accept;
    };
  }

  uint16_t Bind(ndis::CommonCharacteristics* ovndis) {
    ndis::CommonCharacteristics* theirs = nullptr;
    // `theirs` is filled in by the driver and used only on success; after a refusal `entries` and
    // `data` keep their earlier values, and Take needs them set.
    const uint16_t status = ovndis->system_request(&common_, &theirs, 0, ndis::kBind, ovndis->data);
    if (status == ndis::kSuccess) {
      entries = static_cast<const ndis::upper::UpperEntries*>(theirs->upper_dispatch);
      data = theirs->data;
    }
    return status;
  }

  // Copies the first waiting frame whole: its header and data.
  std::pair<ByteVector, ByteVector> Take(uint16_t start = 0, size_t room = 4500) {
    uint16_t length = 0;
    ByteVector header(ndis::upper::kNormalisedHeaderSize);
    ByteVector bytes(room);
    // The room is split in two so that a copy has to cross from one piece to the next: 4500 gives
    // 2250 and 2250, 4501 gives 2250 and 2251. The empty piece closes the list.
    const ndis::upper::DestinationPiece pieces[] = {
        {static_cast<uint16_t>(room / 2), bytes.data()},
        {static_cast<uint16_t>(room - room / 2), bytes.data() + room / 2},
        {}};
    entries->copy({&length, header.data(), pieces}, start, data);
    // From the start of the frame, the result is cut to the length the driver reported. With a
    // nonzero `start` it keeps all `room` bytes, so the caller chooses `room` to match what it
    // expects.
    bytes.resize(start ? room : length);
    return {header, bytes};
  }

  const ndis::upper::UpperEntries* entries = nullptr;
  void* data = nullptr;
  ndis::upper::UpperInfo info;
  bool accept = true;
  int waiting = 0;
  int completes = 0;
  std::function<void()> on_waiting;
  std::vector<std::pair<uint16_t, uint8_t>> transmitted;
  ByteVector seen;  // the first data bytes the filter was shown
  uint16_t seen_header_length = 0;

 private:
  ndis::CommonCharacteristics common_;
  ndis::upper::UpperCallbacks callbacks_;
};

// A started driver, with what it said.
struct Started {
  // Holds an error until Start's result replaces it.
  Result<std::unique_ptr<NdisDevice>> device = ERROR_GEN_FAILURE;
  std::string out;
  std::string error;
};

inline Started StartDriver(Host& host, const std::vector<std::string>& arguments = {}) {
  Started started;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  started.device = Start(host, arguments);
  started.out = ::testing::internal::GetCapturedStdout();
  started.error = ::testing::internal::GetCapturedStderr();
  return started;
}

// The section of a driver that PROTOCOL.INI names OVNDIS_NIF, with more keywords.
inline Section DriverSection(std::vector<Line> more = {}, std::string driver_name = "OVNDIS$") {
  Section section{"OVNDIS_NIF",
                  {{"DRIVERNAME", {driver_name}}, {"BINDINGS", {std::string("NIC")}}}};
  // Extra keywords follow the two fixed ones and replace nothing: passing another BINDINGS line
  // yields a section with two of them.
  for (Line& line : more) section.lines.push_back(std::move(line));
  return section;
}

}  // namespace qm::ovndis::testing
