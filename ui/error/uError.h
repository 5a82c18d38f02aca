#pragma once
// The application's own error with a chain of deeper-level messages, and
// RaiseError, through which a layer wraps a lower error and adds one level.
//
// Levels count from 1: line 0 of Messages() is level 1, the deepest error; the
// error's own Message() is the outermost level, Messages().size() + 1.

#include <optional>
#include <string>
#include <vector>

#include "uException.h"

struct TErrorLine {
  std::string Text;
  // Detail lines of the level (the sub-errors of a database engine error).
  std::optional<std::vector<std::string>> Details;
};

class EError : public Exception {
 public:
  explicit EError(std::string msg) : Exception(std::move(msg)) {}

  void AddMessage(std::string text) { FMessages.push_back({std::move(text), std::nullopt}); }
  const std::vector<TErrorLine>& Messages() const { return FMessages; }
  std::vector<TErrorLine>& Messages() { return FMessages; }

  const char* ClassName() const noexcept override { return "EError"; }
  std::unique_ptr<Exception> Clone() const override { return std::make_unique<EError>(*this); }
  [[noreturn]] void Throw() const override { throw *this; }

 private:
  std::vector<TErrorLine> FMessages;
};

class EApplicationError : public EError {
 public:
  using EError::EError;
  const char* ClassName() const noexcept override { return "EApplicationError"; }
  std::unique_ptr<Exception> Clone() const override {
    return std::make_unique<EApplicationError>(*this);
  }
  [[noreturn]] void Throw() const override { throw *this; }
};

// Builds a new error of the prototype's class with Msg and the chain of Inner
// (none, an EError, or any other exception) below it, and throws it.
[[noreturn]] void RaiseErrorClass(const EError& prototype, const std::exception* inner,
                                  const std::string& msg);
// RaiseErrorClass with EApplicationError.
[[noreturn]] void RaiseError(const std::exception* inner, const std::string& msg);

// Inside a catch block: wraps the exception being handled.
[[noreturn]] void RaiseErrorCurrent(const std::string& msg);

// The whole chain as text, outermost level first, one level per line.
std::string ErrorChainText(const std::exception& e);
