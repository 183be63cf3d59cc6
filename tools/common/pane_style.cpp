/*
 * Turns the colours and font of text panes into profile entries and back, and runs the dialogs
 * that change them. LoadPaneStyle reads the entries, applies them to the panes and returns the
 * colour indexes, which the caller keeps, hands to RunColorDialog for editing and gives to
 * SavePaneStyle for writing. Neither dialog writes to the profile, so a change lasts only if
 * SavePaneStyle follows. Colours travel as indexes of kColorTable and become a QColor only when
 * painted or applied; fonts are kept as a fixed 56-byte record whose size is in pixels of the
 * current screen resolution.
 */
#include "tools/common/pane_style.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "base/endian.h"
#include "base/fixed_text.h"
#include "platform/os2/profile.h"
#include "platform/pm/help.h"
#include "platform/pm/ids.h"
#include "platform/pm/text.h"
#include "tools/common/dialog_parts.h"
#include "tools/common/tool.h"

namespace qm::tools {
namespace {

constexpr const char* kForegroundKey = "FGCOLOR";
constexpr const char* kBackgroundKey = "BGCOLOR";
constexpr const char* kFontKey = "FONT";

constexpr uint32_t kColorDialog = 2000;
constexpr uint32_t kForegroundSlider = 2010;
constexpr uint32_t kBackgroundSlider = 2012;
constexpr uint32_t kColorBar = 2014;
constexpr uint32_t kSample = 2016;

// Sizes the bar and the sliders' range from the table, so that a slider position, a band and a
// table entry are the same number.
constexpr int kBands = static_cast<int>(kColorTable.size());

const pm::HelpPanels kPanels{
    {kColorDialog, "Colors",
     "Choose the colours of the text pane.\n\n"
     "The bar in the middle shows the colours you can choose, from white at the top to black at "
     "the bottom. Move the Foreground slider to the colour of the text and the Background slider "
     "to the colour behind it; the sample shows the result at once.\n\n"
     "Select OK to use the colours, or Cancel to keep the pane as it was."},
};

// The font attributes as the profile keeps them.
#pragma pack(push, 1)
struct FontAttrs {
  Le16 record_length;
  Le16 selection;
  LeSigned32 match;
  FixedText<32> face_name;
  Le16 registry;
  Le16 code_page;
  LeSigned32 max_baseline_ext;
  LeSigned32 ave_char_width;
  Le16 type;
  Le16 use;
};
#pragma pack(pop)
// The record is written and read as raw bytes, so its layout must not shift: 2 + 2 + 4 + 32 + 2 +
// 2 + 4 + 4 + 2 + 2 = 56. FontFromAttributes also compares the stored record length with this
// size.
static_assert(sizeof(FontAttrs) == 56);

constexpr uint16_t kSelectItalic = 0x0001;
constexpr uint16_t kSelectUnderscore = 0x0002;
constexpr uint16_t kSelectStrikeout = 0x0010;
constexpr uint16_t kSelectBold = 0x0020;
constexpr uint16_t kUseOutline = 0x0004;
constexpr uint16_t kCodePage = 850;
constexpr double kPointsPerInch = 72.0;

// The 96 dots per inch stand when there is no primary screen to ask.
struct Resolution {
  double x = 96.0;
  double y = 96.0;
};

// The screen's font resolution, which turns points into the pixels of a character box.
Resolution ScreenResolution() {
  Resolution resolution;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    resolution.x = screen->logicalDotsPerInchX();
    resolution.y = screen->logicalDotsPerInchY();
  }
  return resolution;
}

// A font set in pixels reports no positive point size, so its size is worked out from the pixels:
// 12 pixels at 96 dots per inch are 12 * 72 / 96 = 9 points.
double PointSizeOf(const QFont& font) {
  if (font.pointSizeF() > 0) return font.pointSizeF();
  return font.pixelSize() * kPointsPerInch / ScreenResolution().y;
}

// The character box of a stored font back in points: the whole number of points whose box it
// is when there is one (the font dialog offers whole sizes), else the exact size.
double PointsOfBox(int32_t height) {
  const double resolution = ScreenResolution().y;
  const double points = height * kPointsPerInch / resolution;
  const double whole = std::round(points);
  // Undoes the rounding of FontAttributes. At 96 dots per inch 10 points are kept as 13 pixels,
  // which come back as 9.75; the nearest whole size, 10, gives 13 again and is taken. A height of
  // 14 gives 10.5, but 11 points would make 15 pixels, so 10.5 stays. Without this step a saved
  // font could return slightly smaller or larger than it was chosen.
  if (whole > 0 && std::lround(whole * resolution / kPointsPerInch) == height) return whole;
  return points;
}

std::optional<int32_t> QueryIndex(const char* key) {
  Result<ByteVector> stored = os2::PrfQueryProfileData(os2::kUserProfile, Tool().profile_app, key);
  if (!stored.ok()) return std::nullopt;
  ByteReader reader(*stored);
  // The entry holds the bit pattern of a signed index, so -47 is kept as 0xFFFFFFD1 and the cast
  // brings it back. The value is used only after the checks below, which also turn away an entry
  // longer than four bytes.
  const auto index = static_cast<int32_t>(reader.U32());
  // A value that is not one of the table's has no place on the sliders: the default stands.
  if (!reader.ok() || reader.remaining() != 0 || !ColorPosition(index)) return std::nullopt;
  return index;
}

// Writes four little-endian bytes on any machine, the form that QueryIndex reads.
bool StoreIndex(const char* key, int32_t index) {
  const Le32 value(static_cast<uint32_t>(index));
  return os2::PrfWriteProfileData(os2::kUserProfile, Tool().profile_app, key, BytesOf(value)) ==
         NO_ERROR;
}

// The 17 colours of the table as bands, top to bottom.
class ColorBar : public QWidget {
 public:
  explicit ColorBar(QWidget* parent) : QWidget(parent) {
    setMinimumSize(24, kBands * 8);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    const int height = this->height();
    for (int band = 0; band < kBands; ++band) {
      // Each band ends where the next begins, because both edges come from the same formula;
      // multiplying before dividing spreads the remainder over the bands. At height 140 the first
      // band covers 0 to 8 and the last 131 to 140, so no gap is left at the bottom.
      const int top = band * height / kBands;
      const int bottom = (band + 1) * height / kBands;
      painter.fillRect(0, top, width(), bottom - top, ColorOfIndex(kColorTable[band]));
    }
    painter.setPen(palette().color(QPalette::WindowText));
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height, hence the 1
    // taken off to keep it inside the widget.
    painter.drawRect(0, 0, width() - 1, height - 1);
  }
};

QSlider* ColorSlider(QWidget* parent, uint32_t id, const QString& name, int32_t index) {
  auto* slider = new QSlider(Qt::Vertical, parent);
  pm::SetId(slider, id);
  slider->setRange(0, kBands - 1);
  // Position 0 is the top band, and the arrow keys move the arm the way they point.
  slider->setInvertedAppearance(true);
  slider->setInvertedControls(true);
  slider->setTickPosition(QSlider::TicksBothSides);
  slider->setTickInterval(1);
  slider->setPageStep(1);
  // Reports the value during a drag and not just on release, which the live sample of the Colors
  // dialog relies on.
  slider->setTracking(true);
  slider->setAccessibleName(name);
  // An index that is not in the table puts the arm at position 0, the white band.
  slider->setValue(static_cast<int>(ColorPosition(index).value_or(0)));
  return slider;
}

// A label draws with the WindowText and Window roles, unlike the panes, which ApplyColors sets
// through Text and Base.
void ShowColors(QWidget* sample, int32_t foreground, int32_t background) {
  QPalette palette = sample->palette();
  palette.setColor(QPalette::WindowText, ColorOfIndex(foreground));
  palette.setColor(QPalette::Window, ColorOfIndex(background));
  sample->setPalette(palette);
}

}  // namespace

// Index -47 is looked up in the application palette at each call, so its colour can differ between
// calls; the others are fixed. The default branch gives the same black as -1, so a caller that
// must tell an unknown index apart has to ask ColorPosition.
QColor ColorOfIndex(int32_t index) {
  switch (index) {
    case -2:
      return {255, 255, 255};
    case -1:
      return {0, 0, 0};
    case 1:
      return {0, 0, 255};
    case 2:
      return {255, 0, 0};
    case 3:
      return {255, 0, 255};
    case 4:
      return {0, 255, 0};
    case 5:
      return {0, 255, 255};
    case 6:
      return {255, 255, 0};
    case 8:
      return {128, 128, 128};
    case 9:
      return {0, 0, 128};
    case 10:
      return {128, 0, 0};
    case 11:
      return {128, 0, 128};
    case 12:
      return {0, 128, 0};
    case 13:
      return {0, 128, 128};
    case 14:
      return {128, 128, 0};
    case 15:
      return {204, 204, 204};
    case -47:
      return QApplication::palette().color(QPalette::Active, QPalette::Base);
    default:
      return {0, 0, 0};
  }
}

// The table is in display order, not sorted, hence the linear search. Index -47, for example, is
// at position 9.
std::optional<size_t> ColorPosition(int32_t index) {
  const auto found = std::find(kColorTable.begin(), kColorTable.end(), index);
  if (found == kColorTable.end()) return std::nullopt;
  return static_cast<size_t>(found - kColorTable.begin());
}

ByteVector FontAttributes(const QFont& font) {
  const Resolution resolution = ScreenResolution();
  const double points = PointSizeOf(font);
  // Zeroes the whole record, so the fields not set below (match, registry and type) are written as
  // 0.
  FontAttrs attrs{};
  attrs.record_length = sizeof(FontAttrs);
  uint16_t selection = 0;
  if (font.italic()) selection |= kSelectItalic;
  if (font.underline()) selection |= kSelectUnderscore;
  if (font.strikeOut()) selection |= kSelectStrikeout;
  if (font.bold()) selection |= kSelectBold;
  attrs.selection = selection;
  attrs.face_name.AssignTerminated(pm::ToPm(font.family()));
  attrs.code_page = kCodePage;
  // The desktop's fonts are outlines: the point size is kept as its character box.
  attrs.max_baseline_ext =
      static_cast<int32_t>(std::lround(points * resolution.y / kPointsPerInch));
  // Uses the horizontal resolution where the height uses the vertical one. A 12-point font at 96
  // dots per inch both ways gets 16 for each.
  attrs.ave_char_width = static_cast<int32_t>(std::lround(points * resolution.x / kPointsPerInch));
  attrs.use = kUseOutline;
  const Bytes bytes = BytesOf(attrs);
  return {bytes.begin(), bytes.end()};
}

// Accepts only a record of exactly the expected size that names a face and has a positive height;
// anything else gives none, and the caller keeps its own font. The size comes from the height
// alone: the average width and the code page are not looked at.
std::optional<QFont> FontFromAttributes(Bytes attributes) {
  ByteReader reader(attributes);
  const auto attrs = reader.Read<FontAttrs>();
  if (!reader.ok() || reader.remaining() != 0 || attrs.record_length != sizeof(FontAttrs) ||
      attrs.face_name.empty() || attrs.max_baseline_ext <= 0) {
    return std::nullopt;
  }
  QFont font(pm::FromPm(attrs.face_name.view()));
  font.setPointSizeF(PointsOfBox(attrs.max_baseline_ext));
  const uint16_t selection = attrs.selection;
  font.setItalic((selection & kSelectItalic) != 0);
  font.setUnderline((selection & kSelectUnderscore) != 0);
  font.setStrikeOut((selection & kSelectStrikeout) != 0);
  font.setBold((selection & kSelectBold) != 0);
  return font;
}

void ApplyColors(std::span<QPlainTextEdit* const> panes, PaneColors colors) {
  const QColor foreground = ColorOfIndex(colors.foreground);
  const QColor background = ColorOfIndex(colors.background);
  for (QPlainTextEdit* pane : panes) {
    // Starts from the pane's own palette, so that its other roles, such as the selection colours,
    // stay as they are.
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Text, foreground);
    palette.setColor(QPalette::Base, background);
    pane->setPalette(palette);
  }
}

// The three entries are independent: one that is missing or not valid leaves its own default and
// does not affect the others. The colours are applied even when nothing is stored, so the panes
// always match the returned indexes.
PaneColors LoadPaneStyle(std::span<QPlainTextEdit* const> panes,
                         const std::optional<QFont>& default_font) {
  PaneColors colors;
  if (std::optional<int32_t> index = QueryIndex(kForegroundKey)) colors.foreground = *index;
  if (std::optional<int32_t> index = QueryIndex(kBackgroundKey)) colors.background = *index;
  ApplyColors(panes, colors);

  std::optional<QFont> font = default_font;
  Result<ByteVector> stored =
      os2::PrfQueryProfileData(os2::kUserProfile, Tool().profile_app, kFontKey);
  if (stored.ok()) {
    if (std::optional<QFont> kept = FontFromAttributes(*stored)) font = std::move(kept);
  }
  // With neither a usable entry nor a default font, the panes keep the font they have.
  if (font) {
    for (QPlainTextEdit* pane : panes) pane->setFont(*font);
  }
  return colors;
}

bool SavePaneStyle(const QPlainTextEdit* pane, PaneColors colors) {
  bool written = StoreIndex(kForegroundKey, colors.foreground);
  // The store call stands before "&& written" so that it runs even after a failed write; the other
  // way round, one failure would skip the remaining entries. The font write below follows the same
  // order.
  written = StoreIndex(kBackgroundKey, colors.background) && written;
  const ByteVector font = FontAttributes(pane->font());
  written =
      os2::PrfWriteProfileData(os2::kUserProfile, Tool().profile_app, kFontKey, font) == NO_ERROR &&
      written;
  return written;
}

QFont DefaultMonospacedFont() {
  QFont fallback = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QString family = QStringLiteral("System Monospaced");
  // The family must be installed and also be reported as fixed-pitch, or the desktop's fixed-width
  // font is used.
  if (!QFontDatabase::families().contains(family) || !QFontDatabase::isFixedPitch(family)) {
    return fallback;
  }
  QFont font(family);
  const QList<int> sizes = QFontDatabase::pointSizes(family);
  // A scalable family takes the size of the desktop's fixed-width font. One that comes only in set
  // sizes takes the first size listed for it.
  font.setPointSizeF(sizes.isEmpty() || QFontDatabase::isScalable(family) ? fallback.pointSizeF()
                                                                          : sizes.front());
  return font;
}

bool RunFontDialog(QWidget* owner, std::span<QPlainTextEdit* const> panes, bool fixed_only,
                   uint32_t help_panel) {
  // The first pane supplies the starting font, so there is nothing to edit without one.
  if (panes.empty()) return false;
  QFontDialog dialog(owner);
  pm::SetId(&dialog, help_panel);
  dialog.setWindowTitle(QObject::tr("Font"));
  // The button box searched for below is a child of Qt's own dialog; a native one would not offer
  // it, and the names, Help and F1 would be missing.
  QFontDialog::FontDialogOptions options = QFontDialog::DontUseNativeDialog;
  if (fixed_only) options |= QFontDialog::MonospacedFonts;
  dialog.setOptions(options);
  dialog.setCurrentFont(panes.front()->font());
  // The desktop's dialog, with the names the tests press and our Help.
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
    if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) ok->setObjectName("ok");
    if (QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel)) {
      cancel->setObjectName("cancel");
    }
    QPushButton* help = AddButton(buttons, "Help", QDialogButtonBox::HelpRole, "help");
    // Keeps Help from becoming the default button when it has the focus, so that Enter does not
    // open the help there.
    help->setAutoDefault(false);
    const auto show = [&dialog, help_panel] { pm::ShowHelpPanel(&dialog, help_panel); };
    QObject::connect(help, &QPushButton::clicked, &dialog, show);
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), &dialog);
    QObject::connect(key, &QShortcut::activated, &dialog, show);
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  // The panes are touched only from here on, so Cancel needs nothing undone.
  const QFont chosen = dialog.selectedFont();
  for (QPlainTextEdit* pane : panes) pane->setFont(chosen);
  return true;
}

bool RunColorDialog(QWidget* owner, std::span<QPlainTextEdit* const> panes, PaneColors& colors) {
  QDialog dialog(owner);
  pm::SetId(&dialog, kColorDialog);
  dialog.setWindowTitle(QObject::tr("Colors"));

  QSlider* foreground =
      ColorSlider(&dialog, kForegroundSlider, QObject::tr("Foreground colour"), colors.foreground);
  QSlider* background =
      ColorSlider(&dialog, kBackgroundSlider, QObject::tr("Background colour"), colors.background);
  auto* bar = new ColorBar(&dialog);
  pm::SetId(bar, kColorBar);
  bar->setAccessibleName(QObject::tr("Colours"));
  auto* foreground_label = new QLabel(pm::MnemonicText("~Foreground"), &dialog);
  foreground_label->setBuddy(foreground);
  auto* background_label = new QLabel(pm::MnemonicText("~Background"), &dialog);
  background_label->setBuddy(background);

  auto* sample = new QLabel(QObject::tr("Sample text\nAaBbYyZz 0123456789"), &dialog);
  pm::SetId(sample, kSample);
  sample->setAccessibleName(QObject::tr("Sample"));
  sample->setAlignment(Qt::AlignCenter);
  // Without this the label would not paint its Window colour, and the background slider would have
  // no visible effect on the sample.
  sample->setAutoFillBackground(true);
  sample->setFrameShape(QFrame::Box);
  sample->setMinimumWidth(sample->sizeHint().width() + 24);
  if (!panes.empty()) sample->setFont(panes.front()->font());

  const auto follow = [=] {
    // The slider range is 0 to kBands - 1, so a position can index the table without a check.
    ShowColors(sample, kColorTable[static_cast<size_t>(foreground->value())],
               kColorTable[static_cast<size_t>(background->value())]);
  };
  // Colours the sample before the dialog opens, since valueChanged comes only when a slider moves.
  follow();
  QObject::connect(foreground, &QSlider::valueChanged, &dialog, follow);
  QObject::connect(background, &QSlider::valueChanged, &dialog, follow);

  auto* grid = new QGridLayout;
  grid->addWidget(foreground_label, 0, 0, Qt::AlignHCenter);
  grid->addWidget(background_label, 0, 2, Qt::AlignHCenter);
  grid->addWidget(foreground, 1, 0, Qt::AlignHCenter);
  grid->addWidget(bar, 1, 1);
  grid->addWidget(background, 1, 2, Qt::AlignHCenter);
  grid->addWidget(sample, 0, 3, 2, 1);
  grid->setColumnStretch(3, 1);
  grid->setRowStretch(1, 1);

  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(grid, 1);
  QDialogButtonBox* buttons = OkCancelHelp(&dialog, kColorDialog);
  // Accepting the dialog is connected here; the button is found by its id kDidOk within the box.
  QObject::connect(pm::Item<QPushButton>(buttons, kDidOk), &QPushButton::clicked, &dialog,
                   &QDialog::accept);
  layout->addWidget(buttons);
  foreground->setFocus();

  if (dialog.exec() != QDialog::Accepted) return false;
  // The caller's indexes change only after OK. Both are taken from the slider positions, so an
  // index that was not in the table is replaced by a table entry even if its slider was never
  // moved.
  colors.foreground = kColorTable[static_cast<size_t>(foreground->value())];
  colors.background = kColorTable[static_cast<size_t>(background->value())];
  ApplyColors(panes, colors);
  return true;
}

}  // namespace qm::tools
