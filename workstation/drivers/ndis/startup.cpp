/*
 * Installs the driver: it picks a free device name, finds the matching section of PROTOCOL.INI
 * through the Protocol Manager, turns it into settings and registers a new ProtocolDriver. Each
 * step needs the one before it, and a failure is shown, logged and returned at once. On success
 * the returned device owns the driver and so keeps the registered tables alive. Opening the device
 * gives an instance that refuses reads, writes and control calls.
 */
#include "workstation/drivers/ndis/startup.h"

#include <cstdio>
#include <cstring>

#include "base/text.h"

namespace qm::ovndis {
namespace {

constexpr uint32_t kDenyNoneReadOnly = 0x0040;
constexpr std::string_view kBannerLine = "OV-NDIS (OVTARNBU to NDIS) driver V2.09\r\n";
constexpr std::string_view kInstalled =
    "                     ---- OV-NDIS driver installed ----\r\n";
constexpr std::string_view kNotInstalled =
    "                   ---- OV-NDIS driver NOT installed ----\r\n";
constexpr std::string_view kNoAdapterLeft =
    "Maximum allowable adapters have already been installed";
constexpr std::string_view kNoProtocolManager = "Unable to locate Protocol Manager";
constexpr std::string_view kNoModule = "Unable to locate module configuration in PROTOCOL.INI";
constexpr std::string_view kTooManyParameters = "A keyword has to many parameters in PROTOCOL.INI";
constexpr std::string_view kNotRegistered = "Unable to register module with Protocol Manager";
constexpr size_t kMatchedLength = 7;  // of DRIVERNAME against the instance name
constexpr size_t kColumn = 39;
constexpr size_t kValueColumn = 21;

// Holds no state and answers each request with the same error, whatever the arguments.
class ErrorInstance final : public os2::DeviceInstance {
 public:
  Status IoCtl(uint32_t, uint32_t, MutableBytes, uint32_t*, MutableBytes, uint32_t*) override {
    return ERROR_BAD_COMMAND;
  }
  Status Read(MutableBytes, uint32_t*) override { return ERROR_BAD_COMMAND; }
  Status Write(Bytes, uint32_t*) override { return ERROR_BAD_COMMAND; }
};

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  // Flushed each time so that texts on the two streams appear in the order in which they were
  // written.
  std::fflush(stream);
}

void Say(std::string_view text) { Write(stdout, text); }

void SayError(std::string_view message) { Write(stderr, Concat("\r\nERROR: \a", message, "\r\n")); }

// Tells why the start failed, on the user's screen and in the machine's log.
Status Fail(os2::DriverHost& host, std::string_view message) {
  // The caller has already shown the reason with SayError; this adds the general line and puts the
  // reason in the log.
  Say(kNotInstalled);
  host.Log(Concat("OV-NDIS not installed: ", message));
  return ERROR_GEN_FAILURE;
}

// One request to the Protocol Manager, on a handle of its own.
bool ProtocolManager(os2::DriverHost& host, ndis::RequestBlock* block) {
  os2::Device* device = host.FindDevice(ndis::kProtocolManagerDevice);
  if (!device) return false;
  // The handle closes when the instance goes out of scope, on success and on failure alike.
  Result<std::unique_ptr<os2::DeviceInstance>> instance =
      device->Open(os2::Caller{}, kDenyNoneReadOnly);
  if (!instance.ok()) return false;
  uint32_t parameter_length = sizeof *block;
  uint32_t data_length = 0;
  const Status status =
      (*instance)->IoCtl(ndis::kProtocolManagerCategory, ndis::kProtocolManagerFunction,
                         MutableBytes(reinterpret_cast<uint8_t*>(block), sizeof *block),
                         &parameter_length, {}, &data_length);
  // Both answers count: the call itself may succeed while the Protocol Manager reports a failure
  // in the block. Results such as pointer1 come back in the same block.
  return status == NO_ERROR && block->status == ndis::kSuccess;
}

std::string_view Name(const char (&name)[ndis::kNameSize]) {
  // A name that fills its field has no NUL, so the view is bounded by the field's size. It points
  // into the caller's array and must not outlive it.
  return UpToNul(std::string_view(name, sizeof name));
}

// The section whose DRIVERNAME names the instance.
const ndis::ModuleConfig* FindSection(const ndis::ModuleConfig* modules,
                                      std::string_view instance) {
  // Only the first seven characters count, in either case, so "netbind$" and "NETBIND" match. The
  // first section that fits is taken.
  const std::string wanted = ToUpper(instance.substr(0, kMatchedLength));
  for (const ndis::ModuleConfig* module = modules; module; module = module->next) {
    for (const ndis::KeywordEntry* keyword = module->keywords; keyword; keyword = keyword->next) {
      // The keyword itself must be in capitals and have exactly one parameter; other entries are
      // passed over.
      if (Name(keyword->keyword) != "DRIVERNAME" || keyword->parameter_count != 1) continue;
      const ndis::Parameter& parameter = keyword->parameters[0];
      if (parameter.type != ndis::kString || !parameter.text) continue;
      const std::string_view value(parameter.text);
      if (ToUpper(value.substr(0, kMatchedLength)) == wanted) return module;
    }
  }
  return nullptr;
}

std::string Column(std::string_view label, std::string_view value) {
  std::string text(label);
  // Pads a short label but also cuts a long one, so the value always starts at position 21. A
  // value of more than 18 characters is not cut and pushes the next column to the right.
  text.resize(kValueColumn, ' ');
  text += value;
  if (text.size() < kColumn) text.resize(kColumn, ' ');
  return text;
}

std::string Line(std::string_view label1, std::string_view value1, std::string_view label2,
                 std::string_view value2) {
  return Concat(Column(label1, value1), Column(label2, value2), "\r\n");
}

void Report(const Settings& settings, const ProtocolDriver& driver) {
  // The packet size is asked of the driver, since a bind may lower it below the configured one.
  // The interrupt level and the MPX number are fixed texts.
  Say(Concat(
      "\r\nCommand line\r\n",
      Line("Binding to Module", settings.bindings, "MPX interface number", ""),
      Line("Interrupt level", "0", "Network packet size", Format("%u", driver.packet_size())),
      Line("Receive buffers", Format("%u", settings.receive_buffers), "Packet type",
           settings.ieee ? "IEEE 802.3" : "XEROX"),
      Line("Protocol ID", Format("%02X", settings.protocol_id), "Bytes of memory used",
           Format("%zu", driver.resident_bytes())),
      "\r\n"));
}

}  // namespace

Result<std::unique_ptr<os2::DeviceInstance>> NdisDevice::Open(const os2::Caller&, uint32_t) {
  return std::unique_ptr<os2::DeviceInstance>(new ErrorInstance);
}

// Rebuilds the section as one line for ParseKeywords: a numeric SIZE of 1514 and a bare QUIET
// become "SIZE=1514 QUIET ". No keyword is left out, DRIVERNAME included. An empty result means
// that some keyword has more than one parameter.
std::optional<std::string> KeywordText(const ndis::ModuleConfig& module) {
  std::string text;
  for (const ndis::KeywordEntry* keyword = module.keywords; keyword; keyword = keyword->next) {
    if (keyword->parameter_count > 1) return std::nullopt;
    text += Name(keyword->keyword);
    if (keyword->parameter_count == 1) {
      const ndis::Parameter& parameter = keyword->parameters[0];
      text += '=';
      if (parameter.type == ndis::kNumeric) {
        text += Format("%u", parameter.numeric);
      } else if (parameter.text) {
        text += parameter.text;
      }
    }
    text += ' ';
  }
  return text;
}

Result<std::unique_ptr<NdisDevice>> Start(os2::DriverHost& host,
                                          const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) line += Concat(line.empty() ? "" : " ", argument);
  // Found anywhere in the joined arguments, so "/NOLOGO" works too, but only in capitals.
  const bool quiet = line.find("NOLOGO") != std::string::npos;
  if (!quiet) Say(kBannerLine);

  const char* instance = nullptr;
  // The first name that no device has yet is taken. It also selects the section and becomes the
  // new device's name.
  for (const char* name : kInstanceNames) {
    if (!host.FindDevice(name)) {
      instance = name;
      break;
    }
  }
  if (!instance) {
    SayError(kNoAdapterLeft);
    return Fail(host, kNoAdapterLeft);
  }

  ndis::RequestBlock linkage{.opcode = ndis::kGetProtocolManagerLinkage};
  ndis::RequestBlock information{.opcode = ndis::kGetProtocolManagerInfo};
  // The information is requested only if the linkage request succeeds, and both must succeed to go
  // on.
  if (!ProtocolManager(host, &linkage) || !ProtocolManager(host, &information)) {
    SayError(kNoProtocolManager);
    return Fail(host, kNoProtocolManager);
  }
  const ndis::ModuleConfig* section =
      FindSection(static_cast<const ndis::ModuleConfig*>(information.pointer1), instance);
  if (!section) {
    SayError(kNoModule);
    return Fail(host, kNoModule);
  }
  const std::optional<std::string> text = KeywordText(*section);
  if (!text) {
    SayError(kTooManyParameters);
    return Fail(host, kTooManyParameters);
  }
  Settings settings;
  settings.driver_name = instance;
  // The error carries the message, the keyword at fault and, for some, the valid range, which is
  // printed only if there is one.
  if (const std::optional<KeywordError> error = ParseKeywords(*text, &settings)) {
    SayError(error->message);
    Write(stderr, Concat(error->keyword, "\r\n"));
    if (!error->range.empty()) Write(stderr, Concat("Valid range is ", error->range, "\r\n"));
    return Fail(host, Concat(error->message, ": ", error->keyword));
  }

  // Created on the heap because the registration hands out pointers into the driver: moving the
  // unique_ptr into the device later leaves its address unchanged.
  auto driver = std::make_unique<ProtocolDriver>(settings, Name(section->name));
  ndis::RequestBlock registration{.opcode = ndis::kRegisterModule,
                                  .pointer1 = driver->characteristics(),
                                  .pointer2 = driver->bindings()};
  // If registration fails, the driver is destroyed on return.
  if (!ProtocolManager(host, &registration)) {
    SayError(kNotRegistered);
    return Fail(host, kNotRegistered);
  }

  if (settings.verbose) Report(settings, *driver);
  if (!quiet) Say(kInstalled);
  return std::make_unique<NdisDevice>(settings.driver_name, std::move(driver));
}

}  // namespace qm::ovndis
