#pragma once

#include <QValidator>

// The filters of the printer setup dialog's fields. Each checks the whole text, however it
// arrived (typed, pasted, dropped or set): a refused character is dropped with the warning
// alarm, the others pass in upper case.
namespace qm::netadmin {

// Setup and cleanup file names: none of + = [ ] | ? < > , / blank " ; * nor a control character.
class PrPathEntrySubProc : public QValidator {
  Q_OBJECT

 public:
  explicit PrPathEntrySubProc(QObject* parent);
  State validate(QString& text, int& position) const override;
};

// How a setup code is typed.
enum class ValueMode { kDecimal, kHexadecimal, kCharacter };

// The value field: up to 3 decimal digits, 2 hexadecimal digits, or 1 printable character.
class PrValueEntrySubProc : public QValidator {
  Q_OBJECT

 public:
  explicit PrValueEntrySubProc(QObject* parent);
  void set_mode(ValueMode mode) { mode_ = mode; }
  ValueMode mode() const { return mode_; }
  State validate(QString& text, int& position) const override;

 private:
  ValueMode mode_ = ValueMode::kDecimal;
};

// The most characters the value field takes in the mode.
int ValueModeLength(ValueMode mode);
// The code that a complete value text gives (a decimal value is taken modulo 256); none for a
// text the mode does not take.
std::optional<uint8_t> SetupCodeOf(ValueMode mode, const QString& text);

}  // namespace qm::netadmin
