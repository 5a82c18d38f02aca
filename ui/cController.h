#pragma once
// Form controllers: an object that holds the behaviour of one form, so that the
// form itself only forwards its events. A controller runs a "created" step at
// the end of its construction and a deferred "form initialized" step the first
// time the event loop runs after that, through a hidden child of the form that
// receives one posted event.
//
// Trace texts (form name + fixed text) go to the logging category
// "importdgepc.controller", whose debug output is off by default.

#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcController)

// Posted to the form by the base Created step ("controller created"); no form handles it.
constexpr int WM_CONTROLLER_CREATED = 1025;
// Posted to the catcher during construction ("form initialized").
constexpr int WM_FORM_INITIALIZED = 1026;

// A hidden, zero-size child of the form that waits for event 1026 and then
// calls OnCatch with itself (nothing happens when OnCatch is empty).
class TMessageCatcher : public QWidget {
  Q_OBJECT
 public:
  explicit TMessageCatcher(QWidget* parent = nullptr);
  std::function<void(TMessageCatcher* sender)> OnCatch;

 protected:
  bool event(QEvent* event) override;
};

// Base of all controllers. The form is borrowed; the controller is usually
// owned by its form. Make a controller with TBaseController::Create<T>(form),
// which runs the construction steps with the controller's own overrides.
class TBaseController {
 public:
  TBaseController() = default;
  virtual ~TBaseController();
  TBaseController(const TBaseController&) = delete;
  TBaseController& operator=(const TBaseController&) = delete;

  template <class T>
  static std::unique_ptr<T> Create(QWidget* form) {
    auto controller = std::make_unique<T>();
    controller->Construct(form);
    return controller;
  }

  QWidget* Form() const { return FForm; }
  bool IsCreated() const { return FCreated; }
  // The catcher while the form-initialized step is pending, otherwise null.
  TMessageCatcher* Catcher() const { return FCatcher.data(); }

  // The catcher's callback.
  void DoFormInitialized(TMessageCatcher* sender);

 protected:
  // Called at the end of construction; descendants call the base first, then
  // set up their form. The base traces and posts event 1025 to the form.
  virtual void Created();
  // Called once the catcher's event arrived.
  virtual void FormInitialized();
  // Called first during construction, before the form is set.
  virtual void InitController() {}

  void Trace(const std::string& text) const;

  QWidget* FForm = nullptr;
  bool FCreated = false;

 private:
  void Construct(QWidget* form);
  std::string FormName(QWidget* form) const;

  QPointer<TMessageCatcher> FCatcher;
  // A catcher removed from the form whose deferred deletion is still pending.
  QPointer<TMessageCatcher> FRetiredCatcher;
};
