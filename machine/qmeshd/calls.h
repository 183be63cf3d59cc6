#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/status.h"
#include "platform/os2/kernel_wire.h"

// One request of a process as qmeshd received it, and what goes back.
namespace qm::machine {

struct Call {
  os2::wire::RequestHeader header{};
  std::string name;
  ByteVector parameters;
  ByteVector data;
};

struct Answer {
  Status status = NO_ERROR;
  uint32_t value = 0;
  std::string name;
  ByteVector parameters;
  ByteVector data;
};

}  // namespace qm::machine
