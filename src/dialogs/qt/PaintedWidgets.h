// The looks Qt has no widget for, painted by us: the round back arrow of a wizard's title band,
// the glass band of a form, and the glow behind a glowing label's text.
#pragma once

#include <QPushButton>

class QPainter;

namespace tovrin::dialogs::qt {

// A push button drawn as the round back arrow: blue, lighter under the mouse, darker while
// pressed, grey when disabled. Its caption is not drawn.
class BackArrowButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hover_ = false;
};

// Fills a part of a form with the glass look: a pale blue band, brighter at the top.
void PaintGlass(QPainter& painter, const QRect& band);

// The soft white glow of a glowing label around its text; size: the glow's radius in pixels.
void AddGlow(QWidget* label, int size);

}  // namespace tovrin::dialogs::qt
