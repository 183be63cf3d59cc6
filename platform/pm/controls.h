#pragma once

#include <QSpinBox>
#include <QString>
#include <QStringList>

// Controls that Qt lacks.
namespace qm::pm {

// A spin button over a list of texts, read-only: its value is the index of the text shown (the
// hint delays "0.25" ... "10.00", say). Without a list it is a plain numeric spin button whose
// typed text is taken only when it is a number in range.
class SpinButton : public QSpinBox {
  Q_OBJECT

 public:
  explicit SpinButton(QWidget* parent = nullptr);
  void SetValues(QStringList values);
  // Whether the typed text is a value the button takes; QuerySpinValue sounds the error alarm
  // when it is not.
  bool TextAccepted() const;

 protected:
  QString textFromValue(int value) const override;
  int valueFromText(const QString& text) const override;
  QValidator::State validate(QString& text, int& pos) const override;

 private:
  QStringList values_;
};

}  // namespace qm::pm
