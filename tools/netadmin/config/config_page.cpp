/*
 * Ties the controls of a notebook page to the server configuration record. A page builds its
 * controls with the Make functions and hands their layout to SetContent; Show then takes the undo
 * copy and lets the page load its controls. A click or a finished number changes the record, and
 * WriteRecord stores it and schedules the notice to the server. Numbers go through spins_, which
 * remembers the value last shown and whether a typed text was refused. Undo puts the copied fields
 * back into the record.
 */
#include "tools/netadmin/config/config_page.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/bytes.h"
#include "platform/pm/alarm.h"
#include "platform/pm/ids.h"
#include "platform/pm/notebook.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_items.h"
#include "tools/common/error_log.h"
#include "tools/common/msg.h"

namespace qm::netadmin {
namespace {

constexpr uint16_t kMsgWriteFailed = 10006;
constexpr std::string_view kLogSource = "SERVPM.C";
// The property that carries a box's bit from MakeMaskBoxes to ShowMask and ReadMask.
constexpr const char* kMaskBitProperty = "qmMaskBit";

// In the fields of a page, the keys that turn pages go to the notebook, and Alt+Up moves the
// focus there; every other key stays with the field.
class PageKeyFilter : public QObject {
 public:
  explicit PageKeyFilter(QObject* parent) : QObject(parent) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
      return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    auto* notebook = NotebookOf(qobject_cast<QWidget*>(watched));
    if (notebook == nullptr) return false;
    // Keys of the numeric keypad count like the others. With Shift or Ctrl the key stays with the
    // field, so Shift+Home still selects text.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool turns_page = modifiers == Qt::NoModifier &&
                            (key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown ||
                             key->key() == Qt::Key_Home || key->key() == Qt::Key_End);
    const bool to_notebook = modifiers == Qt::AltModifier && key->key() == Qt::Key_Up;
    if (!turns_page && !to_notebook) return false;
    // Claim the key before any shortcut does, then act on the press itself.
    event->accept();
    // Accepting the override makes Qt deliver the key as a normal press, which comes through here
    // again and does the work.
    if (event->type() == QEvent::ShortcutOverride) return true;
    if (to_notebook) {
      notebook->setFocus(Qt::OtherFocusReason);
      return true;
    }
    const int last = notebook->PageCount() - 1;
    int page = notebook->CurrentPage();
    switch (key->key()) {
      case Qt::Key_PageUp:
        page = std::max(page - 1, 0);
        break;
      case Qt::Key_PageDown:
        page = std::min(page + 1, last);
        break;
      case Qt::Key_Home:
        page = 0;
        break;
      default:
        page = last;
        break;
    }
    // At the first or last page the limits give the current page again: nothing turns, but the key
    // is still used up.
    if (page >= 0 && page != notebook->CurrentPage()) notebook->TurnToPage(page);
    return true;
  }

 private:
  static pm::Notebook* NotebookOf(QWidget* widget) {
    for (QWidget* up = widget; up != nullptr; up = up->parentWidget()) {
      if (auto* notebook = qobject_cast<pm::Notebook*>(up)) return notebook;
    }
    return nullptr;
  }
};

// A numeric spin button into which a number out of its range can be typed, as into any entry
// field: it is refused, with the alarm, when the field is left.
class RangeSpinButton : public pm::SpinButton {
 public:
  using pm::SpinButton::SpinButton;

 protected:
  // Lets a number stay in the field although it is out of range, as long as it has no more digits
  // than the larger bound. With 0 to 100, "250" becomes Intermediate and can be typed, while
  // "1000" and "2x" stay Invalid. SpinValue refuses the number later.
  QValidator::State validate(QString& text, int& pos) const override {
    const QValidator::State state = pm::SpinButton::validate(text, pos);
    if (state != QValidator::Invalid) return state;
    const qsizetype digits =
        QString::number(std::max(std::abs(minimum()), std::abs(maximum()))).size();
    const bool number = !text.isEmpty() && text.size() <= digits &&
                        std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    return number ? QValidator::Intermediate : state;
  }
};

}  // namespace

// A page with a hint area has the id after the one without, so the lowest bit is dropped and the
// base ids must be even. With bases 1000, 1100 and 1200, dialog 1101 gives kKeystrandServer. An id
// that matches no base counts as kOs2Server.
EditMode ModeOfDialog(uint32_t dialog_id, uint32_t dos, uint32_t keystrand, uint32_t os2) {
  const uint32_t base = dialog_id & ~1U;
  if (base == dos) return EditMode::kDosServer;
  if (base == keystrand) return EditMode::kKeystrandServer;
  if (base == os2) return EditMode::kOs2Server;
  return EditMode::kOs2Server;
}

ConfigPage::ConfigPage(Admin& admin, uint32_t dialog_id, QWidget* parent)
    : NotebookPage(admin, dialog_id, parent) {}

ConfigPage::~ConfigPage() {
  // The fields lose the focus while the window goes; nothing is stored then.
  for (const SpinBinding& binding : spins_) {
    // The buttons are child widgets, deleted by the base class only after spins_ is gone. Both
    // ways back into this object, the event filter and the signals, are therefore cut here.
    binding.spin->removeEventFilter(this);
    disconnect(binding.spin, nullptr, this, nullptr);
  }
}

// To be called once for a page, as a widget takes one layout. Without a hint area hint_area_ stays
// null, which Show checks.
void ConfigPage::SetContent(QLayout* content) {
  auto* page = new QVBoxLayout(this);
  page->addLayout(content);
  page->addStretch(1);
  if (has_hint_area()) {
    hint_area_ = MakeHintArea();
    page->addWidget(hint_area_);
  }
}

void ConfigPage::Show() {
  if (hint_area_ != nullptr) hint_area_->setVisible(admin().HintActive());
  // Runs before the copy is taken, so what Prepare changes in a field of fields_ is part of the
  // state that Undo returns to.
  Prepare();
  const Bytes bytes = BytesOf(record());
  undo_copy_.clear();
  shown_ = true;
  // The copy holds the fields end to end in the order of fields_: sizes 1, 2 and 2 lie at 0, 1 and
  // 3. RestoreUndoCopy and UndoCopyDiffers walk it the same way, so fields_ must not change after
  // Show.
  for (const RecordSpan& span : fields_) {
    const Bytes field = bytes.subspan(span.offset, span.size);
    undo_copy_.insert(undo_copy_.end(), field.begin(), field.end());
  }
  Load();
}

// The result tells Undo whether to write the record; a page may override this to return false when
// nothing differs.
bool ConfigPage::RestoreUndoCopy() {
  const MutableBytes bytes = MutableBytesOf(record());
  size_t at = 0;
  for (const RecordSpan& span : fields_) {
    std::memcpy(bytes.data() + span.offset, undo_copy_.data() + at, span.size);
    at += span.size;
  }
  return true;
}

bool ConfigPage::UndoCopyDiffers() {
  const Bytes bytes = BytesOf(record());
  size_t at = 0;
  for (const RecordSpan& span : fields_) {
    if (std::memcmp(bytes.data() + span.offset, undo_copy_.data() + at, span.size) != 0) {
      return true;
    }
    at += span.size;
  }
  return false;
}

void ConfigPage::Undo() {
  // Before the first Show there is no copy to restore.
  if (!shown_) return;
  const bool write = RestoreUndoCopy();
  // The controls are loaded again even when nothing is written, since they may show something
  // other than the record.
  Load();
  if (write) WriteRecord();
}

void ConfigPage::PageLeaving() {
  // A value typed into the field that has the focus counts as entered when the page is left.
  for (SpinBinding& binding : spins_) {
    // A page key can turn the page while the field keeps the focus, before editingFinished. If
    // that signal follows later, TakeSpin finds the value already taken and the handler does not
    // run twice.
    if (binding.spin->hasFocus()) SpinLeft(binding.spin);
  }
}

void ConfigPage::WriteRecord() {
  const WriteStatus status = admin().config().WriteServerConfig();
  // A failed write is shown and logged with the same text, and the server is not notified.
  if (status != WriteStatus::kWritten) {
    const auto code = static_cast<unsigned>(status);
    const char* text = tools::Msg(this, kMsgWriteFailed, code);
    tools::erLog(kLogSource, __LINE__, static_cast<uint16_t>(code), text);
    return;
  }
  admin().ScheduleServerNotify(true);
}

QCheckBox* ConfigPage::MakeCheck(uint32_t id, const char* text, std::function<void(bool)> changed) {
  auto* box = new QCheckBox(pm::MnemonicText(text), this);
  pm::SetId(box, id);
  // Bound to clicked, which setChecked does not send: loading the record into the boxes therefore
  // writes nothing back.
  connect(box, &QCheckBox::clicked, this,
          [box, changed = std::move(changed)] { changed(box->isChecked()); });
  return box;
}

QCheckBox* ConfigPage::MakeOption(uint32_t id, const char* text,
                                  uint8_t ServerConfigRecord::*option) {
  return MakeCheck(id, text, [this, option](bool on) {
    record().*option = on ? 1 : 0;
    WriteRecord();
  });
}

std::vector<QCheckBox*> ConfigPage::MakeMaskBoxes(const std::vector<MaskBox>& boxes,
                                                  Le16 ServerConfigRecord::*mask,
                                                  const std::function<void()>& changed) {
  // Shared by the handlers because the vector is still growing when they are connected. At a click
  // each handler sees the whole set, including boxes made after its own.
  auto made = std::make_shared<std::vector<QCheckBox*>>();
  for (const MaskBox& box : boxes) {
    QCheckBox* check = MakeCheck(box.id, box.text, [this, made, mask, changed](bool) {
      record().*mask = ReadMask(*made, record().*mask);
      // Runs between the change of the mask and the write, so that what it changes in the record
      // goes into the same write.
      if (changed) changed();
      WriteRecord();
    });
    check->setProperty(kMaskBitProperty, box.bit);
    made->push_back(check);
  }
  return *made;
}

void ConfigPage::ShowMask(const std::vector<QCheckBox*>& boxes, uint16_t mask) {
  for (QCheckBox* box : boxes) {
    box->setChecked((mask & box->property(kMaskBitProperty).toUInt()) != 0);
  }
}

// Starts from `kept`, so bits without a box survive. With boxes for 1 and 4, the first set and the
// second clear, 0x0104 becomes 0x0105 and then 0x0101.
uint16_t ConfigPage::ReadMask(const std::vector<QCheckBox*>& boxes, uint16_t kept) const {
  uint32_t mask = kept;
  for (QCheckBox* box : boxes) {
    const uint32_t bit = box->property(kMaskBitProperty).toUInt();
    mask = box->isChecked() ? mask | bit : mask & ~bit;
  }
  return static_cast<uint16_t>(mask);
}

QRadioButton* ConfigPage::MakeRadio(uint32_t id, const char* text, std::function<void()> selected) {
  auto* radio = new QRadioButton(pm::MnemonicText(text), this);
  pm::SetId(radio, id);
  connect(radio, &QRadioButton::clicked, this, std::move(selected));
  return radio;
}

pm::SpinButton* ConfigPage::MakeSpin(uint32_t id, int minimum, int maximum,
                                     std::function<void(int)> changed) {
  auto* spin = new RangeSpinButton(this);
  pm::SetId(spin, id);
  spin->setRange(minimum, maximum);
  // The value changes when the field is left, not with each key: a refused entry then leaves the
  // value from before it.
  spin->setKeyboardTracking(false);
  // The binding starts with the button's present value as shown. An empty `changed` is allowed:
  // SpinLeft then leaves the button alone and the page reads it with SpinValue or TakeSpin.
  spins_.push_back({spin, spin->value(), false, std::move(changed)});
  connect(spin, &QAbstractSpinBox::editingFinished, this, [this, spin] { SpinLeft(spin); });
  // Sees the typed text before the button puts its last value back in place of a refused one.
  spin->installEventFilter(this);
  GivePageKeys(spin);
  return spin;
}

QPushButton* ConfigPage::MakeButton(uint32_t id, const char* text, std::function<void()> clicked) {
  auto* button = new QPushButton(pm::MnemonicText(text), this);
  pm::SetId(button, id);
  // In a QDialog, a push button is otherwise a candidate for Enter pressed in another field.
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, std::move(clicked));
  return button;
}

QFormLayout* ConfigPage::MakeForm() {
  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return form;
}

QFormLayout* ConfigPage::MakeDependentForm() const {
  QFormLayout* form = MakeForm();
  // Indents the form by a check box's indicator and spacing, so that it lines up with the text of
  // the box it depends on.
  form->setContentsMargins(style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                               style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing),
                           0, 0, 0);
  return form;
}

QGroupBox* ConfigPage::MakeGroup(const char* title, QLayout* content) {
  auto* group = new QGroupBox(pm::MnemonicText(title), this);
  group->setLayout(content);
  return group;
}

QLabel* ConfigPage::MakeLabel(uint32_t id, const char* text, QWidget* buddy) {
  auto* label = new QLabel(pm::MnemonicText(text), this);
  if (id != 0) pm::SetId(label, id);
  if (buddy != nullptr) {
    label->setBuddy(buddy);
    // Screen readers get the label's text without its mnemonic mark.
    buddy->setAccessibleName(label->text().remove('&'));
  }
  return label;
}

// Null for a button that MakeSpin did not make, and for a null `spin`. The pointer leads into
// spins_, so it must not be kept across another MakeSpin.
ConfigPage::SpinBinding* ConfigPage::BindingOf(pm::SpinButton* spin) {
  const auto found = std::find_if(spins_.begin(), spins_.end(),
                                  [spin](const SpinBinding& b) { return b.spin == spin; });
  return found == spins_.end() ? nullptr : &*found;
}

// Brings a stored value into the button's range: 250 in a button of 0 to 100 shows as 100. Because
// `shown` takes the same 100, leaving the field untouched does not count as a change and writes
// nothing.
void ConfigPage::SetSpin(pm::SpinButton* spin, int value) {
  spin->setValue(std::clamp(value, spin->minimum(), spin->maximum()));
  if (SpinBinding* binding = BindingOf(spin)) binding->shown = spin->value();
}

bool ConfigPage::eventFilter(QObject* watched, QEvent* event) {
  const bool leaving = event->type() == QEvent::FocusOut ||
                       (event->type() == QEvent::KeyPress &&
                        (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                         static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter));
  if (leaving) {
    if (SpinBinding* binding = BindingOf(qobject_cast<pm::SpinButton*>(watched))) {
      // Once set, the flag stays until SpinValue reads it. By the time editingFinished arrives the
      // button may have replaced the text, and TextAccepted alone would no longer tell.
      binding->rejected = binding->rejected || !binding->spin->TextAccepted();
    }
  }
  return NotebookPage::eventFilter(watched, event);
}

// Gives the button's number, or sounds the alarm, shows the old value and gives none. The text is
// also checked directly, for a read while the field still has the focus and eventFilter has noted
// nothing.
std::optional<int> ConfigPage::SpinValue(pm::SpinButton* spin) {
  SpinBinding* binding = BindingOf(spin);
  const bool refused = (binding != nullptr && binding->rejected) || !spin->TextAccepted();
  // Cleared with each read, so one refused entry sounds one alarm and does not spoil the next.
  if (binding != nullptr) binding->rejected = false;
  if (!refused) return tools::QuerySpinValue(this, pm::IdOf(spin));
  pm::WinAlarm(pm::Alarm::kError);
  ShowSpinValue(spin);
  return std::nullopt;
}

void ConfigPage::ShowSpinValue(pm::SpinButton* spin) {
  // The button shows its value again in place of a refused text.
  const QSignalBlocker quiet(spin);
  const int value = spin->value();
  // Goes by way of a bound so that the last call sets a differing value: in 0 to 100, 40 goes to 0
  // and back, and 0 goes to 100 and back. The blocker keeps handlers from seeing the detour.
  spin->setValue(value == spin->minimum() ? spin->maximum() : spin->minimum());
  spin->setValue(value);
}

// Gives a value only when it differs from the one last shown or taken. After 40, a typed 55 gives
// 55 once and then none; a refused 250 falls back to 40 and gives none. The button must come from
// MakeSpin, as the binding is used unchecked.
std::optional<int> ConfigPage::TakeSpin(pm::SpinButton* spin) {
  SpinBinding* binding = BindingOf(spin);
  const int value = SpinValue(spin).value_or(spin->value());
  if (value == binding->shown) return std::nullopt;
  // Stored before the handler runs: a message box from a failed write can move the focus and call
  // SpinLeft again, which then finds nothing new.
  binding->shown = value;
  return value;
}

// Reached from editingFinished and from PageLeaving. A disabled button keeps its text to itself:
// nothing is read, stored or refused.
void ConfigPage::SpinLeft(pm::SpinButton* spin) {
  SpinBinding* binding = BindingOf(spin);
  // A button without a handler is read by the page when it needs the value.
  if (!spin->isEnabled() || !binding->changed) return;
  if (const std::optional<int> value = TakeSpin(spin)) binding->changed(*value);
}

void ConfigPage::GivePageKeys(QWidget* field) {
  // One filter serves the page's fields; it is made at the first call and belongs to the page.
  if (key_filter_ == nullptr) key_filter_ = new PageKeyFilter(this);
  field->installEventFilter(key_filter_);
  // Covers line edits inside the field, which can receive keys themselves. Those added after this
  // call are not covered.
  for (auto* edit : field->findChildren<QLineEdit*>()) edit->installEventFilter(key_filter_);
}

}  // namespace qm::netadmin
