#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "dos/net/connections/resources.h"

// Reading a server's shared resources: the resource information of this system's servers, and
// the share list of a server of another kind.
namespace qm::net {

constexpr uint16_t kResourceInformation = 173;
constexpr uint16_t kShareListSize = 17408;

// The resource information reply (5FA8h) as the list takes it: the caller's rights at 0, the
// description at 2, the device's path at 66 ("\\" when it lies on another server), its kind
// at 154 and sub-kind at 172. `filled` is how many bytes the server gave.
SharedResource ResourceOf(std::string name, Bytes reply, uint16_t filled);

// The entries of a share list reply (5F8Eh) of the wanted type (0 directories, 1 devices),
// each bounded by the buffer; names ending in "$" are left out. Nothing when the reply is bad.
std::vector<SharedResource> SharesOf(Bytes reply, bool directories);

bool Admits(const ResourceFilter& filter, const SharedResource& resource, bool rights_known);

}  // namespace qm::net
