/*
 * Keeps the hint delay and the three icon sizes as text in the user profile, runs the modal
 * dialogs that change them, and decides when the hint line shows its text. The dialogs differ in
 * who does the storing: RunHintOptions takes a delay and hands back the choice without touching
 * the profile, so its caller needs QueryHintDelay and StoreHintDelay around it, while
 * RunIconOptions reads and writes the sizes itself. HintLine::TimeAt supplies the tick count that
 * HintLine::Hint compares with the delay.
 */
#include "tools/common/options_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/os2/profile.h"
#include "platform/pm/controls.h"
#include "platform/pm/ids.h"
#include "platform/pm/strings.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_items.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/tool.h"

namespace qm::tools {
namespace {

constexpr const char* kHintsKey = "HINTS";
constexpr const char* kIconsKey = "ICONS";
// The delays the spin button offers: 0.25 to 10 seconds in quarters.
constexpr int kDelaySteps = 40;
constexpr int kLongestHint = 1024;

// OK, Cancel and Help under the dialog's items.
void AddOkCancelHelp(QDialog* dialog, QVBoxLayout* layout, uint32_t dialog_id) {
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* ok = AddButton(buttons, "OK", QDialogButtonBox::AcceptRole, "ok", kDidOk);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  AddCancelHelp(dialog, buttons, dialog_id);
  layout->addWidget(buttons);
}

}  // namespace

uint16_t QueryHintDelay() {
  const Result<std::string> text =
      os2::PrfQueryProfileString(os2::kUserProfile, Tool().profile_app, kHintsKey);
  if (!text.ok()) return kDefaultHintDelay;
  unsigned value = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  // The whole text must be an unsigned number: from_chars skips no blanks and takes no sign, and
  // comparing stop with end turns away trailing characters. So "39" gives 39 and "65535" means
  // off, while "40" and "4 " give the default.
  if (error != std::errc{} || stop != end) return kDefaultHintDelay;
  if (value >= kDelaySteps && value != kHintsOff) return kDefaultHintDelay;
  return static_cast<uint16_t>(value);
}

bool StoreHintDelay(uint16_t delay) {
  return os2::PrfWriteProfileString(os2::kUserProfile, Tool().profile_app, kHintsKey,
                                    std::to_string(delay)) == NO_ERROR;
}

std::optional<uint16_t> RunHintOptions(QWidget* owner, uint16_t delay, const HintOptionIds& ids) {
  QDialog dialog(owner);
  pm::SetId(&dialog, ids.dialog);
  dialog.setWindowTitle(QObject::tr("Hints Box"));
  auto* enable = new QCheckBox(pm::MnemonicText("~Enable Hints"), &dialog);
  pm::SetId(enable, ids.enable);
  auto* spin = new pm::SpinButton(&dialog);
  pm::SetId(spin, ids.delay);
  QStringList values;
  for (int k = 0; k < kDelaySteps; ++k) {
    char text[16];
    // Entry k stands for k + 1 quarters of a second: 0 reads "0.25", the default 4 reads "1.25"
    // and 39 reads "10.00". The position, not the seconds, is what the dialog returns.
    std::snprintf(text, sizeof text, "%4.2f", (k + 1) * 250 / 1000.0);
    values << QString::fromLatin1(text).trimmed();
  }
  spin->SetValues(values);
  spin->setAccessibleName(QObject::tr("Display delay in seconds"));
  auto* label = new QLabel(pm::MnemonicText("~Display Delay:"), &dialog);
  pm::SetId(label, ids.delay_label);
  label->setBuddy(spin);
  auto* seconds = new QLabel(QObject::tr("seconds"), &dialog);

  const bool on = delay != kHintsOff;
  enable->setChecked(on);
  // With hints off there is no delay to show, so the spin button waits at the default in case the
  // box gets checked. A delay past the last entry is drawn back to it.
  spin->setValue(on ? std::min<int>(delay, kDelaySteps - 1) : kDefaultHintDelay);
  const auto follow = [=](bool checked) {
    spin->setEnabled(checked);
    label->setEnabled(checked);
    seconds->setEnabled(checked);
  };
  // The toggled signal reports only later changes, so the starting state has to be set by hand.
  follow(on);
  QObject::connect(enable, &QCheckBox::toggled, &dialog, follow);

  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(spin);
  row->addWidget(seconds);
  row->addStretch();
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(enable);
  layout->addLayout(row);
  layout->addStretch();
  AddOkCancelHelp(&dialog, layout, ids.dialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  if (!enable->isChecked()) return kHintsOff;
  return static_cast<uint16_t>(std::clamp(QuerySpinValue(&dialog, ids.delay), 0, kDelaySteps - 1));
}

IconSizes QueryIconSizes(IconSizes defaults) {
  IconSizes sizes = defaults;
  const Result<std::string> stored =
      os2::PrfQueryProfileString(os2::kUserProfile, Tool().profile_app, kIconsKey);
  if (!stored.ok()) return sizes;
  short read[3] = {-1, -1, -1};
  // What parses is taken; a short text keeps the defaults of the rest.
  (void)std::sscanf(stored->c_str(), "%hd, %hd, %hd", &read[0], &read[1], &read[2]);
  for (size_t k = 0; k < sizes.size(); ++k) {
    // A value that was not parsed is still -1 and fails this test like any other outside 0..2.
    // With defaults 1, 1, 2 the text "2, 7" gives 2, 1, 2.
    if (read[k] >= 0 && read[k] <= 2) sizes[k] = read[k];
  }
  return sizes;
}

bool StoreIconSizes(IconSizes sizes) {
  // Three shorts take at most 22 characters and the NUL ("-32768, -32768, -32768"), so the text is
  // never cut.
  char text[32];
  std::snprintf(text, sizeof text, "%hd, %hd, %hd", sizes[0], sizes[1], sizes[2]);
  return os2::PrfWriteProfileString(os2::kUserProfile, Tool().profile_app, kIconsKey, text) ==
         NO_ERROR;
}

std::optional<IconSizes> RunIconOptions(QWidget* owner, const IconOptionIds& ids) {
  QDialog dialog(owner);
  pm::SetId(&dialog, ids.dialog);
  dialog.setWindowTitle(QObject::tr("Icons"));
  const IconSizes initial = QueryIconSizes(ids.defaults);
  const char* const kSizes[] = {"~None", "~Small", "~Large"};
  std::array<QButtonGroup*, 3> choices{};
  auto* row = new QHBoxLayout;
  for (size_t group = 0; group < choices.size(); ++group) {
    // A group box takes no mnemonic of its own: its radio buttons carry them.
    const QString title = pm::WithoutMnemonic(pm::FromPm(ids.containers[group]));
    auto* box = new QGroupBox(title, &dialog);
    auto* column = new QVBoxLayout(box);
    choices[group] = new QButtonGroup(box);
    for (int size = 0; size < 3; ++size) {
      auto* radio = new QRadioButton(pm::MnemonicText(kSizes[size]), box);
      // The ids run on from group to group: Large of the second container is first_radio + 3 * 1 +
      // 2.
      pm::SetId(radio, ids.first_radio + 3 * static_cast<uint32_t>(group) + size);
      radio->setAccessibleName(title + ' ' + pm::WithoutMnemonic(pm::FromPm(kSizes[size])));
      // The button's id within its group is the size itself, which checkedId gives back after OK.
      choices[group]->addButton(radio, size);
      column->addWidget(radio);
    }
    // button() returns null for an id that is not in the group, so the tool's defaults must lie in
    // 0..2 themselves; QueryIconSizes checks only what it reads.
    choices[group]->button(initial[group])->setChecked(true);
    row->addWidget(box);
  }
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(row);
  AddOkCancelHelp(&dialog, layout, ids.dialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  IconSizes chosen{};
  for (size_t group = 0; group < choices.size(); ++group) {
    // Small and Large are the sizes; anything else shows no icons.
    const int id = choices[group]->checkedId();
    chosen[group] = static_cast<int16_t>(id == 1 || id == 2 ? id : 0);
  }
  (void)StoreIconSizes(chosen);
  return chosen;
}

uint32_t HintLine::TimeAt(uint32_t id) {
  if (id == last_id_) {
    const uint32_t was = ticks_;
    // The count stops at the top, since wrapping to 0 would make a long rest look like a fresh
    // arrival.
    if (ticks_ < UINT32_MAX) ++ticks_;
    return was;
  }
  last_id_ = id;
  ticks_ = 1;
  return 0;
}

void HintLine::Hint(QLabel* field, uint32_t id, uint32_t ticks, uint16_t delay) {
  if (field == nullptr || id == 0) {
    Forget();
    if (field != nullptr && !field->text().isEmpty()) field->clear();
    return;
  }
  // Setting the shown id to 0 makes the early return below fail next time, because a call with id
  // 0 never gets that far. With delay 4 the text appears at the fifth tick on an id, as TimeAt
  // counts from 0.
  if (delay == kHintsOff || ticks < delay) {
    if (!field->text().isEmpty()) field->clear();
    shown_id_ = 0;
    shown_field_ = field;
    return;
  }
  // Saves loading the string again at every tick while the pointer rests.
  if (field == shown_field_ && id == shown_id_) return;
  shown_field_ = field;
  shown_id_ = id;
  std::string_view text;
  if (id <= UINT16_MAX) text = pm::LoadString(static_cast<uint16_t>(id)).value_or("");
  const QString shown = pm::FromPm(text.substr(0, kLongestHint));
  if (field->text() != shown) field->setText(shown);
}

// Leaves the count of TimeAt alone, so a hint whose delay has passed comes back at the next Hint
// call instead of waiting again.
void HintLine::Forget() {
  shown_field_ = nullptr;
  shown_id_ = 0;
}

}  // namespace qm::tools
