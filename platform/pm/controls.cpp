/*
 * Makes a spin box turn through a list of texts by overriding the three conversions between number
 * and text; each falls back to QSpinBox while the list is empty.
 */
#include "platform/pm/controls.h"

#include <QLineEdit>

namespace qm::pm {

SpinButton::SpinButton(QWidget* parent) : QSpinBox(parent) {}

void SpinButton::SetValues(QStringList values) {
  values_ = std::move(values);
  if (values_.isEmpty()) {
    // Typing comes back for numeric use, but the range set by an earlier list stays.
    lineEdit()->setReadOnly(false);
    return;
  }
  // The list's texts are all the button shows: they are turned, not typed.
  setRange(0, static_cast<int>(values_.size()) - 1);
  lineEdit()->setReadOnly(true);
  // The range may be unchanged while the texts changed.
  lineEdit()->setText(textFromValue(value()));
}

bool SpinButton::TextAccepted() const {
  const QString typed = cleanText();
  if (!values_.isEmpty()) return values_.contains(typed);
  bool number = false;
  const int parsed = typed.toInt(&number);
  return number && parsed >= minimum() && parsed <= maximum();
}

QString SpinButton::textFromValue(int value) const {
  if (values_.isEmpty()) return QSpinBox::textFromValue(value);
  return value >= 0 && value < values_.size() ? values_[value] : QString();
}

int SpinButton::valueFromText(const QString& text) const {
  if (values_.isEmpty()) return QSpinBox::valueFromText(text);
  const qsizetype index = values_.indexOf(text);
  // An unknown text keeps the present value, so it cannot jump to index 0.
  return index < 0 ? value() : static_cast<int>(index);
}

QValidator::State SpinButton::validate(QString& text, int& pos) const {
  if (values_.isEmpty()) return QSpinBox::validate(text, pos);
  if (values_.contains(text)) return QValidator::Acceptable;
  for (const QString& value : values_) {
    // "0." may still become "0.25"; an empty text begins any entry and so is also Intermediate.
    if (value.startsWith(text)) return QValidator::Intermediate;
  }
  return QValidator::Invalid;
}

}  // namespace qm::pm
