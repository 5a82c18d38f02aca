/*
 * Wraps a lower error into a new one that carries the whole chain, then throws it. RaiseError and
 * RaiseErrorCurrent both end in RaiseErrorClass, which stores the levels deepest first.
 * ErrorChainText reads them backwards, so the text starts with the outermost level.
 */
#include "uError.h"

#include <cstdlib>

void RaiseErrorClass(const EError& prototype, const std::exception* inner, const std::string& msg) {
  // Cloning keeps the prototype's dynamic class, so Throw() raises that class and not a sliced
  // EError.
  std::unique_ptr<Exception> made = prototype.Clone();
  auto* error = static_cast<EError*>(made.get());
  error->SetMessage(msg);
  // The clone also copied the prototype's own chain, which does not belong to the new error.
  error->Messages().clear();
  if (inner) {
    if (auto* innerError = dynamic_cast<const EError*>(inner)) {
      for (const TErrorLine& line : innerError->Messages()) error->Messages().push_back(line);
      // Inner's own message is its outermost level, so it goes last: lines [A] with message B
      // become [A, B].
      error->AddMessage(innerError->Message());
    } else {
      TErrorLine line{ExceptionClassName(*inner) + ": " + inner->what(), std::nullopt};
      if (auto* engine = dynamic_cast<const EDBEngineError*>(inner))
        line.Details = engine->Errors();
      error->Messages().push_back(std::move(line));
    }
  }
  error->Throw();
  std::abort();  // not reached: Throw() always throws
}

void RaiseError(const std::exception* inner, const std::string& msg) {
  RaiseErrorClass(EApplicationError(std::string()), inner, msg);
}

void RaiseErrorCurrent(const std::string& msg) {
  try {
    // Rethrows the exception being handled to get at its type; outside a catch block this ends in
    // std::terminate.
    throw;
  } catch (const std::exception& e) {
    RaiseError(&e, msg);
  } catch (...) {
    RaiseError(nullptr, msg);
  }
}

std::string ErrorChainText(const std::exception& e) {
  std::string text = e.what();
  if (auto* error = dynamic_cast<const EError*>(&e)) {
    const auto& lines = error->Messages();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      text += "\n  " + it->Text;
      if (it->Details)
        for (const std::string& d : *it->Details) text += "\n    " + d;
    }
  } else if (!dynamic_cast<const Exception*>(&e)) {
    text = ExceptionClassName(e) + ": " + text;
  }
  return text;
}
