/*
 * Paints the resource pictures in code and hands them out as icons by id. ResourceIcon checks the
 * id and looks in its cache; on a miss MakeIcon paints the picture at five sizes through Draw,
 * which picks the shape by id. The drawing functions work in grid units and leave the scaling to
 * MakeIcon. The shade lookup in Draw has no check of its own and relies on the one in
 * ResourceIcon.
 */
#include "tools/netadmin/resources/resource_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>
#include <map>

namespace qm::netadmin {

namespace {

constexpr uint16_t kMailIcon = 35;
constexpr uint16_t kKeyboardIcon = 36;
constexpr uint16_t kScreenIcon = 37;
constexpr uint16_t kFirstPrinterIcon = 38;
constexpr uint16_t kFirstFolderIcon = 44;
// Folders 44 to 56 use all 13 entries of kShades, so a higher last id needs more shades.
constexpr uint16_t kLastFolderIcon = 56;

// The colours that tell the folders (and the printers) of a group apart.
constexpr std::array<QRgb, 13> kShades = {
    0xE8B730, 0x3D7DD8, 0x3FA34D, 0xD0453A, 0x8A56C2, 0xE07B28, 0x2A9D9A,
    0x7D8590, 0xD65A9C, 0x8C5A32, 0x2F4A8A, 0x8DB33A, 0x33A7D9,
};

// Every picture is drawn on a grid of 32 x 32 units and scaled to the size asked for.
constexpr qreal kGrid = 32;

QColor Outline(QColor fill) { return fill.darker(170); }

void DrawFolder(QPainter& p, QColor fill) {
  QPainterPath back;
  back.moveTo(3, 8);
  back.lineTo(12, 8);
  back.lineTo(15, 11);
  back.lineTo(29, 11);
  back.lineTo(29, 26);
  back.lineTo(3, 26);
  back.closeSubpath();
  p.setPen(QPen(Outline(fill), 1.2));
  p.setBrush(fill.darker(115));
  p.drawPath(back);
  // The front is painted over the back from y = 13 down, which leaves the tab and a strip of the
  // darker back visible.
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(3, 13, 26, 13), 1.5, 1.5);
}

void DrawPrinter(QPainter& p, QColor accent) {
  const QColor body(0xB8BEC6);
  p.setPen(QPen(Outline(body), 1.2));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(9, 4, 14, 9));  // paper in
  p.setBrush(body);
  p.drawRoundedRect(QRectF(3, 12, 26, 11), 2, 2);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(8, 20, 16, 9));  // paper out
  p.setPen(Qt::NoPen);
  p.setBrush(accent);
  p.drawRect(QRectF(4, 14, 24, 3));
  p.drawEllipse(QPointF(25, 20), 1.4, 1.4);
}

void DrawMail(QPainter& p) {
  const QColor paper(0xF4F1E6);
  p.setPen(QPen(QColor(0x6B6250), 1.2));
  p.setBrush(paper);
  p.drawRoundedRect(QRectF(3, 8, 26, 17), 1.5, 1.5);
  QPainterPath flap;
  flap.moveTo(3.5, 9);
  flap.lineTo(16, 18);
  flap.lineTo(28.5, 9);
  // Qt closes an open path when it fills it, so the brush is off to draw just the two flap lines.
  p.setBrush(Qt::NoBrush);
  p.drawPath(flap);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xD0453A));
  p.drawRect(QRectF(23, 11, 4, 4));
}

void DrawKeyboard(QPainter& p) {
  const QColor body(0x5E6670);
  p.setPen(QPen(Outline(body), 1.2));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(2, 10, 28, 13), 2, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE9ECEF));
  for (int row = 0; row < 2; ++row) {
    for (int key = 0; key < 6; ++key) {
      // Columns are 4 units apart: the sixth key spans 24.5 to 27.5, inside the body that ends at
      // 30.
      p.drawRect(QRectF(4.5 + key * 4, 12.5 + row * 3.5, 3, 2.5));
    }
  }
  p.drawRect(QRectF(8.5, 19.5, 15, 2));  // the space bar
}

void DrawScreen(QPainter& p) {
  const QColor frame(0x4A525C);
  p.setPen(QPen(Outline(frame), 1.2));
  p.setBrush(frame);
  p.drawRoundedRect(QRectF(3, 4, 26, 19), 2, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2A9D9A));
  p.drawRect(QRectF(5.5, 6.5, 21, 14));
  p.setBrush(frame);
  p.drawRect(QRectF(14, 23, 4, 3));
  p.drawRoundedRect(QRectF(9, 26, 14, 2.5), 1, 1);
  p.setBrush(QColor(0xE9ECEF));
  p.drawRect(QRectF(8, 9, 9, 1.6));  // a line of text
  p.drawRect(QRectF(8, 12.5, 13, 1.6));
}

void Draw(QPainter& p, uint16_t id) {
  if (id == kMailIcon) {
    DrawMail(p);
  } else if (id == kKeyboardIcon) {
    DrawKeyboard(p);
  } else if (id == kScreenIcon) {
    DrawScreen(p);
  } else if (id < kFirstFolderIcon) {
    // Printers 38 to 43 take shades 0 to 5, so printer 40 gets kShades[2].
    DrawPrinter(p, QColor(kShades[id - kFirstPrinterIcon]));
  } else {
    DrawFolder(p, QColor(kShades[id - kFirstFolderIcon]));
  }
}

QIcon MakeIcon(uint16_t id) {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // kGrid is a qreal, so 16 / 32 gives 0.5 and not the 0 of an integer division.
    painter.scale(size / kGrid, size / kGrid);
    Draw(painter, id);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

QIcon ResourceIcon(uint16_t id) {
  if (id < kMailIcon || id > kLastFolderIcon) return {};
  // Each icon is painted once and then kept. The map has no lock and pixmaps belong to the GUI
  // thread, so call this from that thread only.
  static std::map<uint16_t, QIcon> made;
  auto found = made.find(id);
  if (found == made.end()) found = made.emplace(id, MakeIcon(id)).first;
  return found->second;
}

}  // namespace qm::netadmin
