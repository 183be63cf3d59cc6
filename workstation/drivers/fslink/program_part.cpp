/*
 * Serves, within a program's own process, the control calls that act on its buffers. Make turns
 * the argument text into a NetbiosLink, direct or through a NETBIOS$ driver of the process's own.
 * IoCtl takes only calls of this kind and passes them to Serve, which uses link_ for NCBs and
 * memory_ for locks and mappings.
 */
#include "workstation/drivers/fslink/program_part.h"

#include <charconv>
#include <vector>

#include "base/text.h"
#include "platform/os2/machine.h"
#include "workstation/drivers/fslink/functions.h"

namespace qm::fslink {
namespace {

// "DIRECT 0=4F560000 1=4F560001": the adapters and their entry words.
std::vector<DirectAdapter> DirectAdapters(std::string_view argument) {
  std::vector<DirectAdapter> adapters;
  for (std::string_view word : Split(argument, ' ')) {
    const size_t equals = word.find('=');
    // The leading "DIRECT" has no equals sign and drops out here.
    if (equals == std::string_view::npos) continue;
    unsigned lana = 0;
    uint32_t entry_word = 0;
    const std::string_view lana_text = word.substr(0, equals);
    const std::string_view entry_text = word.substr(equals + 1);
    // The adapter is decimal, the entry word hexadecimal. The range test comes before the
    // narrowing to eight bits, which would turn 256 into adapter 0. A bad word is skipped and the
    // rest still count.
    if (std::from_chars(lana_text.begin(), lana_text.end(), lana).ec != std::errc{} ||
        std::from_chars(entry_text.begin(), entry_text.end(), entry_word, 16).ec != std::errc{} ||
        lana > 0xFF) {
      continue;
    }
    if (netbios::DirectEntry entry = netbios::DirectEntryOf(entry_word)) {
      adapters.push_back({.lana = static_cast<uint8_t>(lana), .entry = entry});
    }
  }
  return adapters;
}

}  // namespace

std::unique_ptr<ProgramPart> ProgramPart::Make(std::string_view argument) {
  std::unique_ptr<ProgramPart> part(new ProgramPart());
  if (argument.starts_with("DIRECT")) {
    part->link_ = std::make_unique<NetbiosLink>(DirectAdapters(argument));
  } else if (argument == "NETBIOS$") {
    // Points into the heap object, which stays in place when the unique_ptr is returned.
    Completion* completion = &part->completion_;
    completion->owner = part.get();
    completion->completed = [](netbios::NetbiosCompletion* self, uint16_t word, netbios::Ncb* ncb) {
      static_cast<Completion*>(self)->owner->link_->Completed(word, ncb);
    };
    part->netbios_ = std::make_unique<netbios::NetbiosDriver>(
        os2::MachineDirectory(),
        [completion](std::string_view device) -> netbios::NetbiosCompletion* {
          // Completions are routed by device name; for any other name there is no entry.
          return EqualsIgnoreCase(device, kDeviceName) ? completion : nullptr;
        });
    part->link_ = std::make_unique<NetbiosLink>(part->netbios_->entry());
  } else {
    return nullptr;
  }
  return part;
}

bool ProgramPart::IoCtl(uint32_t category, uint32_t function, MutableBytes parameters,
                        uint32_t* parameter_length, MutableBytes data, uint32_t* data_length,
                        Status* status) {
  // False tells the caller that the call was not handled; *status is then untouched.
  if (category != kIoctlCategory || !InCallersProcess(function)) return false;
  const size_t given =
      parameter_length ? std::min<size_t>(*parameter_length, parameters.size()) : parameters.size();
  *status = Serve(function, parameters.first(given), data, data_length);
  return true;
}

Status ProgramPart::Serve(uint32_t function, MutableBytes parameters, MutableBytes data,
                          uint32_t* data_length) {
  switch (function) {
    case kSubmitNcb: {
      NcbBlock* block = nullptr;
      // The parameter holds the block's address, not the block; a missing and a null address are
      // both refused.
      if (!LoadAddress(parameters, &block) || !block) return ERROR_INVALID_PARAMETER;
      // The NCB's return code is the outcome.
      static_cast<void>(link_->SubmitForProgram(block));
      return NO_ERROR;
    }
    case kResetAdapter: {
      netbios::Ncb* ncb = nullptr;
      if (!LoadAddress(parameters, &ncb) || !ncb) return ERROR_INVALID_PARAMETER;
      static_cast<void>(link_->ResetForProgram(ncb));
      return NO_ERROR;
    }
    case kQueryPhysicalAddress: {
      uintptr_t address = 0;
      if (!Load(parameters, &address)) return ERROR_INVALID_PARAMETER;
      return Answer<uint64_t>(address, data, data_length);
    }
    case kFreeGlobal: {
      uint64_t global = 0;
      if (!Load(parameters, &global)) return ERROR_INVALID_PARAMETER;
      return memory_.FreeGlobal(global);
    }
    default:
      break;
  }
  // The remaining functions all take a MemoryBlock, so a parameter too short for one fails here,
  // before the function number is looked at again.
  MemoryBlock block;
  if (!Load(parameters, &block)) return ERROR_INVALID_PARAMETER;
  switch (function) {
    case kLockMemory: {
      const size_t given = data_length ? std::min<size_t>(*data_length, data.size()) : data.size();
      const Status status = memory_.Lock(block, data.first(given));
      // Lock filled in a local copy. The program needs the linear address and lock handle from it
      // for its later calls.
      if (status == NO_ERROR) static_cast<void>(Store(block, parameters));
      return status;
    }
    case kUnlockMemory:
      return memory_.Unlock(block);
    case kMapGlobal: {
      // Tested before the mapping is counted, so that a short buffer leaves no mapping whose
      // address the program never received.
      if (data.size() < sizeof(Le64)) return ERROR_BUFFER_OVERFLOW;
      uintptr_t global = 0;
      if (Status status = memory_.MapGlobal(block, &global)) return status;
      return Answer<uint64_t>(global, data, data_length);
    }
    case kMapGdtSelector:
      return memory_.MapSelector(block);
    default:
      return kUnknownCommand;
  }
}

}  // namespace qm::fslink
