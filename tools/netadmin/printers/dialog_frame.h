#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <string_view>

class QBoxLayout;
class QLabel;
class QWidget;

namespace qm::pm {
class SpinButton;
}

// What the printer's dialogs share: the frame with OK, Cancel and Help, the title with the
// resource's name, and the texts of the string table.
namespace qm::netadmin {

class PrinterDialog : public QDialog {
  Q_OBJECT

 public:
  // `title` is the dialog's own; the resource's name follows it in parentheses.
  PrinterDialog(QWidget* owner, uint32_t dialog_id, std::string_view title,
                std::string_view resource_name);

  uint32_t dialog_id() const { return dialog_id_; }

 protected:
  // OK, Cancel and Help in a row at the bottom of `layout`; OK calls Store().
  void AddButtons(QBoxLayout* layout);
  // OK: store and close with 1, or stay open when the values are refused.
  virtual bool Store() = 0;

  // A numeric spin button with its id, range and value, and its label as buddy.
  pm::SpinButton* MakeSpin(uint32_t id, int maximum, int value, QLabel* label);
  // The first spin button whose typed text it does not take: QuerySpinValue sounds the alarm,
  // and the focus goes to it. True when every spin button takes its text.
  bool SpinTextsAccepted(std::initializer_list<uint32_t> ids);

  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ShowHelp();

  uint32_t dialog_id_;
};

}  // namespace qm::netadmin
