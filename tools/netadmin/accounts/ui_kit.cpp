/*
 * Turns string-table entries into texts, places a field's caret and builds the frame of modal
 * dialogs. PlaceCaret hands the field to a helper object that sets the caret at once, sets it
 * again after the next focus, and then deletes itself. A PageDialog gets its id at construction,
 * and a derived dialog calls MakeButtons to wire its buttons and F1 to that id.
 */
#include "tools/netadmin/accounts/ui_kit.h"

#include <QEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "platform/pm/help.h"
#include "platform/pm/text.h"

namespace qm::netadmin {

QString PmLabel(uint16_t id) { return pm::TableMnemonic(id); }

QString PmPlain(uint16_t id) { return pm::WithoutMnemonic(pm::TableText(id)); }

namespace {

// The field is the parent, so a placer whose field never gets the focus is destroyed with it.
class CaretPlacer : public QObject {
 public:
  CaretPlacer(QLineEdit* field, int position) : QObject(field), position_(position) {
    field->installEventFilter(this);
    Place(field);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      auto* field = static_cast<QLineEdit*>(watched);
      // After the field's own handling of the focus.
      QTimer::singleShot(0, field, [this, field] {
        Place(field);
        deleteLater();
      });
      // Removed before the timer fires, so another focus change cannot queue a second run.
      field->removeEventFilter(this);
    }
    return false;
  }

 private:
  void Place(QLineEdit* field) const {
    field->deselect();
    field->setCursorPosition(position_);
  }

  int position_;
};

}  // namespace

void PlaceCaret(QLineEdit* field, int position) { new CaretPlacer(field, position); }

PageDialog::PageDialog(QWidget* owner, uint32_t id, const QString& title)
    : QDialog(owner), id_(id) {
  pm::SetId(this, id);
  setWindowTitle(title);
  setModal(true);
}

PageDialog::~PageDialog() = default;

QDialogButtonBox* PageDialog::MakeButtons(bool cancel) {
  auto* box = new QDialogButtonBox(this);
  auto* ok = box->addButton(QDialogButtonBox::Ok);
  ok->setObjectName("ok");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  if (cancel) {
    auto* no = box->addButton(QDialogButtonBox::Cancel);
    no->setObjectName("cancel");
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
  }
  auto* help = box->addButton(QDialogButtonBox::Help);
  help->setObjectName("help");
  help->setAutoDefault(false);
  // Two neighbouring ids share one panel: 1703 and 1702 both open 1702.
  connect(help, &QPushButton::clicked, this, [this] { pm::ShowHelpPanel(this, id_ & ~1U); });
  // F1 anywhere in the dialog, as on the pages.
  auto* key = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(key, &QShortcut::activated, this, [this] { pm::ShowHelpPanel(this, id_ & ~1U); });
  return box;
}

}  // namespace qm::netadmin
