#include <cstring>
#include <string_view>

#include "platform/os2/profile.h"
#include "workstation/nwiapi/nwiapi.h"

namespace qm::nwiapi {
namespace {

bool IsName(const char* text) {
  if (text == nullptr) return false;
  const size_t length = ::strnlen(text, kMaxName + 1);
  return length != 0 && length <= kMaxName;
}

}  // namespace
}  // namespace qm::nwiapi

qm::Status NetworkRegisterNetwork(const char* worker, const char* network) {
  if (!qm::nwiapi::IsName(worker) || !qm::nwiapi::IsName(network)) {
    return qm::ERROR_INVALID_PARAMETER;
  }
  return qm::os2::PrfWriteProfileString(qm::os2::kUserProfile, qm::nwiapi::kApplication, network,
                                        worker);
}
