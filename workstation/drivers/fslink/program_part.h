#pragma once

#include <memory>
#include <string_view>

#include "platform/netbios/faces.h"
#include "platform/os2/driver.h"
#include "workstation/drivers/fslink/memory.h"
#include "workstation/drivers/fslink/netbios_link.h"

// The part of "FSLINK$" in each process that opens it: NCBs, the RESET of an adapter and the
// memory functions of the process's programs run here, on the calling thread, so that session
// data never passes through another process. Its NetBIOS is the machine's, reached as the driver
// in qmeshd settled: through the Tarnbus adapters' direct entries, or through a NETBIOS$ of the
// process's own, whose claims are this process's.
namespace qm::fslink {

class ProgramPart final : public os2::ProcessPart {
 public:
  // `argument` is what the driver in qmeshd gave (LinkDriver::ProcessPartArgument); nullptr
  // when it names no mode.
  static std::unique_ptr<ProgramPart> Make(std::string_view argument);

  bool IoCtl(uint32_t category, uint32_t function, MutableBytes parameters,
             uint32_t* parameter_length, MutableBytes data, uint32_t* data_length,
             Status* status) override;

  NetbiosLink& link() { return *link_; }

 private:
  ProgramPart() = default;
  Status Serve(uint32_t function, MutableBytes parameters, MutableBytes data,
               uint32_t* data_length);

  // Where NETBIOS$ gives back the commands of this process's link.
  struct Completion : netbios::NetbiosCompletion {
    ProgramPart* owner = nullptr;
  };

  Completion completion_;
  std::unique_ptr<netbios::NetbiosDriver> netbios_;
  std::unique_ptr<NetbiosLink> link_;
  MemoryFunctions memory_;
};

}  // namespace qm::fslink
