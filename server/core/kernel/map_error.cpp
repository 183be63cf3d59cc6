/*
 * Rewrites two error codes and marks a third through dwErrorExtra, for clients with a nonzero
 * dwClientType; other results pass unchanged.
 */
#include "server/core/kernel/request_block.h"

namespace qm::core {

Status MapError(SXB& sxb, Status result) {
  if (sxb.dwClientType == 0) return result;
  switch (result) {
    case ERROR_SHARING_VIOLATION:
      return ERROR_ACCESS_DENIED;
    case ERROR_OPEN_FAILED:
      return ERROR_FILE_NOT_FOUND;
    case ERROR_NOT_READY:
      sxb.dwErrorExtra = 1;
      return result;
    default:
      return result;
  }
}

}  // namespace qm::core
