/*
 * Paints the looks that no stock widget gives. BackArrowButton draws itself fully in paintEvent
 * and takes its colour from the enabled, pressed and hover states. The enter and leave events keep
 * hover_ up to date and ask for a repaint. PaintGlass fills a band with a vertical gradient, and
 * AddGlow attaches a white shadow effect with no offset to a label.
 */
#include "dialogs/qt/PaintedWidgets.h"

#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>

namespace tovrin::dialogs::qt {

void BackArrowButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The circle is the smaller side less 2 pixels, which leaves room for the focus ring drawn 1
  // pixel outside it. A 24×30 button gives a circle of 22.
  const qreal size = std::min(width(), height()) - 2;
  if (size <= 2) return;
  const QRectF circle((width() - size) / 2.0, (height() - size) / 2.0, size, size);
  QColor face = isEnabled() ? QColor(38, 104, 190) : QColor(170, 176, 184);
  // Pressed takes precedence over hover, because the hover branch excludes isDown; a disabled
  // button keeps its grey.
  if (isEnabled() && isDown()) face = face.darker(125);
  if (isEnabled() && hover_ && !isDown()) face = face.lighter(118);
  // The gradient's centre sits a quarter of the size above the middle, so the top of the circle is
  // the brightest part.
  QRadialGradient gradient(circle.center() - QPointF(0, size / 4), size * 0.75);
  gradient.setColorAt(0, face.lighter(150));
  gradient.setColorAt(1, face);
  painter.setPen(QPen(face.darker(130), 1));
  painter.setBrush(gradient);
  painter.drawEllipse(circle);
  // The arrow: a shaft and a head pointing left, in white.
  const QPointF c = circle.center();
  // With a circle of 22, a is about 5.7. The tip is 5.7 to the left of the centre, the head spans
  // ±5.7 vertically, and the shaft spans ±2.4 and reaches 5.7 to the right.
  const qreal a = size * 0.26;
  QPainterPath arrow;
  arrow.moveTo(c.x() - a, c.y());
  arrow.lineTo(c.x(), c.y() - a);
  arrow.lineTo(c.x(), c.y() - a * 0.42);
  arrow.lineTo(c.x() + a, c.y() - a * 0.42);
  arrow.lineTo(c.x() + a, c.y() + a * 0.42);
  arrow.lineTo(c.x(), c.y() + a * 0.42);
  arrow.lineTo(c.x(), c.y() + a);
  arrow.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawPath(arrow);
  if (hasFocus()) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle.adjusted(-1, -1, 1, 1));
  }
}

void BackArrowButton::enterEvent(QEnterEvent* event) {
  hover_ = true;
  // The colour depends on hover_, so the button must be painted again.
  update();
  QPushButton::enterEvent(event);
}

void BackArrowButton::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QPushButton::leaveEvent(event);
}

void PaintGlass(QPainter& painter, const QRect& band) {
  if (band.isEmpty()) return;
  QLinearGradient gradient(band.topLeft(), band.bottomLeft());
  gradient.setColorAt(0, QColor(232, 240, 250));
  gradient.setColorAt(1, QColor(203, 219, 239));
  painter.fillRect(band, gradient);
}

void AddGlow(QWidget* label, int size) {
  // The effect is parented to the label, so the label owns it.
  auto* glow = new QGraphicsDropShadowEffect(label);
  glow->setColor(Qt::white);
  glow->setOffset(0, 0);
  // The radius is kept between 1 and 40: a size of 0 becomes 1, and a size of 60 becomes 40.
  glow->setBlurRadius(std::clamp(size, 1, 40));
  label->setGraphicsEffect(glow);
}

}  // namespace tovrin::dialogs::qt
