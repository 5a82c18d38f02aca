#pragma once
// Helpers for widget tests: waiting on the event loop, finding widgets,
// saving screenshots.

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include <functional>
#include <string>

namespace guitest {

// Runs the event loop until cond holds; false when it did not within the
// time limit (a safety net, not a measurement).
inline bool WaitFor(const std::function<bool()>& cond, int limitMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!cond()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

template <class T>
T* Find(QWidget* parent, const char* name) {
  return parent->findChild<T*>(QString::fromLatin1(name));
}

// The widget that Tab moves to from w: the next one in the focus chain that
// takes the focus by Tab and is not part of w (an editable combo box's edit).
inline QWidget* NextTabStop(QWidget* w) {
  for (QWidget* next = w->nextInFocusChain(); next && next != w; next = next->nextInFocusChain())
    if ((next->focusPolicy() & Qt::TabFocus) && !w->isAncestorOf(next)) return next;
  return nullptr;
}

// Saves the widget's picture to <build dir>/screenshots/<name>.png; the path.
std::string SaveScreenshot(QWidget* widget, const std::string& name);

}  // namespace guitest
