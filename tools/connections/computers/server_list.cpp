#include <QVariant>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"
#include "tools/connections/computers/logins.h"
#include "workstation/nwiapi/nwiapi.h"

namespace qm::connections {
namespace {

constexpr const char* kLogSource = "SERVERS.C";
constexpr uint16_t kNetworkError = 9019;
// The selected computer that is kept, as far as the box's names go.
constexpr int kNameMax = 31;

// The two-call pattern of the connection library's enumerations: the first call without a
// buffer learns the size needed, the second fills a buffer of that size. Both accept NO_ERROR,
// ERROR_MORE_DATA and NERR_BufTooSmall; a needed size of 0 is an empty list.
bool ListAccepted(Status status) {
  return status == NO_ERROR || status == ERROR_MORE_DATA || status == nwiapi::NERR_BufTooSmall;
}

// One call: (buffer, buffer size, count out, available out, needed out).
using ListCall = std::function<Status(void* buffer, uint32_t size, uint32_t* count,
                                      uint32_t* available, uint32_t* needed)>;

// The records that a call filled in, with the strings they point to, all inside its buffer.
template <typename Record>
class NetworkList {
 public:
  std::span<const Record> records() const {
    return {reinterpret_cast<const Record*>(buffer_.data()), count_};
  }
  // Fills the list; the result that refused it, else NO_ERROR.
  Status Fill(const ListCall& call);

 private:
  // Pointer-aligned, since the records hold pointers.
  std::vector<uintptr_t> buffer_;
  uint32_t count_ = 0;
};

template <typename Record>
Status NetworkList<Record>::Fill(const ListCall& call) {
  buffer_.clear();
  count_ = 0;
  uint32_t count = 0;
  uint32_t available = 0;
  uint32_t needed = 0;
  if (const Status status = call(nullptr, 0, &count, &available, &needed); !ListAccepted(status)) {
    return status;
  }
  if (needed == 0) return NO_ERROR;
  buffer_.resize((needed + sizeof(uintptr_t) - 1) / sizeof(uintptr_t));
  count = 0;
  if (const Status status = call(buffer_.data(), needed, &count, &available, &needed);
      !ListAccepted(status)) {
    buffer_.clear();
    return status;
  }
  // Never more records than the buffer holds, whatever the count says.
  count_ = static_cast<uint32_t>(
      std::min<size_t>(count, buffer_.size() * sizeof(uintptr_t) / sizeof(Record)));
  return NO_ERROR;
}

void ReportFailure(QWidget* owner, Status status) {
  tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(status),
               tools::Msg(owner, kNetworkError, static_cast<unsigned>(status)));
}

}  // namespace

void InitServerList(QComboBox* box) {
  const QString kept = box->currentText().left(kNameMax);
  ClearServerList(box);
  QWidget* owner = box->window();
  std::vector<std::pair<QString, QString>> items;  // text, full computer name
  {
    const tools::WaitPointer wait;
    NetworkList<NETWORKINFO1> networks;
    if (const Status status = networks.Fill([](void* buffer, uint32_t size, uint32_t* count,
                                               uint32_t* available, uint32_t* needed) {
          return NetworkEnumNetwork(1, buffer, size, count, available, needed);
        })) {
      ReportFailure(owner, status);
    }
    const bool several = networks.records().size() > 1;
    for (const NETWORKINFO1& network : networks.records()) {
      const std::string_view name = network.pszNetworkName;
      if (name != nwiapi::kNetworkName ||
          (network.flCapabilities & nwiapi::kCanEnumerateServers) == 0) {
        continue;
      }
      NetworkList<SERVERINFO2> servers;
      const Status status = servers.Fill(
          [&](void* buffer, uint32_t size, uint32_t* count, uint32_t* available, uint32_t* needed) {
            return NetworkEnumServer(network.pszNetworkName, nwiapi::kLoggedInServers, 2, buffer,
                                     size, count, available, needed, nullptr, nullptr);
          });
      if (status != NO_ERROR) {
        ReportFailure(owner, status);
        continue;
      }
      for (const SERVERINFO2& server : servers.records()) {
        const std::string_view computer = server.pszComputerName;
        const size_t slash = computer.rfind('\\');
        std::string text(slash == std::string_view::npos ? computer : computer.substr(slash + 1));
        if (several) text += " (" + std::string(name) + ")";
        items.emplace_back(pm::FromPm(text), pm::FromPm(computer));
      }
    }
  }
  std::sort(items.begin(), items.end());
  for (const auto& [text, computer] : items) box->addItem(text, computer);
  const int found = box->findText(kept, Qt::MatchExactly);
  box->setCurrentIndex(found >= 0 ? found : (box->count() > 0 ? 0 : -1));
}

void ClearServerList(QComboBox* box) {
  box->clear();
  if (box->isEditable()) box->clearEditText();
}

}  // namespace qm::connections
