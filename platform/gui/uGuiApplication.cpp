/*
 * Catches exceptions before they reach Qt's event loop and passes them to one process-wide
 * handler. Both notify and GuardedCall run their work through Guard, which calls HandleException;
 * that falls back to standard error when no handler is set or the handler itself raises.
 */
#include "uGuiApplication.h"

#include <cstdio>

#include "uException.h"

namespace {

TGuiApplication::TExceptionHandler& Handler() {
  // Built on first use, so a handler can be installed even during static initialisation.
  static TGuiApplication::TExceptionHandler handler;
  return handler;
}

void PrintToStdErr(const std::exception& e) {
  std::fprintf(stderr, "%s: %s\n", ExceptionClassName(e).c_str(), e.what());
  std::fflush(stderr);
}

// Calls fn and hands whatever it raises to the handler.
template <class F>
auto Guard(QObject* sender, F&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const std::exception& e) {
    TGuiApplication::HandleException(sender, e);
  } catch (...) {
    TGuiApplication::HandleException(sender, Exception("Unknown exception"));
  }
  // Reached only after an exception: notify then returns false, and for a void fn this is an empty
  // return.
  return decltype(fn())();
}

}  // namespace

TGuiApplication::TGuiApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TGuiApplication::~TGuiApplication() = default;

bool TGuiApplication::notify(QObject* receiver, QEvent* event) {
  return Guard(receiver, [&] { return QApplication::notify(receiver, event); });
}

void TGuiApplication::SetExceptionHandler(TExceptionHandler handler) {
  Handler() = std::move(handler);
}

bool TGuiApplication::HasExceptionHandler() {
  return static_cast<bool>(Handler());
}

void TGuiApplication::HandleException(QObject* sender, const std::exception& e) {
  // A copy, so that a handler which replaces itself is not destroyed while running.
  TExceptionHandler handler = Handler();
  if (!handler) {
    PrintToStdErr(e);
    return;
  }
  try {
    handler(sender, e);
  } catch (const std::exception& inner) {
    PrintToStdErr(inner);
  } catch (...) {
    PrintToStdErr(Exception("Unknown exception"));
  }
}

void GuardedCall(QObject* sender, const std::function<void()>& fn) {
  // An empty fn raises std::bad_function_call, which goes to the handler like the rest.
  Guard(sender, fn);
}
