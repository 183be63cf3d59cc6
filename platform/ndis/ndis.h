#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// The interface between network card drivers (MACs), protocol drivers and the Protocol Manager,
// as the NDIS 2.0.1 drivers of a machine meet inside qmeshd. The tables keep their layout's
// fields and meaning with native pointers: a "far pointer" is a pointer, a module's "data
// segment" is the opaque context handed back in every call to it, and a request handle is the
// caller's 16-bit word.
//
// Interrupt time: a MAC indicates received frames and completions from its own thread. Whatever
// a driver's interface says happens "with interrupts off" happens while the thread holds the
// machine's InterruptGuard (below), which every driver of the machine shares.
namespace qm::ndis {

// "Interrupts off" for as long as it lives. It nests, as disabling interrupts does on one
// processor: a callback that runs with interrupts off may take it again.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

// --- Status codes of every call ---
enum NdisStatus : uint16_t {
  kSuccess = 0x0000,
  kWaitForRelease = 0x0001,
  kRequestQueued = 0x0002,
  kFrameNotRecognized = 0x0003,
  kFrameRejected = 0x0004,
  kForwardFrame = 0x0005,
  kOutOfResource = 0x0006,
  kInvalidParameter = 0x0007,
  kInvalidFunction = 0x0008,
  kNotSupported = 0x0009,
  kHardwareError = 0x000A,
  kTransmitError = 0x000B,
  kNoSuchDestination = 0x000C,
  kBufferTooSmall = 0x000D,
  kAlreadyStarted = 0x0020,
  kIncompleteBinding = 0x0021,
  kDriverNotInitialized = 0x0022,
  kHardwareNotFound = 0x0023,
  kHardwareFailure = 0x0024,
  kConfigurationFailure = 0x0025,
  kInterruptConflict = 0x0026,
  kIncompatibleMac = 0x0027,
  kInitializationFailed = 0x0028,
  kGeneralFailure = 0x00FF,
};

constexpr size_t kNameSize = 16;     // module names, MAC type names, keywords
constexpr size_t kAddressSize = 16;  // station addresses; Ethernet and Token Ring use 6 bytes
constexpr size_t kStationAddressLength = 6;
constexpr size_t kMaxDataBlocks = 8;  // blocks of a buffer descriptor

struct CommonCharacteristics;

// --- SystemRequest, the entry of every module ---
enum SystemRequestOpcode : uint16_t {
  kInitiateBind = 1,    // parameter2 = the characteristics of the module to bind to
  kBind = 2,            // parameter1 = the caller's characteristics; parameter2 =
                        // CommonCharacteristics** that receives the callee's
  kInitiateUnbind = 4,  // parameter2 = the characteristics of the module to unbind from
  kUnbind = 5,          // parameter1 = the caller's characteristics
};
using SystemRequestEntry = uint16_t (*)(void* parameter1, void* parameter2, uint16_t parameter3,
                                        uint16_t opcode, void* data);

// Module function flags of the common characteristics.
constexpr uint32_t kBindsAtUpperEdge = 0x1;
constexpr uint32_t kBindsAtLowerEdge = 0x2;
// Protocol levels and interface types.
constexpr uint8_t kLevelMac = 1;
constexpr uint8_t kTypeMac = 1;
constexpr uint8_t kLevelNone = 0xFF;

// The common characteristics table that every module offers.
struct CommonCharacteristics {
  uint16_t size = 0;  // the table's size as the module states it (64 in its 16-bit form)
  uint8_t ndis_major = 2;
  uint8_t ndis_minor = 0;
  uint8_t module_major = 0;
  uint8_t module_minor = 0;
  uint32_t module_flags = 0;
  char module_name[kNameSize] = {};  // NUL-padded
  uint8_t upper_level = 0;
  uint8_t upper_type = 0;
  uint8_t lower_level = 0;
  uint8_t lower_type = 0;
  uint16_t module_id = 0;  // set by the Protocol Manager at registration
  void* data = nullptr;    // the module's context, handed back in each of its entries
  SystemRequestEntry system_request = nullptr;
  // A MAC's MacSpecificCharacteristics and MacSpecificStatus; a protocol's own tables.
  void* specific_characteristics = nullptr;
  void* specific_status = nullptr;
  // A MAC's MacUpperDispatch; the table that a protocol offers the module above it.
  void* upper_dispatch = nullptr;
  // A protocol's ProtocolLowerDispatch (what the module below it calls).
  void* lower_dispatch = nullptr;
};

// --- The MAC's tables ---

// MAC service flags.
constexpr uint32_t kServiceBroadcast = 0x0001;
constexpr uint32_t kServiceMulticast = 0x0002;
constexpr uint32_t kServiceFunctionalGroup = 0x0004;
constexpr uint32_t kServicePromiscuous = 0x0008;
constexpr uint32_t kServiceSetStationAddress = 0x0010;
constexpr uint32_t kServiceStatisticsAlwaysCurrent = 0x0020;
constexpr uint32_t kServiceDiagnostics = 0x0040;
constexpr uint32_t kServiceLoopback = 0x0080;
constexpr uint32_t kServiceReceiveChain = 0x0100;  // the MAC indicates with ReceiveChain
constexpr uint32_t kServiceSourceRouting = 0x0200;
constexpr uint32_t kServiceReset = 0x0400;
constexpr uint32_t kServiceOpenClose = 0x0800;  // OpenAdapter and CloseAdapter are supported
constexpr uint32_t kServiceInterruptRequest = 0x1000;

struct MulticastList {
  uint16_t capacity = 0;
  uint16_t count = 0;
  uint8_t addresses[16][kAddressSize] = {};
};

struct MacSpecificCharacteristics {
  uint16_t size = 0;
  char type_name[kNameSize] = {};  // "802.3", "DIX", "DIX+802.3", "802.5", "ARCNET", ...
  uint16_t station_address_size = kStationAddressLength;
  uint8_t permanent_address[kAddressSize] = {};
  uint8_t current_address[kAddressSize] = {};
  uint32_t functional_address = 0;
  MulticastList* multicasts = nullptr;
  uint32_t link_speed = 0;  // bits per second
  uint32_t service_flags = 0;
  uint16_t max_frame_size = 0;  // the largest frame, MAC header included
  uint32_t transmit_capacity = 0;
  uint16_t transmit_block_size = 0;
  uint32_t receive_capacity = 0;
  uint16_t receive_block_size = 0;
  uint8_t vendor_code[3] = {};
  uint8_t vendor_adapter = 0;
  const char* description = nullptr;
  uint16_t interrupt_level = 0;
  uint16_t transmit_queue_depth = 0;
  uint16_t max_data_blocks = kMaxDataBlocks;
};

// MAC status bits.
constexpr uint32_t kMacStatusHardwareMask = 0x0007;
constexpr uint32_t kMacStatusBound = 0x0008;
constexpr uint32_t kMacStatusOpen = 0x0010;

struct MacSpecificStatus {
  uint16_t size = 0;
  uint32_t diagnostics_date = 0;
  uint32_t status = 0;  // kMacStatus* bits
  uint16_t packet_filter = 0;
  uint32_t frames_sent = 0;
  uint32_t frames_received = 0;
  uint32_t frames_refused = 0;  // no buffer, or a protocol that refused them
  uint32_t transmit_errors = 0;
  uint32_t receive_errors = 0;
};

// The descriptors that frames travel in.
enum PointerType : uint8_t { kPhysical = 0, kVirtual = 1 };
struct TxDataBlock {
  uint8_t pointer_type = kPhysical;
  uint16_t length = 0;
  const uint8_t* data = nullptr;
};
struct TxBufDescriptor {
  uint16_t immediate_length = 0;  // at most 64 bytes
  const uint8_t* immediate = nullptr;
  uint16_t block_count = 0;
  TxDataBlock blocks[kMaxDataBlocks];
};
struct RxDataBlock {
  uint16_t length = 0;
  uint8_t* data = nullptr;
};
struct RxBufDescriptor {
  uint16_t block_count = 0;
  RxDataBlock blocks[kMaxDataBlocks];
};
struct TdDataBlock {
  uint8_t pointer_type = kPhysical;
  uint16_t length = 0;
  uint8_t* data = nullptr;
};
struct TdBufDescriptor {
  uint16_t block_count = 0;
  TdDataBlock blocks[kMaxDataBlocks];
};

// General requests of a protocol to its MAC.
enum GeneralRequestOpcode : uint16_t {
  kInitiateDiagnostics = 1,
  kReadErrorLog = 2,
  kSetStationAddress = 3,
  kOpenAdapter = 4,
  kCloseAdapter = 5,
  kResetMac = 6,
  kSetPacketFilter = 7,         // parameter1 = filter bits
  kAddMulticastAddress = 8,     // parameter2 = the address (kAddressSize bytes)
  kDeleteMulticastAddress = 9,  // parameter2 = the address
  kUpdateStatistics = 10,
  kClearStatistics = 11,
  kInterruptRequest = 12,
  kSetFunctionalAddress = 13,
  kSetLookahead = 14,  // parameter1 = bytes of look-ahead the protocol wants
};
// Packet filter bits.
constexpr uint16_t kFilterDirected = 0x0001;
constexpr uint16_t kFilterBroadcast = 0x0002;
constexpr uint16_t kFilterPromiscuous = 0x0004;
constexpr uint16_t kFilterSourceRouting = 0x0008;

// The MAC's upper dispatch table: what a bound protocol calls. A call may answer
// kRequestQueued and complete later with RequestConfirm or TransmitConfirm.
struct MacUpperDispatch {
  CommonCharacteristics* back = nullptr;
  uint16_t (*general_request)(uint16_t protocol_id, uint16_t request_handle, uint16_t parameter1,
                              void* parameter2, uint16_t opcode, void* mac_data) = nullptr;
  uint16_t (*transmit_chain)(uint16_t protocol_id, uint16_t request_handle,
                             const TxBufDescriptor* frame, void* mac_data) = nullptr;
  // Copies the frame being indicated, from `frame_offset`, into `buffers`; valid only during a
  // ReceiveLookahead.
  uint16_t (*transfer_data)(uint16_t* bytes_copied, uint16_t frame_offset,
                            const TdBufDescriptor* buffers, void* mac_data) = nullptr;
  // Gives back a frame that ReceiveChain lent and that the protocol kept (kWaitForRelease).
  uint16_t (*receive_release)(uint16_t request_handle, void* mac_data) = nullptr;
  uint16_t (*indication_on)(void* mac_data) = nullptr;
  uint16_t (*indication_off)(void* mac_data) = nullptr;
};

// Status indication opcodes.
enum StatusOpcode : uint16_t {
  kRingStatus = 1,
  kAdapterCheck = 2,
  kStartReset = 3,
  kInterruptStatus = 4,
  kEndReset = 5,
};

// The protocol's lower dispatch table: what its MAC calls, at interrupt time. `indicate` points
// to a byte that the protocol sets to 0 to leave indications off after the call (it starts as
// 0xFF).
struct ProtocolLowerDispatch {
  CommonCharacteristics* back = nullptr;
  uint32_t interface_flags = 0;
  uint16_t (*request_confirm)(uint16_t protocol_id, uint16_t mac_id, uint16_t request_handle,
                              uint16_t status, uint16_t opcode, void* protocol_data) = nullptr;
  uint16_t (*transmit_confirm)(uint16_t protocol_id, uint16_t mac_id, uint16_t request_handle,
                               uint16_t status, void* protocol_data) = nullptr;
  uint16_t (*receive_lookahead)(uint16_t mac_id, uint16_t frame_size, uint16_t bytes_available,
                                const uint8_t* lookahead, uint8_t* indicate,
                                void* protocol_data) = nullptr;
  uint16_t (*indication_complete)(uint16_t mac_id, void* protocol_data) = nullptr;
  uint16_t (*receive_chain)(uint16_t mac_id, uint16_t frame_size, uint16_t request_handle,
                            const RxBufDescriptor* frame, uint8_t* indicate,
                            void* protocol_data) = nullptr;
  uint16_t (*status)(uint16_t mac_id, uint16_t parameter1, uint8_t* indicate, uint16_t opcode,
                     void* protocol_data) = nullptr;
};

// --- The Protocol Manager, device "PROTMAN$" ---

constexpr const char* kProtocolManagerDevice = "PROTMAN$";
constexpr uint32_t kProtocolManagerCategory = 0x81;
constexpr uint32_t kProtocolManagerFunction = 0x58;

enum ProtocolManagerOpcode : uint16_t {
  kGetProtocolManagerInfo = 1,  // pointer1 := the PROTOCOL.INI image; word := version
  kRegisterModule = 2,          // pointer1 = CommonCharacteristics*, pointer2 = BindingList*
                                // (nullptr: binds to nothing, as a MAC)
  kBindAndStart = 3,
  kGetProtocolManagerLinkage = 4,  // word := the Protocol Manager's data (any nonzero)
  kGetProtocolIniPath = 5,         // pointer1 = a buffer of `word` bytes for the path
  kRegisterProtocolManagerInfo = 6,
  kInitAndRegister = 7,
  kUnbindAndStop = 8,
  kBindStatus = 9,
  kRegisterStatus = 10,
};

// The parameter of an I/O control request to PROTMAN$; the device's answer is in `status`.
struct RequestBlock {
  uint16_t opcode = 0;
  uint16_t status = kSuccess;
  void* pointer1 = nullptr;
  void* pointer2 = nullptr;
  uint16_t word = 0;
};

constexpr size_t kMaxBindings = 8;
struct BindingList {
  uint16_t count = 0;
  char names[kMaxBindings][kNameSize] = {};  // module names (section names of PROTOCOL.INI)
};

// The parsed PROTOCOL.INI: one ModuleConfig a section, in file order; its keywords in order.
// Keywords and section names are upper-cased; a string parameter keeps its case.
enum ParameterType : uint16_t { kNumeric = 0, kString = 1 };
struct Parameter {
  ParameterType type = kNumeric;
  uint16_t length = 0;         // of the value: 4 for a number, the string's length with its NUL
  uint32_t numeric = 0;        // kNumeric: decimal, or hexadecimal written 0x...
  const char* text = nullptr;  // kString: NUL-terminated
};
constexpr size_t kMaxParameters = 8;
struct KeywordEntry {
  KeywordEntry* next = nullptr;
  KeywordEntry* previous = nullptr;
  char keyword[kNameSize] = {};
  uint16_t parameter_count = 0;
  Parameter parameters[kMaxParameters];
};
struct ModuleConfig {
  ModuleConfig* next = nullptr;
  ModuleConfig* previous = nullptr;
  char name[kNameSize] = {};  // the section name without its brackets
  KeywordEntry* keywords = nullptr;
};

}  // namespace qm::ndis
