/*
 * Draws the program's icon in code at the size asked for, scaling the rings and the beam spot from
 * that size, and bundles five sizes into one QIcon.
 */
#include "ui/program_icon.h"

#include <QPainter>
#include <QRadialGradient>

namespace xandor::ui {

QPixmap ProgramPixmap(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  const QPointF c(s / 2, s / 2);
  // Film background.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(20, 24, 48));
  p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s / 8, s / 8);
  // Debye-Scherrer rings, fainter outwards.
  const double radii[] = {0.14, 0.23, 0.31, 0.38, 0.45};
  const int alpha[] = {255, 220, 170, 200, 120};
  for (int i = 0; i < 5; ++i) {
    QPen pen(QColor(120, 200, 255, alpha[i]));
    // s / 24 gives 2.67 pixels at size 64 but only 0.67 at 16, so the small sizes fall back to a
    // full pixel.
    pen.setWidthF(std::max(1.0, s / 24));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, radii[i] * s, radii[i] * s);
  }
  // Primary beam spot.
  QRadialGradient g(c, s * 0.08);
  g.setColorAt(0, Qt::white);
  g.setColorAt(1, QColor(255, 230, 120, 0));
  // The pen of the last ring is still set here and would outline the spot.
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(c, s * 0.08, s * 0.08);
  return pm;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(ProgramPixmap(size));
  return icon;
}

}  // namespace xandor::ui
