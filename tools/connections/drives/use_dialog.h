#pragma once

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/connections/app/connections.h"
#include "tools/connections/drives/network_lists.h"

// What the Use dialogs of drives and printers share: a computer of this network, the resources
// of a type that it shares, and the Computers... button that logs in to more computers.
namespace qm::connections {

constexpr uint32_t kUseComputer = 1010;
constexpr uint32_t kUseResource = 1012;
constexpr uint32_t kUseComputers = 1014;

class UseResourceDialog : public QDialog {
  Q_OBJECT

 public:
  // `title` is the dialog's title with the device already appended. Printers' list items show
  // no icon tag of their descriptions (`cut_tags`).
  UseResourceDialog(Connections& state, QWidget* owner, uint32_t dialog_id, const QString& title,
                    uint32_t type, bool cut_tags);
  ~UseResourceDialog() override;

 protected:
  // The checks of OK that need no network: the resource name (upper-cased, trailing blanks
  // cut) and the computer. A refusal has been shown, and the focus is on the field.
  bool CheckedEntry(uint32_t empty_resource_message, std::string* computer, std::string* resource);
  // OK, after the checks.
  virtual void AcceptEntry() = 0;
  Connections& state() const { return state_; }

 private:
  void ComputerChanged();
  void ChooseComputers();

  Connections& state_;
  uint32_t type_;
  bool cut_tags_;
  QComboBox* computers_ = nullptr;
  QComboBox* resources_ = nullptr;
  // The resource name of each list item, by its enumeration index.
  std::vector<SharedResource> listed_;
};

}  // namespace qm::connections
