#pragma once
// The application object of interactive runs. No exception ever crosses Qt's
// event loop: one that escapes an event handler is caught in notify and handed
// to the installed exception handler (the error dialog), or printed to
// standard error when none is installed.
//
// Qt's widget libraries are built without exception support, so an exception
// that unwinds through them skips their clean-up. Our own event handlers
// therefore run their work through GuardedCall, which hands an exception to
// the same handler before it reaches Qt; notify is the net for the rest.

#include <QApplication>

#include <exception>
#include <functional>

class TGuiApplication : public QApplication {
  Q_OBJECT
 public:
  // sender: the object whose event handler raised.
  using TExceptionHandler = std::function<void(QObject* sender, const std::exception& e)>;

  TGuiApplication(int& argc, char** argv);
  ~TGuiApplication() override;

  bool notify(QObject* receiver, QEvent* event) override;

  // Replaces the handler (an empty function removes it); the previous one is
  // not kept. The handler serves every TGuiApplication of the process.
  static void SetExceptionHandler(TExceptionHandler handler);
  static bool HasExceptionHandler();
  // Hands e to the handler, or prints it to standard error without one. An
  // exception raised by the handler itself is printed as well, never passed on.
  static void HandleException(QObject* sender, const std::exception& e);
};

// Runs fn; an exception from it goes to TGuiApplication::HandleException with
// sender. For the slots and event overrides of forms.
void GuardedCall(QObject* sender, const std::function<void()>& fn);
