#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "formats/server_config.h"
#include "platform/pm/controls.h"
#include "tools/netadmin/app/page.h"

// What the server configuration pages share: each edits some fields of the selected control
// directory's configuration record, writes the whole record after every change and tells the
// server about it later. A page keeps the fields it edits as they were when it was shown, for
// Undo.
namespace qm::netadmin {

// Bytes of the record that a page edits: its Undo copy.
struct RecordSpan {
  size_t offset;
  size_t size;
};

// The span of a field of the record.
#define QM_CONFIG_FIELD(member)                                                          \
  ::qm::netadmin::RecordSpan {                                                           \
    offsetof(::qm::ServerConfigRecord, member), sizeof(::qm::ServerConfigRecord::member) \
  }

// The kind of server that a page's dialog serves: the first of `dialogs` (no-hints ids, DOS,
// Keystrand and OS/2 server) that matches decides.
EditMode ModeOfDialog(uint32_t dialog_id, uint32_t dos, uint32_t keystrand, uint32_t os2);

// A check box for one bit of an event mask.
struct MaskBox {
  uint32_t id;
  const char* text;
  uint16_t bit;
};

class ConfigPage : public NotebookPage {
 public:
  ConfigPage(Admin& admin, uint32_t dialog_id, QWidget* parent);
  ~ConfigPage() override;

  void PageEntered() override { Show(); }
  void Reload() override { Show(); }
  void PageLeaving() override;
  void Undo() override;

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  ServerConfigRecord& record() { return admin().config().record(); }

  // The fields that the page edits, which Undo restores.
  void SetUndoFields(std::vector<RecordSpan> fields) { fields_ = std::move(fields); }

  // Puts the controls into the layout of the page, with the hint area below when the dialog has
  // one.
  void SetContent(QLayout* content);

  // Sets the controls from the record.
  virtual void Load() = 0;
  // What the page does to the record each time it is shown, before its Undo copy is taken.
  virtual void Prepare() {}
  // Restores the Undo copy into the record; true when the record is to be written.
  virtual bool RestoreUndoCopy();
  // Whether the fields differ from the Undo copy.
  bool UndoCopyDiffers();

  // Writes the whole record and arms the server's notification; a failure is shown and logged.
  void WriteRecord();

  // Controls of the page. A click of a button and a spin button that was left run `changed`;
  // the spin button's handler receives the value only when it differs from the one it was last
  // set to or gave, so that leaving an untouched field writes nothing. A spin button without a
  // handler is read with SpinValue.
  QCheckBox* MakeCheck(uint32_t id, const char* text, std::function<void(bool)> changed);
  // A check box that stores 1 or 0 in an option byte and writes the record.
  QCheckBox* MakeOption(uint32_t id, const char* text, uint8_t ServerConfigRecord::*option);
  QRadioButton* MakeRadio(uint32_t id, const char* text, std::function<void()> selected);
  pm::SpinButton* MakeSpin(uint32_t id, int minimum, int maximum, std::function<void(int)> changed);
  QPushButton* MakeButton(uint32_t id, const char* text, std::function<void()> clicked);
  // Check boxes for the bits of the mask at `mask`: a click reads all of them into the mask
  // (bits that no box shows are kept), runs `changed` and writes the record.
  std::vector<QCheckBox*> MakeMaskBoxes(const std::vector<MaskBox>& boxes,
                                        Le16 ServerConfigRecord::*mask,
                                        const std::function<void()>& changed);
  // Sets the boxes from the mask.
  void ShowMask(const std::vector<QCheckBox*>& boxes, uint16_t mask);
  // The mask that the boxes give, with the bits of `kept` that no box shows.
  uint16_t ReadMask(const std::vector<QCheckBox*>& boxes, uint16_t kept) const;

  // Rows of labels and fields, the fields at their own width.
  static QFormLayout* MakeForm();
  // The same, indented under the check box whose fields they are.
  QFormLayout* MakeDependentForm() const;
  QGroupBox* MakeGroup(const char* title, QLayout* content);
  // A label for a control; `id` 0 for a label without an id of its own.
  QLabel* MakeLabel(uint32_t id, const char* text, QWidget* buddy);

  // Shows a value in the spin button (clamped to its limits) without storing anything.
  void SetSpin(pm::SpinButton* spin, int value);
  // The value of a spin button after it took over what was typed; none when it refused the
  // text, which sounds the error alarm and shows the value it had before again.
  std::optional<int> SpinValue(pm::SpinButton* spin);
  // As SpinValue, a refused text giving the value shown before; none when that is the value
  // that the button was last set to or gave.
  std::optional<int> TakeSpin(pm::SpinButton* spin);

  // Lets the keys that turn pages go to the notebook (see PageKeyFilter).
  void GivePageKeys(QWidget* field);

 private:
  void Show();
  void SpinLeft(pm::SpinButton* spin);
  static void ShowSpinValue(pm::SpinButton* spin);

  struct SpinBinding {
    pm::SpinButton* spin;
    int shown;
    bool rejected;  // the button refused its text when it was left
    std::function<void(int)> changed;
  };
  SpinBinding* BindingOf(pm::SpinButton* spin);

  std::vector<RecordSpan> fields_;
  std::vector<uint8_t> undo_copy_;
  std::vector<SpinBinding> spins_;
  bool shown_ = false;
  QWidget* hint_area_ = nullptr;
  QObject* key_filter_ = nullptr;
};

}  // namespace qm::netadmin
