/*
 * Runs a controller's start in two stages. Construct places a hidden catcher on the form, posts it
 * an event and calls Created. When the event loop delivers that event, the catcher calls
 * DoFormInitialized, which retires it and runs FormInitialized. FCatcher and FRetiredCatcher
 * follow the catcher through both stages so that the destructor can delete it in either.
 */
#include "cController.h"

#include <QCoreApplication>
#include <QEvent>

#include "uAnsi.h"

Q_LOGGING_CATEGORY(lcController, "importdgepc.controller", QtWarningMsg)

TMessageCatcher::TMessageCatcher(QWidget* parent) : QWidget(parent) {
  setObjectName("MessageCatcher");
  setGeometry(0, 0, 0, 0);
  hide();
}

bool TMessageCatcher::event(QEvent* event) {
  if (event->type() == static_cast<QEvent::Type>(WM_FORM_INITIALIZED)) {
    if (OnCatch) {
      // A copy: the callback may clear OnCatch or retire this catcher.
      auto callback = OnCatch;
      callback(this);
    }
    return true;
  }
  return QWidget::event(event);
}

TBaseController::~TBaseController() {
  // A pending catcher must not call back into a destroyed controller.
  if (FCatcher) {
    FCatcher->OnCatch = nullptr;
    delete FCatcher.data();
  }
  // A retired catcher has no parent to delete it. The pointer is null if the deferred deletion has
  // already run.
  delete FRetiredCatcher.data();
}

std::string TBaseController::FormName(QWidget* form) const {
  return form ? QStringToAnsi(form->objectName()) : std::string();
}

void TBaseController::Trace(const std::string& text) const {
  // Nothing after qCDebug is evaluated while the category's debug output is off.
  qCDebug(lcController).noquote() << AnsiToQString(FormName(FForm) + text);
}

void TBaseController::Construct(QWidget* form) {
  qCDebug(lcController).noquote() << AnsiToQString(FormName(form) +
                                                   "Base Controller erzeugt enter");
  // Stays false until Created has returned, so overrides of Created still see IsCreated() as
  // false.
  FCreated = false;
  InitController();
  FForm = form;
  auto* catcher = new TMessageCatcher(form);
  FCatcher = catcher;
  catcher->OnCatch = [this](TMessageCatcher* sender) { DoFormInitialized(sender); };
  // Posted rather than sent, so delivery waits for the event loop; Qt then owns the event.
  QCoreApplication::postEvent(catcher, new QEvent(static_cast<QEvent::Type>(WM_FORM_INITIALIZED)));
  Created();
  FCreated = true;
  Trace("Base Controller erzeugt exit");
}

void TBaseController::Created() {
  Trace("Base Controller Created");
  if (FForm)
    QCoreApplication::postEvent(FForm,
                                new QEvent(static_cast<QEvent::Type>(WM_CONTROLLER_CREATED)));
}

void TBaseController::FormInitialized() {
  Trace("Base Controller Form initialized");
}

void TBaseController::DoFormInitialized(TMessageCatcher* /*sender*/) {
  if (TMessageCatcher* catcher = FCatcher.data()) {
    catcher->OnCatch = nullptr;
    // Without a parent the catcher is not destroyed along with the form while its event handler is
    // still running.
    catcher->setParent(nullptr);
    // Deleted once its own event handler has returned.
    catcher->deleteLater();
    FRetiredCatcher = catcher;
    FCatcher = nullptr;
  }
  FormInitialized();
}
