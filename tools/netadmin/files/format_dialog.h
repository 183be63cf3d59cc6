#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <cstdint>
#include <optional>

#include "tools/netadmin/store/account_text.h"

// The question in which of the three text forms accounts are exported or imported.
namespace qm::netadmin {

constexpr uint32_t kImportFormatDialog = 700;
constexpr uint32_t kFormatFixedLength = 710;
constexpr uint32_t kFormatCommaDelimited = 712;
constexpr uint32_t kFormatKeywordTable = 714;

// "Account Import/Export": the group "Format" with one radio button per form, none set at first.
class dpImportFormat : public QDialog {
  Q_OBJECT

 public:
  explicit dpImportFormat(QWidget* owner);

  // The form chosen: the keyword table when OK was pressed with no button set.
  AccountTextForm form() const;

 private:
  QButtonGroup* forms_;
};

// Runs the dialog; none on Cancel.
std::optional<AccountTextForm> AskImportExportFormat(QWidget* owner);

}  // namespace qm::netadmin
