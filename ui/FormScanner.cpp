/*
 * Keeps a list of action handlers and lets those of a given name act on a form's object tree.
 * DoSpecificAction starts Walk at the form; Walk acts on the parent, then on its children, and
 * calls itself for each grandchild. Matches picks the handlers and ActOn asks OnBeforeAction
 * before acting. Callbacks may change the handler list or destroy components, so handlers are
 * addressed by index and components through QPointer.
 */
#include "FormScanner.h"

TFormScanner::TFormScanner(QObject* form) : FForm(form) {}

TFormScanner::~TFormScanner() {
  Clear();
}

bool TFormScanner::AddHandler(TActionHandler* handler) {
  if (!handler || findHandler(handler->Name)) return false;
  FHandlers.push_back(handler);
  return true;
}

bool TFormScanner::AddHandler(std::unique_ptr<TActionHandler> handler) {
  if (!AddHandler(handler.get())) return false;
  // Given up only after the list has taken the pointer, so the handler has one owner at every
  // moment.
  handler.release();
  return true;
}

TActionHandler* TFormScanner::findHandler(const std::string& name) const {
  for (TActionHandler* h : FHandlers)
    if (h->Name == name) return h;
  return nullptr;
}

void TFormScanner::RemoveHandler(const std::string& name) {
  // Counted down, because erasing shifts the later entries and would make an upward loop skip one.
  for (size_t i = FHandlers.size(); i-- > 0;)
    if (FHandlers[i]->Name == name) FHandlers.erase(FHandlers.begin() + static_cast<long>(i));
}

void TFormScanner::DeleteHandler(const std::string& name) {
  for (size_t i = FHandlers.size(); i-- > 0;) {
    if (FHandlers[i]->Name != name) continue;
    TActionHandler* h = FHandlers[i];
    // Out of the list before it is destroyed, so the list holds no dangling pointer.
    FHandlers.erase(FHandlers.begin() + static_cast<long>(i));
    delete h;
  }
}

void TFormScanner::Clear() {
  std::vector<TActionHandler*> handlers;
  // Empties the member first; the handlers' destructors then run against an empty list.
  handlers.swap(FHandlers);
  for (TActionHandler* h : handlers) delete h;
}

TStringList TFormScanner::ShowHandler() const {
  TStringList list;
  for (TActionHandler* h : FHandlers) list.Add(h->Name);
  if (list.Empty()) list.Add("Kein Actionhandler in Liste");
  return list;
}

void TFormScanner::DoSpecificAction(const std::string& name) {
  if (FForm) Walk(FForm.data(), name);
}

void TFormScanner::DoActions() {
  // Names are taken first: an action may change the list.
  std::vector<std::string> names;
  for (TActionHandler* h : FHandlers) names.push_back(h->Name);
  for (const std::string& name : names) DoSpecificAction(name);
}

bool TFormScanner::Matches(size_t i, const std::string& name) const {
  // The index is tested again because an earlier action may have shortened the list.
  return i < FHandlers.size() && FHandlers[i]->Name == name && FHandlers[i]->Active;
}

void TFormScanner::ActOn(size_t i, QObject* component, const std::string& name) {
  bool allow = true;
  if (OnBeforeAction) OnBeforeAction(component, name, allow);
  if (allow && i < FHandlers.size()) FHandlers[i]->DoAction(component);
}

void TFormScanner::Walk(QObject* parent, const std::string& name) {
  if (OnComponent) OnComponent(parent);
  // Handlers appended during the walk are not reached by the loops of this call.
  const size_t handlerCount = FHandlers.size();
  for (size_t i = 0; i < handlerCount; ++i)
    if (Matches(i, name)) ActOn(i, parent, name);

  // Counts are taken when each loop starts; a component an action destroys is skipped.
  std::vector<QPointer<QObject>> components;
  for (QObject* child : parent->children()) components.emplace_back(child);
  for (const QPointer<QObject>& component : components) {
    if (!component) continue;
    if (OnComponent) OnComponent(component.data());
    // The descent lies inside this loop: without a matching handler the walk ends at the direct
    // children. A veto skips the action but not the descent.
    for (size_t i = 0; i < handlerCount; ++i) {
      if (!component) break;
      if (!Matches(i, name)) continue;
      ActOn(i, component.data(), name);
      if (!component) break;
      std::vector<QPointer<QObject>> owned;
      for (QObject* grandChild : component->children()) owned.emplace_back(grandChild);
      try {
        for (const QPointer<QObject>& g : owned)
          if (g) Walk(g.data(), name);
      } catch (const std::exception&) {
        // A failure below a child stops only this handler's walk there.
      }
    }
  }
}
