// A user's mouse and keys on a widget, as real events: what the widget does with them is what
// it does for a person.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QString>
#include <QWidget>

namespace tovrin::dialogs {

// Sends one mouse event directly to widget, skipping the event queue; at is in widget coordinates
// and the global position is mapped from it. The changed button is the left one, and buttons says
// what is held after the event.
inline void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  const QPointF global = widget->mapToGlobal(QPointF(at));
  QMouseEvent event(type, QPointF(at), global, Qt::LeftButton, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &event);
}

// A press with the left button held, then a release with nothing held, at the same point; a null
// widget fails the test and returns from this helper only.
inline void Click(QWidget* widget, QPoint at) {
  ASSERT_NE(widget, nullptr);
  Mouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
  Mouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// Qt reports the second quick press as MouseButtonDblClick, so a double click is a full click
// followed by that event and its release.
inline void DoubleClick(QWidget* widget, QPoint at) {
  Click(widget, at);
  Mouse(widget, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
  Mouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// text is what the key types; the empty default suits keys such as Return that type nothing.
inline void Key(QWidget* widget, int key, const QString& text = {}) {
  ASSERT_NE(widget, nullptr);
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(widget, &release);
}

inline void Type(QWidget* widget, const QString& text) {
  // Qt key codes for letters are the upper-case code points, so 'a' is sent as key 0x41 with text
  // "a".
  for (QChar ch : text)
    Key(widget, ch.toUpper().unicode(), QString(ch));
}

}  // namespace tovrin::dialogs
