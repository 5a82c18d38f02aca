#pragma once
// Runs named actions over the components of a form: the scanner keeps a list
// of action handlers and, for an action name, walks the form's component tree
// (its QObject children) letting every active handler of that name act on
// every component, with a callback to observe the walk and one to veto single
// actions.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uStringList.h"

// What a scanner expects of a handler.
class TActionHandler {
 public:
  explicit TActionHandler(std::string name) : Name(std::move(name)) {}
  virtual ~TActionHandler() = default;
  // Performs the action on one component.
  virtual void DoAction(QObject* component) = 0;

  std::string Name;  // compared exactly
  bool Active = true;
};

using TComponentEvent = std::function<void(QObject* component)>;
// Setting allow to false skips that handler for that component.
using TBeforeActionEvent =
    std::function<void(QObject* component, const std::string& action, bool& allow)>;

// The form is borrowed. Handlers in the list are owned by the scanner, except
// that RemoveHandler hands a handler back to the caller.
class TFormScanner {
 public:
  explicit TFormScanner(QObject* form);
  ~TFormScanner();
  TFormScanner(const TFormScanner&) = delete;
  TFormScanner& operator=(const TFormScanner&) = delete;

  // Appends the handler, which the scanner then owns, and returns true; when a
  // handler of the same name is present (or handler is null) nothing happens,
  // the caller keeps the handler and false is returned.
  bool AddHandler(TActionHandler* handler);
  // The same, destroying a handler that was not taken.
  bool AddHandler(std::unique_ptr<TActionHandler> handler);
  // The first handler of that name, or null.
  TActionHandler* findHandler(const std::string& name) const;
  // Removes every handler of that name without destroying it.
  void RemoveHandler(const std::string& name);
  // Removes and destroys every handler of that name.
  void DeleteHandler(const std::string& name);
  // Destroys all handlers.
  void Clear();
  // The handler names in list order; "Kein Actionhandler in Liste" for none.
  TStringList ShowHandler() const;
  int HandlerCount() const { return static_cast<int>(FHandlers.size()); }

  // Walks the form for that action. Exceptions from the walks below a child
  // component are swallowed; all others propagate.
  void DoSpecificAction(const std::string& name);
  // DoSpecificAction for each handler's name, in list order.
  void DoActions();

  QObject* Form() const { return FForm.data(); }

  TComponentEvent OnComponent;
  TBeforeActionEvent OnBeforeAction;

 private:
  void Walk(QObject* parent, const std::string& name);
  // Handler i acts on component when it matches name, is active and is allowed.
  bool Matches(size_t i, const std::string& name) const;
  void ActOn(size_t i, QObject* component, const std::string& name);

  std::vector<TActionHandler*> FHandlers;
  QPointer<QObject> FForm;
};
