/*
 * Fills a combo box or list widget with the server names that the network interface reports.
 * ServerNames gathers them in two passes, logins first, and InsertSorted then places them one by
 * one through small callbacks, which let both widgets share one routine. Rows already in the
 * widget are kept and take part in the comparison, so they must be in order beforehand.
 */
#include "tools/common/server_list.h"

#include <string>
#include <vector>

#include "client/api/nos.h"
#include "platform/pm/text.h"
#include "tools/common/text.h"

namespace qm::tools {
namespace {

constexpr uint32_t kNameSize = 64;

// The servers logged in to, then the servers known; none when the workstation is not started.
std::vector<QString> ServerNames() {
  std::vector<QString> names;
  char machine[kNameSize] = {};
  uint8_t number = 0;
  bool started = false;
  (void)NOSGetMachineName(machine, sizeof machine, &number, &started);
  if (!started) return names;
  using Enumerator = Status (*)(uint16_t, char*, uint32_t, uint16_t*);
  for (const Enumerator enumerate : {Enumerator{&NOSGetLogin}, Enumerator{&NOSGetServer}}) {
    // Each enumerator is asked for index 0, 1, 2 and so on until it returns anything but NO_ERROR.
    for (uint16_t index = 0;; ++index) {
      char server[kNameSize] = {};
      uint16_t adapter = 0;
      if (enumerate(index, server, sizeof server, &adapter) != NO_ERROR) break;
      // strrtrim measures the text with strlen, so the buffer must end in a zero.
      server[kNameSize - 1] = '\0';
      names.push_back(pm::FromPm(strrtrim(server)));
      // Without this stop, ++index would wrap from 65535 to 0 and the pass would start over.
      if (index == UINT16_MAX) break;
    }
  }
  return names;
}

template <typename Count, typename TextAt, typename Insert>
void InsertSorted(const QString& name, Count count, TextAt text_at, Insert insert) {
  int row = 0;
  while (row < count() && QString::compare(text_at(row), name, Qt::CaseInsensitive) <= 0) ++row;
  insert(row, name);
}

}  // namespace

void FillServerList(QComboBox* box) {
  for (const QString& name : ServerNames()) {
    InsertSorted(
        name, [box] { return box->count(); }, [box](int row) { return box->itemText(row); },
        [box](int row, const QString& text) { box->insertItem(row, text); });
  }
}

void FillServerList(QListWidget* list) {
  for (const QString& name : ServerNames()) {
    InsertSorted(
        name, [list] { return list->count(); }, [list](int row) { return list->item(row)->text(); },
        [list](int row, const QString& text) { list->insertItem(row, text); });
  }
}

}  // namespace qm::tools
