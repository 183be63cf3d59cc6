#pragma once

#include <array>
#include <cstdint>

#include "base/endian.h"
#include "base/fixed_text.h"

// The test protocol module's pipe, through which a test process has the running server carry
// out requests as a protocol module would: each message is one request block's numbers, names
// and data; the answer gives the result and what the request filled in.
namespace qm::test {

constexpr const char* kDrivePipeName = "\\PIPE\\QMTSNB.DPX";
constexpr uint32_t kDriveDataSize = 2048;

struct DriveRequest {
  Le32 dwClass;
  Le32 dwFunction;
  Le32 dwFlags;
  Le32 hConnection;
  Le32 hFile;  // file: handle; admin: the connection handle that open connection owns
  Le32 openMode;
  Le32 openFlags;
  Le32 sharing;
  Le32 attributes;
  Le32 position;
  Le32 length;  // file: bytes to read or write from `data`
  Le32 index;   // admin: enumeration index; state mask
  Le32 minutes;
  Le32 stateBits;
  Le32 firstSessionId;
  Le32 secondSessionId;
  FixedText<64> name;       // admin: user, module or machine; empty: none
  FixedText<17> password;   // admin: clear text (with flag 0x10000), the old one for a change
  FixedText<17> password2;  // admin: the new password
  FixedText<260> path;      // file path, resource network path
  FixedText<260> text;      // a second path, a message, a program
  std::array<uint8_t, kDriveDataSize> data;
};

struct DriveReply {
  Le32 result;
  Le32 hConnection;
  Le32 hFile;
  Le32 done;
  Le32 index;
  Le32 state;
  Le32 position;
  Le32 completions;     // request blocks handed back to the module so far
  FixedText<260> path;  // the network path as the request rewrote it
  std::array<uint8_t, kDriveDataSize> data;
};

}  // namespace qm::test
